// Micro-benchmarks of the hot paths of a run: reading log lines, testing
// caller lines, and writing progress through the console.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "console.h"
#include "dos_file.h"
#include "log_dialects.h"
#include "presenters.h"

namespace {

std::string sample_log(int visits) {
  std::string log;
  for (int v = 0; v < visits; ++v) {
    log += "+ 16 Dec 21:04:11 MAX  John Doe calling (U#=7)\r\n";
    log += "  16 Dec 21:05:00 MAX  Msg to All, area 1\r\n";
    log += "  16 Dec 21:06:00 MAX  Read 12 messages in area 3\r\n";
    log += ": 16 Dec 21:10:00 MAX  End, John\r\n";
  }
  return log;
}

void BM_ReadLine(benchmark::State& state) {
  const std::string log = sample_log(10000);
  static DosFile file;
  char line[kLogReadSize + 1];
  for (auto _ : state) {
    dos_open_memory(file, log);
    while (dos_read_line(file, line, kLogReadSize) > 0) benchmark::DoNotOptimize(line[0]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(log.size()));
}
BENCHMARK(BM_ReadLine);

void BM_CallerLine(benchmark::State& state) {
  const std::string caller = "+ 16 Dec 21:04:11 MAX  John Doe calling (U#=7)\n";
  const std::string other = "  16 Dec 21:05:00 MAX  Msg to All, area 1\n";
  Caller c;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse_caller_line(kMaxDialect, caller.data(), int(caller.size()), c));
    benchmark::DoNotOptimize(parse_caller_line(kMaxDialect, other.data(), int(other.size()), c));
  }
  state.SetItemsProcessed(2 * int64_t(state.iterations()));
}
BENCHMARK(BM_CallerLine);

// A notice written into the working window, scrolling it, with the log
// presenter writing to /dev/null as in a cron run.
void BM_ConsoleWrite(benchmark::State& state) {
  int null = open("/dev/null", O_WRONLY);
  LogPresenter log(null);
  console_use(&log);
  console_reset();
  window(6, 5, 71, 11);
  for (auto _ : state) {
    textcolor(kLightCyan);
    cputs("\n\r \xFE ");
    textcolor(kLightGray);
    cprintf("%s %s logged on %s", "John", "Doe", "Dec.16");
    textcolor(kGreen);
    cprintf("\n\r   ...wrote %d messages!", 2);
  }
  log.finish();
  console_use(nullptr);
  close(null);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ConsoleWrite);

}  // namespace

BENCHMARK_MAIN();
