// Reading a log's files in the order the placement gives: the three
// stages, each log's generations and then the log, the copytruncate stream
// carried through them, the logs the settings no longer name read on once,
// and the reading lines and notices shown on the way.
#include "log_reading.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <tuple>
#include <utility>

#include "common.h"
#include "console.h"
#include "log_files.h"
#include "log_matching.h"
#include "log_scan.h"
#include "run_control.h"
#include "title_screen.h"

namespace {

// What reading the logs of a run works with.
struct Reading {
  Disk& disk;
  const Settings& settings;
  const Placement& placement;
  WriterTable& writers;
  DayCounts& days;
  PositionRecord& positions;
  bool shown;  // false when the logs are only marked as read: nothing on screen
  Counting counting() const { return {settings, writers, days, shown}; }
};

// Writes a file's reading line: the first of a stage as the stage draws it,
// the others below it.
using ShowReading = std::function<void(const std::string& line)>;

void notice(const Reading& r, const char* text) {
  if (!r.shown) return;
  textcolor(kYellow);
  cputs(text);
  textcolor(kLightGray);
  delay(2000);
}

// The visit open where the last run stopped, as it goes on now: a caller
// excluded since then is not counted any more.
OpenVisit resumed(const Reading& r, const OpenVisit& visit) {
  if (!visit.open || !excluded(r.settings, visit.writer)) return visit;
  OpenVisit none;
  none.last_begin = visit.last_begin;
  return none;
}

// Takes `file`'s fingerprints for the position its reading left.
void fingerprint_read(const DosFile& file, const std::string& path, LogPosition& position) {
  if (int error = take_fingerprints(file, position))
    penscore_end(kCantRead, path.c_str(), dos_error_text(error == ENODATA ? EIO : error));
}

// A file that logrotate replaced between the matching and its reading
// would be read on from where another file stood: the run ends with 8,
// nothing changed, and the next run places it anew.
void same_file_as_matched(const DosFile& file, const FamilyFile& member) {
  if (member.identity != 0 && file.identity != member.identity)
    penscore_end(kCantRead, member.path.c_str(), "replaced while this run read its logs");
}

// What a file of a family that is not read leaves in the record: the text
// seen that it is, at its path now, or its whole text.
LogPosition left_unread(const PositionRecord& positions, const FamilyFile& member) {
  LogPosition left = member.whole;
  if (member.kind == FamilyFile::kKnown && member.entry != kNoEntry) {
    left = positions.entries()[member.entry];
  } else {
    left.resume_at = left.examined_to;
    left.visit = OpenVisit{};
  }
  left.path = member.path;
  left.live = member.live;
  left.identity = member.identity;
  left.seal = member.seal;
  return left;
}

// Reads `member` on from where the matching placed it, `visit` being the
// visit open there, and returns the position its reading leaves.
LogPosition read_member(const Reading& r, const Dialect& d, const FamilyFile& member, DosFile& file,
                        OpenVisit& visit, Seen& seen_in_family) {
  if (member.kind == FamilyFile::kChanged)
    notice(r, ("\n\r   ..." + member.path + " changed where it was read; read on from byte " +
               std::to_string(member.read_from) + ".")
                  .c_str());
  file.log_text = true;
  dos_seek(file, member.kind == FamilyFile::kNew ? 0 : member.read_from);
  // Its lines' year follows the file's date too: its last line was written then.
  const int64_t modified = member.modified ? member.modified : file.modified;
  r.days.dating_a_file_of(modified ? local_day(modified / 1000000000) : kNoDay);
  LogPosition position;
  position.path = member.path;
  position.live = member.live;
  position.identity = file.identity;
  position.seal = member.seal;
  const Seen seen = scan_file(r.counting(), d, file, member.path, visit, position);
  fingerprint_read(file, member.path, position);
  seen_in_family.add(seen);
  return position;
}

// The visit open where a text seen was read to, as it goes on now.
OpenVisit visit_of(const Reading& r, const FamilyFile& member) {
  if (member.kind == FamilyFile::kNew || member.entry == kNoEntry) return OpenVisit{};
  return resumed(r, r.positions.entries()[member.entry].visit);
}

// Reads the generations of a log as the matching placed them: the one that
// holds the log's position first, then the new ones, oldest first, each
// beginning with the visit the copytruncate `stream` carries into it, or its
// own.
void read_generations(const Reading& r, const Dialect& d, const LogFamily& family,
                      CopyStream& stream, bool& any_read, Seen& seen,
                      const ShowReading& show_reading) {
  // Stored in the order of their names, whatever the reading order, so that
  // a run with nothing new writes the record as it found it.
  std::vector<std::pair<const FamilyFile*, LogPosition>> left_by_file;
  for (const FamilyFile& member : family.files) {
    if (member.live) continue;
    stream.reach(member);
    if (member.kind == FamilyFile::kKnown || member.kind == FamilyFile::kHeld) {
      LogPosition left = left_unread(r.positions, member);
      stream.pass_unread(member, left);
      left_by_file.push_back({&member, left});
      continue;
    }
    any_read = true;
    show_reading(
        member.kind == FamilyFile::kNew
            ? reading_line(member.path, "(new)")
            : reading_line(member.path, "(from byte " + std::to_string(member.read_from) + ")"));
    DosFile file;
    if (member.inflated) {
      dos_open_memory(file, *member.inflated);
      file.identity = member.identity;
    } else if (int error = r.disk.open_read(file, member.path.c_str())) {
      penscore_end(kCantRead, member.path.c_str(), dos_error_text(error));
    }
    same_file_as_matched(file, member);
    OpenVisit visit = stream.visit_for(member, visit_of(r, member));
    LogPosition position = read_member(r, d, member, file, visit, seen);
    stream.pass_read(member, visit, position);
    left_by_file.push_back({&member, position});
  }
  std::stable_sort(left_by_file.begin(), left_by_file.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first->generation.unpacked, a.first->generation.packing) <
           std::tie(b.first->generation.unpacked, b.first->generation.packing);
  });
  for (const auto& [member, position] : left_by_file) r.positions.put(position);
}

