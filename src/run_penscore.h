// The step table: one run of Penscore, every stage once, in the order it runs.
#pragma once

#include "disk.h"
#include "message_dates.h"

// Runs the stages on `disk` on the run's date `today` and ends through
// penscore_end, which throws RunEnded with the level: main returns it as the
// exit status; the benchmark and the whole-run fuzzer catch it on a silent
// console.
[[noreturn]] void run_penscore(int argc, char** argv, Disk& disk, Day today);
