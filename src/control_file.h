// The control file: the only configuration, read once into the settings.
#pragma once

// Reads the control file named by ctrl_filename into the settings; ends the
// run when it cannot be opened or a required keyword is missing.
void check_ctrl_file();
// Where a control-file value begins in `line` (`len` characters), given where
// its keyword ends: at its first letter, or at a leading `/`, `\` or `.` after
// blanks, tabs, `=` and `:`; at the line's end when it holds no value.
int value_start_at(const char* line, int len, int after_keyword);
// Every setting empty, as at program start.
void reset_settings();
