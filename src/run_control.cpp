// Run control: the argument check, the commit, and the one way out.
#include "run_control.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "build_info.h"
#include "common.h"
#include "console.h"
#include "message_dates.h"
#include "stop_signals.h"
#include "title_screen.h"

// ---- Argument check --------------------------------------------------------------

namespace {

// Printed as it stands by --help. The limits in it are typed by hand: 86400 stands again in
// parse_wait and in the "bad --wait" message, so a changed limit has to be changed in each place.
constexpr const char* kHelp =
    "Usage: penscore [--mark-read] [--wait SECONDS] CONTROL-FILE\n"
    "       penscore --show [--wait SECONDS] CONTROL-FILE [PERIOD [COUNT]]\n"
    "       penscore --list-bulletins CONTROL-FILE\n"
    "       penscore --version\n"
    "       penscore --help | -h\n"
    "       penscore '?'\n"
    "\n"
    "Reads the Max, BlueWave and Silver Xpress logs that CONTROL-FILE names,\n"
    "adds the messages written since the last run to the totals in Penscore.Dat\n"
    "and writes the MECCA bulletin of the ten most prolific writers.\n"
    "\n"
    "  --mark-read  record each log's current end as read, counting nothing\n"
    "  --show       print the top COUNT (default 10) writers of PERIOD (default\n"
    "               all) as the last run left them: place, messages and name,\n"
    "               tab-separated. PERIOD is month, lastmonth, year, lastyear,\n"
    "               <N>days (1 to 3660) or all\n"
    "  --list-bulletins  print the path of each TopList line's bulletin\n"
    "  --wait SECONDS  while another run uses the data directory, wait up to\n"
    "               SECONDS (0 to 86400; 600 unless given), then end with 21\n"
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
    "    8    a file exists but cannot be read, or Penscore.Pos or Penscore.Day\n"
    "         is damaged; or standard output cannot be written (--show,\n"
    "         --list-bulletins, --help, --version)\n"
    "  10-16  a required keyword is missing from the control file\n"
    "   17    a bad TopList or OldDir line in the control file\n"
    "   20    an output file cannot be written\n"
    "   21    another run held the data directory longer than --wait\n"
    "\n"
    "See man penscore.\n";

}  // namespace

namespace {

// A --show or --list-bulletins argument that is wrong: what is wrong and
// where to look, on standard error, and status 1.
[[noreturn]] void bad_answer_argument(const char* what, const char* argument) {
  // Plain stderr and std::exit instead of penscore_end, which would clear the console and draw the
  // whole exit screen for a request that only wants an answer.
  std::fprintf(stderr, "penscore: %s \"%s\"\nsee penscore --help\n", what, argument);
  std::exit(kUsage);
}

// 0 to 86,400 seconds, in digits.
bool parse_wait(std::string_view value, int& seconds) {
  // Five digits at most, so atoi below cannot overflow: 99999 still fits an int and fails the
  // range test. Signs and blanks are refused, and so is "086400", for its six characters. An empty
  // value, which a closing --wait without a number yields, is refused too.
  if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != value.npos)
    return false;
  // The copy gives atoi the closing NUL that a string_view need not have. `seconds` is set even
  // when the result is false, as for 90000, so a caller must look at the result first.
  seconds = std::atoi(std::string(value).c_str());
  return seconds <= 86400;
}

// --help and --version: the text on standard output, checked.
[[noreturn]] void answer_and_exit(const char* text) {
  // The result of fputs can go unread: a failed write stays marked on the stream, and
  // finish_standard_output ends with level 8 before the exit(0) is reached.
  std::fputs(text, stdout);
  finish_standard_output();
  std::exit(0);
}

}  // namespace

// A look ahead that reports no errors and changes nothing. It has to step over arguments just as
// check_argument does: in `--wait --show x.ctl` the --show is the value of --wait, so the answer
// is false, and check_argument then refuses that value. `--wait=5` is one argument and needs no
// step.
bool asks_for_answer(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") return false;
    if (argument == "--show" || argument == "--list-bulletins") return true;
    if (argument == "--wait") ++i;  // its value is no option
  }
  return false;
}

