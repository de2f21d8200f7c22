// Signals that ask the run to stop (Ctrl-C, kill, a closed terminal, Ctrl-\).
// The handler only records the signal; the run acts on it at its next pause
// or right before the commit, and once the commit has begun it holds them,
// so a run either changes nothing or ends with every file new.
#pragma once

#include <csignal>

// Catches SIGINT, SIGTERM, SIGHUP and SIGQUIT, except those ignored at start
// (nohup stays in force), and ignores SIGPIPE: a reader that goes away never
// changes the level.
void catch_stop_signals();
namespace stop_signals_internals {
extern volatile sig_atomic_t caught;
}
// The stop signal caught so far, or 0. Inline: every pause of a run asks.
inline int stop_signal() {
  return stop_signals_internals::caught;
}
// From here on a stop signal waits: it is never acted on in this run.
// Returns the signal caught before, or 0.
int hold_stop_signals();
// Ends the process the way `signal` would have ended it, so the caller sees it.
[[noreturn]] void die_by(int signal);
// Back to the state at program start; for tests.
void reset_stop_signals();