// Whether a file of the family held a text the record knew.
bool knew_any(const LogFamily& family) {
  if (family.own_entry != kNoEntry) return true;
  for (const FamilyFile& f : family.files)
    if (f.entry != kNoEntry) return true;
  return false;
}

// Reads the log itself as the matching placed it, last of its family, with
// no visit open but one `stream` carries over from its generations, and
// records where it stops. Right after a rotation a log may not be there
// yet: when a generation holds its position or was just read, that is no
// failure.
void read_log_file(const Reading& r, const Dialect& d, const LogFamily& family,
                   bool generation_read, const CopyStream& stream, Seen& seen, bool dropped) {
  const std::string& path = family.log;
  if (family.lost_at >= 0)
    notice(r, ("\n\r   ...the file read to byte " + std::to_string(family.lost_at) +
               " at the last run is gone; what it gained since is not counted.")
                  .c_str());
  DosFile log;
  if (int error = r.disk.open_read(log, path.c_str())) {
    if (error == ENOENT && (generation_read || family.own_entry != kNoEntry) && !dropped) {
      notice(r, "\n\r   ...the log is not there yet; read its rotated copy.");
      return;
    }
    // A log the settings no longer name may be gone: nothing is lost.
    if (error == ENOENT && dropped) return;
    if (dropped) penscore_end(kCantRead, path.c_str(), strerror(error));
    penscore_end(d.open_error, path.c_str(), reason_for(path.c_str(), strerror(error)).c_str());
  }
  // Opened now but not when the positions were matched: it was never
  // compared with them, and must not be read as a new log.
  if (int error = r.placement.unexamined(path))
    penscore_end(kCantRead, path.c_str(), strerror(error));
  FamilyFile member;  // a log there only since the matching is new
  member.path = path;
  member.live = true;
  for (const FamilyFile& f : family.files)
    if (f.live) member = f;
  same_file_as_matched(log, member);
  const bool unread = member.kind == FamilyFile::kKnown || member.kind == FamilyFile::kHeld;
  if (unread && !stream.reads_known_log(member)) {
    r.positions.put(left_unread(r.positions, member));
    notice(r, "\n\r   ...nothing new since the last run.");
    return;
  }
  OpenVisit visit = stream.visit_for_log(visit_of(r, member));
  Seen own;
  r.positions.put(read_member(r, d, member, log, visit, own));
  seen.add(own);
  // A wrong path shows here, right under the file's reading line, not as a
  // silently empty bulletin; an idle node's log after a rotation, whose
  // family the record knew, is no wrong path.
  if (member.kind == FamilyFile::kNew && own.a_line && !own.a_caller && !own.a_line_of_the_bbs &&
      !knew_any(family))
    notice(r, "\n\r   ...no caller lines in this log.");
}

