// Penscore.Dat: the running totals between runs.
#pragma once

#include <cstdint>
#include <string>

#include "control_file.h"
#include "disk.h"
#include "writer_table.h"

// Takes the data directory for the run (waiting for any other run on it),
// then loads the records of Penscore.Dat into `writers`; a missing file is an
// empty table. Draws its reading line over the control file's notice and
// returns the length of the data file's path, which the Max log's reading
// needs to erase that line.
int read_data_file(Disk& disk, const Settings& settings, WriterTable& writers,
                   int wait_seconds = 600);
// Loads the records of the data file at `path` into `writers`, the data
// directory already taken; a missing file is an empty table.
void load_data_file(Disk& disk, const std::string& path, WriterTable& writers);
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
