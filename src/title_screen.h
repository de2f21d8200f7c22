// The title screen, the red working window and the begin banner.
#pragma once

void draw_screen();
// Opens the working window (columns 6 to 71, rows 5 to 11) and clears it.
void reset_window();
void begin_banner();