// Reads a log and its generations as the matching placed them. A log that
// the settings no longer name (`dropped`) says so under its reading line.
void read_log_family(const Reading& r, const Dialect& d, const std::string& log,
                     const ShowReading& show_reading, bool dropped = false) {
  LogFamily alone;
  alone.log = log;
  const LogFamily* found = r.placement.family_of(log);
  const LogFamily& family = found ? *found : alone;
  bool generation_read = false;
  Seen seen;
  const OpenVisit own_visit = family.own_entry == kNoEntry
                                  ? OpenVisit{}
                                  : resumed(r, r.positions.entries()[family.own_entry].visit);
  CopyStream stream(family, r.placement, r.positions, own_visit);
  read_generations(r, d, family, stream, generation_read, seen, show_reading);
  show_reading(reading_line(log));
  if (dropped)
    notice(r, ("\n\r   ...read on \"" + log + "\": the control file no longer names it.").c_str());
  read_log_file(r, d, family, generation_read, stream, seen, dropped);
  // So does a wrong log mode: callers shown, and nothing counted.
  if (seen.a_whole_calling_visit && !seen.a_trace_line)
    notice(r, "\n\r   ...no message lines in this log: Max writes them only with log_mode Trace.");
}

// Whether a dropped log is read as a log the settings name: a file of such
// a log holds, grows or is placed against the dropped log's own position,
// as when the log was moved, renamed or copied to a name the settings name.
// It is counted there, once.
bool read_as_a_named_log(const Reading& r, const LogFamily& family,
                         const std::vector<std::string>& named) {
  const std::vector<LogPosition>& entries = r.positions.entries();
  for (size_t e = 0; e < entries.size(); ++e) {
    if (!entries[e].live || entries[e].path != family.log) continue;
    if (!r.placement.taker(e).empty() &&
        std::none_of(family.files.begin(), family.files.end(),
                     [&](const FamilyFile& f) { return f.path == r.placement.taker(e); }))
      return true;
    for (const std::string& log : named)
      if (const LogFamily* other = r.placement.family_of(log))
        for (const FamilyFile& f : other->files)
          if (f.entry == e) return true;
  }
  return false;
}

// Whether the matching left anything of the family to read.
bool anything_to_read(const LogFamily& family) {
  return std::any_of(family.files.begin(), family.files.end(), [](const FamilyFile& f) {
    return f.kind == FamilyFile::kNew || f.kind == FamilyFile::kGrown ||
           f.kind == FamilyFile::kChanged;
  });
}

// A log no longer named and read on before, or of a record that did not say
// which setting named it, that holds more than was read: said, not read.
void say_grown_unnamed(const Reading& r, const Dialect& d, const std::vector<std::string>& named) {
  if (!r.shown) return;
  const std::vector<LogPosition>& entries = r.positions.entries();
  for (size_t e = 0; e < entries.size(); ++e) {
    const LogPosition& p = entries[e];
    const bool of_this_setting = (p.named_by == setting_of(d) && p.read_on_dropped) ||
                                 (&d == &kMaxDialect && p.named_by == LogSetting::kUnknown);
    if (!p.live || !of_this_setting || !r.placement.taker(e).empty() || is_named(named, p.path))
      continue;
    DosFile file;
    if (r.disk.open_read(file, p.path.c_str()) != 0) continue;
    const int64_t size = dos_size(file);
    std::string head;
    bool holds = false;
    if (size <= int64_t(p.examined_to) ||
        dos_peek(file, 0, size_t(std::min<uint64_t>(uint64_t(size), kFingerprintBytes)), head) ||
        text_holds(file, uint64_t(size), head, p, holds) || !holds)
      continue;
    // Only the Ctrl-Z bytes that ended its text when it was read: no growth.
    std::string after;
    const uint64_t more = uint64_t(size) - p.examined_to;
    if (more <= 4096 && dos_peek(file, p.examined_to, size_t(more), after) == 0 &&
        after.find_first_not_of('\x1A') == std::string::npos)
      continue;
    notice(r, ("\n\r   ...\"" + p.path + "\" has grown, but the control file no longer names it.")
                  .c_str());
  }
}

