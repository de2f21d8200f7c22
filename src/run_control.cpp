// Run control: the argument check, the commit, and the one way out.
#include "run_control.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common.h"
#include "console.h"
#include "stop_signals.h"
#include "title_screen.h"

// ---- Argument check --------------------------------------------------------------

Arguments check_argument(int argc, char** argv) {
  if (argc < 2) penscore_end(kNoCtlFile);
  const char* argument = argv[1];
  const bool mark_read = std::strcmp(argument, "--mark-read") == 0;
  if (mark_read) {
    if (argc < 3) penscore_end(kNoCtlFile);
    argument = argv[2];
  }
  if (std::strcmp(argument, "--version") == 0) {
    // Before any screen: scripts and package tools read this line alone.
    std::printf("penscore %s\n", PENSCORE_VERSION);
    std::exit(0);
  }
  // The Unix spellings of a request for help do what "?" does.
  if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) argument = "?";
  if (std::strcmp(argument, "?") == 0) penscore_end(kUsage);
  // A path that does not fit is refused rather than cut to another file's name.
  if (std::strlen(argument) >= size_t(kPathSize))
    penscore_end(kCantOpenCtl, nullptr, reason_for(argument, "longer than 79 characters").c_str());
  return {argument, mark_read};
}

// ---- The commit -------------------------------------------------------------------

void commit_output_files(Disk& disk) {
  if (int signal = hold_stop_signals()) {
    disk.discard();
    console_presenter().finish();
    die_by(signal);
  }
  const CommitResult result = disk.commit();
  if (!result.failed.empty())
    penscore_end(kCantWrite, result.failed.c_str(),
                 reason_for(result.failed.c_str(), strerror(result.error)).c_str());
  if (!result.durable) {
    textcolor(kYellow);
    cputs("\n\r   ...the disk did not confirm the new files: a power cut may lose them.");
    textcolor(kLightGray);
  }
}

// ---- Exit routine ----------------------------------------------------------------

namespace {

// The program's name and version as the exit screen shows them.
constexpr const char* kExitVersion = "v.020a (beta) by ";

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

void disk_failed(const DiskError& e, const char* path) {
  if (e.writing) penscore_end(kCantWrite, path, reason_for(path, strerror(e.error)).c_str());
  penscore_end(kCantRead, path, strerror(e.error));
}

std::string reason_for(const char* path, const char* what) {
  return posix_path(path) + ": " + what;
}

void penscore_end(int16_t error_level, const char* path, const char* reason) {
  textmode(kColour80);
  clrscr();
  textcolor(kLightMagenta);
  cputs("\n\rPenscores ");
  textcolor(kLightGray);
  cputs(kExitVersion);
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
  // Level 8 names its reason in its message; the others on a line below it.
  if (reason && error_level != kCantRead) cprintf("(%s)\n\r", reason);
  if (error_level == kSuccess) show_banner("", "Successful Exit; Penscores End", "\n\r");
  textcolor(kLightGray);
  console_presenter().finish();
  throw RunEnded{error_level};
}
