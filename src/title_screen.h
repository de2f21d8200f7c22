// The title screen, the red working window, and the banners and reading
// lines written in it.
#pragma once

#include <string_view>

void draw_screen();
// Opens the working window (columns 6 to 71, rows 5 to 11) and clears it.
void reset_window();
void begin_banner();
// Writes `before`, then " --- ", `text` and " ---" in the banners' colours,
// then `after`; the colour is then light green.
void show_banner(const char* before, const char* text, const char* after);
// Writes a stage's reading line where the cursor stands and remembers it,
// so that the next stage can write its own over it.
void show_reading_line(std::string_view line);
// Blanks the row the remembered reading line ends on, the cursor at its end:
// a backspace never leaves the row, so one more than the line's length
// reaches the window's left column; a line that wrapped keeps its first row.
void erase_reading_line();
