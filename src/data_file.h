// Penscore.Dat: the running totals between runs.
#pragma once

#include <cstdint>
#include <string>

#include "control_file.h"
#include "disk.h"
#include "writer_table.h"

// What reading the data file found.
struct DataFileRead {
  bool missing = false;  // no file: the totals begin at zero
};
// Writes the data file's reading line over the control file's notice; the
// run waits under it while another run holds the data directory.
void show_data_file_reading(const Settings& settings);
// Takes the data directory for the run, waiting up to `wait_seconds` while
// another run holds it (see take_data_directory).
void lock_data_directory(Disk& disk, const Settings& settings, int wait_seconds = 600);
// Loads the records of Penscore.Dat into `writers`, the data directory
// taken; a missing file is an empty table.
DataFileRead read_data_file(Disk& disk, const Settings& settings, WriterTable& writers);
// Loads the records of the data file at `path` into `writers`, the data
// directory already taken; a missing file is an empty table, and false.
bool load_data_file(Disk& disk, const std::string& path, WriterTable& writers);
// Says under the data file's reading line that the totals begin again: the
// data file at `path` is missing while the logs were read before.
void say_totals_begin_again(const std::string& path);
// Stages the table as Penscore.Dat, to be put in place by the commit.
void store_messages(Disk& disk, const Settings& settings, const WriterTable& writers);

// "<data directory>\Penscore.Dat", the data file's path as shown and opened.
std::string data_file_path(const Settings& settings);
// The data file's whole text, line feeds as in memory (one LF per line end).
std::string data_file_text(const WriterTable& writers);
// A line of the data file in the record form: text up to the first space, text
// up to the next space, then 1 to 9 digits worth at least 1; whatever follows
// the digits is ignored. Fills `name` (50
// characters) and `total`.
bool parse_two_word_record(const char* line, int len, char* name, int32_t& total);
// A record of either form: the two-word form above, or else a name of three
// or more words of name characters joined by single blanks (49 characters at
// most), one blank, the total, and the line end.
bool parse_record(const char* line, int len, char* name, int32_t& total);
// A marker line with an upper-case E at offset 29.
bool is_end_line(const char* line, int len);