// Options are acted on in the order they stand, so the first one that ends the run decides:
// `--help --bogus` prints the help, `--bogus --help` is a usage error. Operands are only gathered
// in the loop and judged after it, which is why options may follow the control file.
Arguments check_argument(int argc, char** argv) {
  Arguments arguments;
  std::vector<const char*> operands;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // A lone "-" counts as an unknown option here; after "--" it is an operand like any other. '?'
    // does not begin with a dash and so arrives as the control file's name.
    if (options && argument.starts_with('-')) {
      if (argument == "--") {
        options = false;
      } else if (argument == "--mark-read") {
        arguments.mark_read = true;
      } else if (argument == "--show") {
        arguments.show = true;
      } else if (argument == "--list-bulletins") {
        arguments.list_bulletins = true;
      } else if (argument == "--wait" || argument.starts_with("--wait=")) {
        // Two forms: `--wait 30` takes the next argument, whatever it looks like, and `--wait=30`
        // starts its value after the 7 characters of "--wait=". With no next argument the value is
        // "", which parse_wait refuses.
        const char* value = argument == "--wait" ? (i + 1 < argc ? argv[++i] : "") : argv[i] + 7;
        if (!parse_wait(value, arguments.wait_seconds))
          penscore_end(kUsage, nullptr,
                       ("bad --wait \"" + std::string(value) +
                        "\": seconds from 0 to 86400; see penscore --help")
                           .c_str());
      } else if (argument == "--version" || argument == "--help" || argument == "-h") {
        // Before any screen: scripts, package tools and readers take this alone.
        answer_and_exit(argument == "--version" ? "penscore " PENSCORE_VERSION
                                                  " (built from " PENSCORE_BUILT_FROM ")\n"
                                                : kHelp);
      } else {
        // A mistyped option is no control file's name.
        penscore_end(
            kUsage, nullptr,
            ("unknown option \"" + std::string(argument) + "\"; see penscore --help").c_str());
      }
      continue;
    }
    operands.push_back(argv[i]);
  }
  if (!operands.empty()) arguments.control_file = operands[0];  // a run ignores the rest
  // --show takes a control file, a period and a count; --list-bulletins the control file alone;
  // SIZE_MAX makes the test below false for a run. The limit is also the index of the first
  // operand too many: with --show, operands[3] is the fourth. When both options are given, --show
  // sets the limit.
  const size_t answer_operands = arguments.show ? 3 : arguments.list_bulletins ? 1 : SIZE_MAX;
  if (operands.size() > answer_operands)
    bad_answer_argument("an argument too many:", operands[answer_operands]);
  // The parse only checks the period. What is kept is the argument itself, and the parsed value is
  // dropped.
  if (arguments.show && operands.size() > 1) {
    Period period;
    if (!parse_period(operands[1], period)) bad_answer_argument("bad period", operands[1]);
    arguments.period = operands[1];
  }
  if (arguments.show && operands.size() > 2) {
    const std::string_view count = operands[2];
    long places = 0;
    // -1 marks a bad character and sticks, since later digits need places >= 0: "12x4" goes 1, 12,
    // -1, -1. The cap at 2^40 keeps the next times ten within a 64-bit long, so an endless row of
    // digits becomes a very large count instead of overflowing. "0" stays 0 and is refused below.
    for (char c : count)
      places =
          c >= '0' && c <= '9' && places >= 0 ? std::min(places * 10 + (c - '0'), 1L << 40) : -1;
    if (count.empty() || places < 1) bad_answer_argument("bad count", operands[2]);
    arguments.places = places;
  }
  // penscore_end throws, so strcmp and strlen below never get a null pointer.
  if (!arguments.control_file) penscore_end(kNoCtlFile);
  if (std::strcmp(arguments.control_file, "?") == 0) penscore_end(kUsage);
  // A path that does not fit is refused rather than cut to another file's name.
  if (std::strlen(arguments.control_file) >= size_t(kPathSize))
    penscore_end(kCantOpenCtl, nullptr,
                 reason_for(arguments.control_file, "longer than 79 characters").c_str());
  return arguments;
}

// Returns only once the directory is taken; every failure leaves through one of the branches at
// the end. The two special errors must be tested before the general one, or a stop signal and a
// busy directory would be reported as a file that cannot be read or written.
void take_data_directory(Disk& disk, const char* data_file, const char* directory, int wait_seconds,
                         bool on_stderr, bool* half_done) {
  LockWait wait{wait_seconds, [&] {
                  char line[256];
                  std::snprintf(line, sizeof line,
                                "   ...another run is using \"%s\"; waiting up to %d s.", directory,
                                wait_seconds);
                  // With on_stderr the notice leaves both the console and standard output alone,
                  // so it cannot get mixed into a printed list.
                  if (on_stderr) {
                    std::fprintf(stderr, "%s\n", line);
                    return;
                  }
                  textcolor(kYellow);
                  // The directory's name goes in as an argument, so a % in it is not taken for a
                  // format. The closing "\n\r" matters as well: the log presenter's flush writes
                  // finished lines only, and an open line would stay in its buffer for the whole
                  // wait.
                  cprintf("\n\r%s\n\r", line);
                  textcolor(kLightGray);
                  console_presenter().show_now();
                }};
  const DiskError e = disk.take_data_directory(data_file, wait, half_done);
  // The wait was cut short by a stop signal. finish() comes first, so that a terminal gets its
  // cursor and line wrap back, or the log its last lines, before die_by.
  if (e.error == EINTR) {
    console_presenter().finish();
    die_by(stop_signal());
  }
  if (e.error == EWOULDBLOCK) {
    const std::string waited = "waited " + std::to_string(wait_seconds) + " s";
    penscore_end(kDataDirectoryBusy, directory, waited.c_str());
  }
  if (e) disk_failed(e, data_file);
}

