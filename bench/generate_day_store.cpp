// Writes a Penscore.Day of YEARS years up to today, WRITERS writers a day
// (each with 1 to 9 messages), for the benchmarks of the period lists.
//
//   generate_day_store FILE YEARS WRITERS
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "day_store.h"
#include "message_dates.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: generate_day_store FILE YEARS WRITERS\n");
    return 2;
  }
  const int years = std::atoi(argv[2]), writers = std::atoi(argv[3]);
  FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  // Names in byte order, as the store keeps them within a day: numbers of
  // one width, from 1000 up while they fit in four digits.
  long first = 1000;
  while (first + writers > first * 10) first *= 10;
  std::vector<std::string> names;
  for (int i = 0; i < writers; ++i) names.push_back("Writer" + std::to_string(first + i) + " Doe");
  std::fprintf(f, "%s\r\n", std::string(kDayStoreBegin).c_str());
  const Day today = run_date();
  unsigned seed = 1;
  for (Day day = today - years * 365; day <= today; ++day)
    for (const std::string& name : names) {
      seed = seed * 1103515245 + 12345;
      std::fprintf(f, "%s %s %u\r\n", date_text(day).c_str(), name.c_str(), 1 + (seed >> 16) % 9);
    }
  std::fprintf(f, "%s\r\n", std::string(kDayStoreEnd).c_str());
  return std::fclose(f) == 0 ? 0 : 1;
}
