/*
 * Hands the command line to print_pause_total; falling off main's end returns 0.
 */
#include "pause_total.h"

int main(int argc, char** argv) {
  print_pause_total(argc, argv);
}
