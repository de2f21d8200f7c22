// Run control: the argument check, the commit of the output files, and the
// one way out of the program.
#pragma once

#include <cstdint>

// Takes the control file's path from the command line, or ends the run with
// the usage line or a complaint; --version is answered at once.
void check_argument(int argc, char** argv);
// Puts the staged bulletin and data file in place, or ends with level 20. A
// stop signal caught before ends the run here, with nothing changed; one that
// comes later waits until the run has ended.
void commit_output_files();
// Ends the run: the exit screen, the level's message (naming `path` and the
// system's `reason` where the message has a place for them), the level as
// exit status.
[[noreturn]] void penscore_end(int16_t error_level, const char* path = nullptr,
                               const char* reason = nullptr);

// How the process ends; tests and the benchmarks replace it so that
// penscore_end can be watched. The hook must not return.
using ExitHook = void (*)(int status);
void set_exit_hook(ExitHook hook);
