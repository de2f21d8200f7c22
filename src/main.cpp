// Penscore: one straight pass from the control file to the bulletin, shown on
// the terminal or written as a log, whichever standard output is.
#include "console.h"
#include "penscore.h"
#include "presenters.h"
#include "stop_signals.h"

int main(int argc, char** argv) {
  catch_stop_signals();
  console_use(&presenter_for_stdout());
  run_penscore(argc, argv);
}
