// Run control: the argument check, the commit, and the one way out.
#include "run_control.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common.h"
#include "console.h"
#include "stop_signals.h"
#include "title_screen.h"

// ---- Argument check --------------------------------------------------------------

namespace {

constexpr const char* kHelp =
    "Usage: penscore [--mark-read] CONTROL-FILE\n"
    "       penscore --version\n"
    "       penscore --help | -h\n"
    "       penscore '?'\n"
    "\n"
    "Reads the Max, BlueWave and Silver Xpress logs that CONTROL-FILE names,\n"
    "adds the messages written since the last run to the totals in Penscore.Dat\n"
    "and writes the MECCA bulletin of the ten most prolific writers.\n"
    "\n"
    "  --mark-read  record each log's current end as read, counting nothing\n"
    "  --version    print the version and exit\n"
    "  -h, --help   print this help and exit\n"
    "  '?'          show the DOS usage line and end with level 1 (quote it: a\n"
    "               shell takes a bare ? for the name of a one-letter file)\n"
    "  --           end the options: what follows is the control file\n"
    "Options may stand before or after the control file.\n"
    "\n"
    "Error levels:\n"
    "  100    success: totals stored and bulletin written\n"
    "    1    usage shown ('?', or an unknown option)\n"
    "    3    no control file given\n"
    "    4    the control file cannot be opened\n"
    "  5-7    the Max, BlueWave or Silver Xpress log cannot be opened\n"
    "    8    a file exists but cannot be read, or Penscore.Pos is damaged\n"
    "  10-16  a required keyword is missing from the control file\n"
    "   20    an output file cannot be written\n"
    "\n"
    "See man penscore.\n";

}  // namespace

Arguments check_argument(int argc, char** argv) {
  Arguments arguments{nullptr, false};
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options && argument.starts_with('-')) {
      if (argument == "--") {
        options = false;
      } else if (argument == "--mark-read") {
        arguments.mark_read = true;
      } else if (argument == "--version" || argument == "--help" || argument == "-h") {
        // Before any screen: scripts, package tools and readers take this alone.
        std::fputs(argument == "--version" ? "penscore " PENSCORE_VERSION "\n" : kHelp, stdout);
        std::exit(0);
      } else {
        // A mistyped option is no control file's name.
        penscore_end(
            kUsage, nullptr,
            ("unknown option \"" + std::string(argument) + "\"; see penscore --help").c_str());
      }
      continue;
    }
    if (!arguments.control_file) arguments.control_file = argv[i];  // the rest are ignored
  }
  if (!arguments.control_file) penscore_end(kNoCtlFile);
  if (std::strcmp(arguments.control_file, "?") == 0) penscore_end(kUsage);
  // A path that does not fit is refused rather than cut to another file's name.
  if (std::strlen(arguments.control_file) >= size_t(kPathSize))
    penscore_end(kCantOpenCtl, nullptr,
                 reason_for(arguments.control_file, "longer than 79 characters").c_str());
  return arguments;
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
  // Where the files went, so a path that is not the one meant shows.
  textcolor(kLightGreen);
  for (const std::string& file : result.written) cprintf("\n\r   ...wrote \"%s\".", file.c_str());
  if (!result.durable) {
    textcolor(kYellow);
    cputs("\n\r   ...the disk did not confirm the new files: a power cut may lose them.");
  }
  textcolor(kLightGray);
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
