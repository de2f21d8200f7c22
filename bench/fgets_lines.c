// The fixed reference of make bench: the three logs read with fgets into a
// 79-byte buffer and nothing else done. Prints the number of reads.
#include <stdio.h>

int main(int argc, char** argv) {
  char line[79];
  long reads = 0;
  for (int i = 1; i < argc; ++i) {
    FILE* f = fopen(argv[i], "rb");
    if (!f) {
      fprintf(stderr, "fgets_lines: cannot open %s\n", argv[i]);
      return 1;
    }
    while (fgets(line, sizeof line, f)) ++reads;
    fclose(f);
  }
  printf("%ld\n", reads);
  return 0;
}
