// Run control: the argument check, the commit of the output files, and the
// one way out of the program.
#pragma once

#include <cstdint>
#include <string>

#include "disk.h"

// What the command line asks for.
struct Arguments {
  const char* control_file = nullptr;
  bool mark_read = false;       // --mark-read: record the logs' ends as read, count nothing
  bool list_bulletins = false;  // --list-bulletins: print the TopList paths
  bool show = false;            // --show: print a top list from the stored files
  const char* period = "all";   // --show's period and places
  long places = 10;
  int wait_seconds = 600;  // --wait: how long to wait for another run
};

// Whether the command line asks for --show or --list-bulletins, which answer
// on standard output alone: known before the arguments are checked, so that
// their errors too can stay off it.
bool asks_for_answer(int argc, char** argv);
// Takes the options (--mark-read, --show, --list-bulletins, and after -- none)
// wherever they stand and the first other argument as the control file's
// path (with --show, the next two as the period and the places), or ends the
// run with the usage line or a complaint; --version and --help are answered
// at once, on standard output, without the screen, and a bad --show period or
// count with the usage on standard error and status 1.
Arguments check_argument(int argc, char** argv);
// Flushes what an answer wrote on standard output; when it cannot be
// written, says so on standard error and exits with level 8.
void finish_standard_output();
// Takes the directory of `data_file` for this run (see Disk), waiting up to
// `wait_seconds` while another run holds it. The run says so at once, in the
// working window or, with `on_stderr`, on standard error; it ends with level
// 21 when the time runs out (`directory` named as the setting holds it), as
// a stop signal before the commit does when one comes, and with 8 or 20 when
// a call fails.
void take_data_directory(Disk& disk, const char* data_file, const char* directory, int wait_seconds,
                         bool on_stderr, bool* half_done = nullptr);
// Puts the staged output files in place and names each in the window, or
// ends with level 20. A stop signal caught before ends the run here, with
// nothing changed; one that comes later waits until the run has ended.
void commit_output_files(Disk& disk);

// How a run ends: thrown by penscore_end, caught by whoever started the run
// (main returns the level as the exit status).
struct RunEnded {
  int16_t level;
  std::string message;  // the level's message, with its path, on one line
  std::string reason;   // the reason shown below the message, if any
};

// Ends the run: the exit screen, the level's message (naming `path`), then
// RunEnded. Level 8's message holds the `reason`; for every other level it
// stands on a line of its own below the message, in parentheses. Whatever a
// stage had staged is dropped as the run unwinds.
[[noreturn]] void penscore_end(int16_t error_level, const char* path = nullptr,
                               const char* reason = nullptr);
// Ends the run for a failed disk call on `path`: level 20 while writing, 8
// while reading, each with the reason.
[[noreturn]] void disk_failed(const DiskError& e, const char* path);
// The reason line's text: "<path>: <what>", the path as the call was given
// it (each backslash a slash), for example "stats/Penscore.Dat: No such file
// or directory".
std::string reason_for(const char* path, const char* what);