void finish_standard_output() {
  // Both tests are needed: after an earlier write has failed, the flush may find nothing left to
  // do and succeed, while the stream's error mark remains. The errno of that earlier write is gone
  // by then, so EIO stands in for it.
  int error = std::fflush(stdout) == 0 ? 0 : errno;
  if (!error && std::ferror(stdout)) error = EIO;
  if (!error) return;
  std::fprintf(stderr, "penscore: can't write to standard output (%s)\n", strerror(error));
  std::exit(kCantRead);
}

// ---- The commit -------------------------------------------------------------------

void commit_output_files(Disk& disk) {
  // A stop signal that has already come is obeyed here, while the new files are only staged and
  // can be dropped whole. From here on stop signals are held, so that one does not end the run
  // between two files being put in place.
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
  // Only a warning: the files are in place, and the run goes on as after any other commit.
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

// Formats take the path first and the reason second. Those with one %s show the path alone; three
// %s are handled only for kBadTopList, in penscore_end. The result is never null, because a
// std::string is built from it, and a level without a text, such as kSuccess, gives "".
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
    case kBadTopList:
      return "Bad `%s' line in .Ctl file: \"%s\" (%s)!\n\r";
    case kCantWrite:
      return "Can't write to \"%s\"!\n\r";
    case kDataDirectoryBusy:
      return "Can't use \"%s\": another run holds it!\n\r";
    default:
      return "";
  }
}

}  // namespace

// Since penscore_end throws, the second call is reached for failed reads only. A read error's
// reason is part of its message; a write error's goes on the line below, with the path spelled
// out.
void disk_failed(const DiskError& e, const char* path) {
  if (e.writing) penscore_end(kCantWrite, path, reason_for(path, strerror(e.error)).c_str());
  penscore_end(kCantRead, path, strerror(e.error));
}

std::string reason_for(const char* path, const char* what) {
  return posix_path(path) + ": " + what;
}

// The way out for success as well as for errors. It leaves by throwing RunEnded, not by exiting,
// so destructors on the way up run and callers may count on it not coming back. `path` and
// `reason` may be null; they are shown as empty or left out.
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
  const char* format = message_for(error_level);
  std::string message = format;
  if (error_level == kBadTopList) {
    // The line names its keyword by its first letter: TopList, or OldDir.
    const bool old_dir = path && (path[0] == 'O' || path[0] == 'o');
    char text[1024];
    std::snprintf(text, sizeof text, format, old_dir ? "OldDir" : "TopList", path ? path : "",
                  reason ? reason : "");
    message = text;
  } else if (std::strstr(format, "%s")) {
    // One call serves formats with one %s and with two, as printf ignores arguments left over. A
    // text longer than 1023 characters is cut, still closed by its NUL.
    char text[1024];
    std::snprintf(text, sizeof text, format, path ? path : "", reason ? reason : "");
    message = text;
  }
  // cputs, because the text is finished: a % in a path must not be read as a format again.
  cputs(message.c_str());
  // Levels 8 and 17 name their reason in their message; the others on a
  // line below it.
  const bool reason_below = reason && error_level != kCantRead && error_level != kBadTopList;
  if (reason_below) cprintf("(%s)\n\r", reason);
  if (error_level == kSuccess) show_banner("", "Successful Exit; Penscores End", "\n\r");
  textcolor(kLightGray);
  // Before the throw, so that the exit screen is out and the terminal restored by the time anyone
  // catches RunEnded.
  console_presenter().finish();
  // The message travels without its line end; where there is none, find gives npos and substr
  // keeps the whole text, as with the empty message of success. The reason is passed on only where
  // the message does not already hold it, so levels 8 and 17 do not tell it twice.
  throw RunEnded{error_level, message.substr(0, message.find("\n\r")), reason_below ? reason : ""};
}
