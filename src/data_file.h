// Penscore.Dat: the running totals between runs.
#pragma once

#include <cstdint>
#include <string>

// Loads the records of Penscore.Dat into the writer table; a missing file is
// an empty table. Draws its reading line over the control file's.
void read_data_file();
// Stages the table as Penscore.Dat, to be put in place by the commit.
void store_messages();

// "<penscore_name>\Penscore.Dat", the data file's path as shown and opened.
std::string data_file_path();
// The data file's whole text, line feeds as in memory (one LF per line end).
std::string data_file_text();
// A line of the data file in the record form: text up to the first space, text
// up to the next space, then 1 to 9 digits worth at least 1 (above 32767 counts
// as 32767). Fills `name` (50 characters) and `total`.
bool parse_record(const char* line, int len, char* name, int16_t& total);
// A marker line with an upper-case E at offset 29.
bool is_end_line(const char* line, int len);
