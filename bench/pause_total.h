#pragma once
// Runs penscore's stages on the control file argv[1] without waiting, and
// prints the milliseconds of pause a terminal run of the same board asks for.
void print_pause_total(int argc, char** argv);
