// Run control: the argument check, the commit, and the one way out.
#include "run_control.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "disk.h"
#include "penscore.h"
#include "stop_signals.h"

// ---- Argument check --------------------------------------------------------------

void check_argument(int argc, char** argv) {
  if (argc < 2) penscore_end(kNoCtlFile);
  const char* argument = argv[1];
  if (std::strcmp(argument, "--version") == 0) {
    // Before any screen: scripts and package tools read this line alone.
    std::printf("penscore %s\n", PENSCORE_VERSION);
    std::exit(0);
  }
  // The Unix spellings of a request for help do what "?" does.
  if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) argument = "?";
  // A path that does not fit is refused rather than cut to another file's name.
  if (std::strlen(argument) >= sizeof ctrl_filename) penscore_end(kCantOpenCtl);
  std::strcpy(ctrl_filename, argument);
  if (std::strcmp(ctrl_filename, "?") == 0) penscore_end(kUsage);
}

// ---- The commit -------------------------------------------------------------------

void commit_output_files() {
  if (int signal = hold_stop_signals()) {
    disk().discard();
    console_presenter().finish();
    die_by(signal);
  }
  const CommitResult result = disk().commit();
  if (!result.failed.empty()) penscore_end(kCantWrite, result.failed.c_str());
  if (!result.durable) {
    textcolor(kYellow);
    cputs("\n\r   ...the disk did not confirm the new files: a power cut may lose them.");
    textcolor(kLightGray);
  }
}

// ---- Exit routine ----------------------------------------------------------------

namespace {

[[noreturn]] void exit_process(int status) {
  std::exit(status);
}
ExitHook exit_hook = nullptr;

const char* message_for(int16_t level) {
  switch (level) {
    case kUsage:
      return "Usage : Penscore [<d:><path><filename.ctl>]\n\r";
    case kNoCtlFile:
      return "No .Ctl file specified.  Type \"Penscore ?\" for help.\n\r";
    case kCantOpenCtl:
      return "Can't open .Ctl file for reading!\n\r";
    case kCantOpenMaxLog:
      return "Can't open Max log \"%s\" for reading!\n\r";
    case kCantOpenBwLog:
      return "Can't open BlueWave log \"%s\" for reading!\n\r";
    case kCantOpenSxLog:
      return "Can't open Silver Xpress log \"%s\" for reading!\n\r";
    case kCantRead:
      return "Can't read \"%s\" (%s)!\n\r";
    case kNoSysop:
      return "No `Sysop' keyword in .Ctl file!\n\r";
    case kNoSystem:
      return "No `System' keyword in .Ctl file!\n\r";
    case kNoPenscores:
      return "No `Penscores' keyword in .Ctl file!\n\r";
    case kNoMaxLog:
      return "No `MaxLog' keyword in .Ctl file!\n\r";
    case kNoBwLog:
      return "No `BwLog' keyword in .Ctl file!\n\r";
    case kNoMeccaFile:
      return "No `MeccaFile' keyword in .Ctl file!\n\r";
    case kNoSxLog:
      return "No `SxLog' keyword in .Ctl file!\n\r";
    case kCantWrite:
      return "Can't write to \"%s\"!\n\r";
    default:
      return "";
  }
}

}  // namespace

void set_exit_hook(ExitHook hook) {
  exit_hook = hook;
}

void penscore_end(int16_t error_level, const char* path, const char* reason) {
  disk().discard();  // an early end leaves every output file as it was
  textmode(3);
  clrscr();
  textcolor(kLightMagenta);
  cputs("\n\rPenscores ");
  textcolor(kLightGray);
  cputs("v.020a (beta) by ");
  textcolor(kLightCyan);
  cputs("the Penscore team ");
  textcolor(kLightGray);
  cputs("<pens@core.example>.\n\rFree to use and to share; it comes with no warranty.\n\r\n\r");
  textcolor(kLightGreen);
  const char* message = message_for(error_level);
  if (std::strstr(message, "%s"))
    cprintf(message, path ? path : "", reason ? reason : "");
  else
    cputs(message);
  if (error_level == kSuccess) {
    textcolor(kLightGreen);
    cputs(" --- ");
    textcolor(kLightCyan);
    cputs("Successful Exit; Penscores End ");
    textcolor(kLightGreen);
    cputs("---\n\r");
  }
  textcolor(kLightGray);
  console_presenter().finish();
  if (exit_hook) exit_hook(error_level);
  exit_process(error_level);
}
