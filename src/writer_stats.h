// Helpers of the writer table and data file that tests reach directly.
#pragma once

#include <cstdint>

// A line of the data file in the record form: text up to the first space, text
// up to the next space, then 1 to 9 digits worth at least 1 (above 32767 counts
// as 32767). Fills `name` (50 characters) and `total`.
bool parse_record(const char* line, int len, char* name, int16_t& total);
// A marker line with an upper-case E at offset 29.
bool is_end_line(const char* line, int len);
// Empties the table, as at program start.
void reset_writer_table();
