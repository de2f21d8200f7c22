// The stop signals' handler, the flag it sets, and holding them during the
// commit.
#include "stop_signals.h"

#include <signal.h>

#include <cstdlib>

namespace stop_signals_internals {
volatile sig_atomic_t caught = 0;
}  // namespace stop_signals_internals

namespace {

using stop_signals_internals::caught;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void record(int signal) {
  caught = signal;
}

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kStopSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = record;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a pause must wake up to act on the signal
  for (int signal : kStopSignals) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    if (old.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
  }
  ::signal(SIGPIPE, SIG_IGN);
}

int hold_stop_signals() {
  const sigset_t set = stop_set();
  // Blocking comes before the read: a signal landing between a read and a later block would be
  // recorded but missed by the caller.
  sigprocmask(SIG_BLOCK, &set, nullptr);
  return caught;
}

void die_by(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  // Unblocked only once the default action is back, since a held signal would stay pending through
  // raise().
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  std::_Exit(128 + signal);  // not reached unless the signal was somehow held
}

void reset_stop_signals() {
  const sigset_t set = stop_set();
  // Unblocking first lets a pending signal reach the handler now, so the next line clears it too.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  caught = 0;
}
