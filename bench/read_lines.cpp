// The floor of a run that reads its logs as Penscore must: every line in
// pieces of at most 78 characters through the DOS text reader, and nothing
// else. Prints the number of pieces read.
//
//   read_lines LOG...
#include <cstdio>

#include "disk.h"
#include "log_dialects.h"

int main(int argc, char** argv) {
  static DosFile file;
  RealDisk disk;
  char line[kLogReadSize + 1];
  long pieces = 0;
  for (int i = 1; i < argc; ++i) {
    if (disk.open_read(file, argv[i]) != 0) {
      std::fprintf(stderr, "read_lines: cannot open %s\n", argv[i]);
      return 1;
    }
    while (dos_read_line(file, line, kLogReadSize) > 0) ++pieces;
    dos_close(file);
  }
  std::printf("%ld\n", pieces);
  return 0;
}