// Every file of the dialect's log setting, each under its reading line; the
// first one's line written by `first_reading_line`, the others' below it;
// then each log the setting no longer names that has grown since its last
// reading, read on once, and those grown since they were read on, said.
void read_logs(const Reading& r, const Dialect& d, const ShowReading& first_reading_line) {
  const char* setting = r.settings.*d.log;
  // Right after a rotation a node's log may not be there yet: it is read
  // through its generations when one of them claimed its position.
  const std::vector<std::string> files = files_of_setting(
      r.disk, setting, r.positions, d.open_error,
      [&](const std::string& path) { return r.placement.held_by_another_file(r.positions, path); });
  if (files.empty())
    penscore_end(d.open_error, setting, reason_for(setting, "no file matches").c_str());
  bool first = true;
  auto show_reading = [&](const std::string& line) {
    if (first)
      first_reading_line(line);
    else if (r.shown)
      cputs(("\n\r" + line + "\n\r").c_str());
    first = false;
  };
  for (const std::string& file : files) {
    if (const std::string* first = r.placement.duplicate_of(file)) {
      show_reading(reading_line(file));
      if (r.shown) cprintf("\n\r   ...the same file as \"%s\": read once.", first->c_str());
      continue;
    }
    const size_t left_before = r.positions.left_count();
    read_log_family(r, d, file, show_reading);
    r.positions.name_left_since(left_before, setting_of(d), false);
  }
  const std::vector<std::string>& named = r.placement.named();
  for (const std::string& log : dropped_logs(r.settings, r.positions, d, named)) {
    const LogFamily* family = r.placement.family_of(log);
    if (r.placement.duplicate_of(log) || !family || read_as_a_named_log(r, *family, named))
      continue;
    const size_t left_before = r.positions.left_count();
    if (anything_to_read(*family)) {
      read_log_family(r, d, log, show_reading, true);
    } else {
      // Nothing new: left as it is, without a word.
      Reading quiet = r;
      quiet.shown = false;
      read_log_family(
          quiet, d, log, [](const std::string&) {}, true);
    }
    r.positions.name_left_since(left_before, setting_of(d), true);
  }
  say_grown_unnamed(r, d, named);
}

// The BlueWave and Silver Xpress doors: either may be switched off with NONE.
void read_door_log(const Reading& r, const Dialect& d) {
  if (r.shown) delay(1000);
  const char* path = r.settings.*d.log;
  if (switched_off(path)) {
    if (!r.shown) return;
    clrscr();
    show_banner("\n\r", (std::string(d.door) + " Option Disabled in .Ctl file.").c_str(),
                "\n\r\n\r");
    textcolor(kLightGray);
    cputs(" ...NOT parsing it (obviously)...!");
    delay(2000);
    return;
  }
  read_logs(r, d, [&](const std::string& first) {
    if (!r.shown) return;
    textcolor(kLightGray);
    clrscr();
    cputs("\n\r");
    cputs(first.c_str());
    textcolor(kLightGray);
    delay(700);
    cputs("\n\r");
  });
}

void read_max_file(const Reading& r) {
  read_logs(r, kMaxDialect, [&](const std::string& first) {
    if (!r.shown) return;
    erase_reading_line();
    textcolor(kLightGray);
    cputs(first.c_str());
    textcolor(kLightGray);
    delay(1000);
    cputs("\n\r");
  });
}

}  // namespace

// ---- The stages --------------------------------------------------------------------

void read_max_log(Disk& disk, const Settings& settings, const Placement& placement,
                  WriterTable& writers, DayCounts& days, PositionRecord& positions) {
  read_max_file({disk, settings, placement, writers, days, positions, true});
}

void read_bw_log(Disk& disk, const Settings& settings, const Placement& placement,
                 WriterTable& writers, DayCounts& days, PositionRecord& positions) {
  read_door_log({disk, settings, placement, writers, days, positions, true}, kBlueWaveDialect);
}

void read_sx_log(Disk& disk, const Settings& settings, const Placement& placement,
                 WriterTable& writers, DayCounts& days, PositionRecord& positions) {
  read_door_log({disk, settings, placement, writers, days, positions, true}, kSilverXpressDialect);
}

void mark_logs_read(Disk& disk, const Settings& settings, const Placement& placement,
                    PositionRecord& positions) {
  // What the logs hold was counted before.
  WriterTable uncounted;
  DayCounts undated(0);
  const Reading r{disk, settings, placement, uncounted, undated, positions, false};
  read_max_file(r);
  read_door_log(r, kBlueWaveDialect);
  read_door_log(r, kSilverXpressDialect);
  textcolor(kLightGreen);
  cputs("\n\r\n\r   ...every log's end is marked as read; nothing was counted.");
  textcolor(kLightGray);
}
