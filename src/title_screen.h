// The title screen, the red working window and the banners written in it.
#pragma once

void draw_screen();
// Opens the working window (columns 6 to 71, rows 5 to 11) and clears it.
void reset_window();
void begin_banner();
// Writes `before`, then " --- ", `text` and " ---" in the banners' colours,
// then `after`; the colour is then light green.
void show_banner(const char* before, const char* text, const char* after);
