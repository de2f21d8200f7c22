// A log setting's files, the logs of a run, and each log's rotated generations.
#include "log_files.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "common.h"
#include "run_control.h"

bool is_pattern(std::string_view name) {
  return name.find_first_of("*?[") != std::string_view::npos;
}

bool matches_pattern(std::string_view pattern, std::string_view name) {
  // A setting's backslash is a directory separator, never an escape.
  return fnmatch(std::string(pattern).c_str(), std::string(name).c_str(), FNM_NOESCAPE) == 0;
}

std::string_view last_component(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view directory_part(std::string_view path) {
  return path.substr(0, path.size() - last_component(path).size());
}

std::string containing_directory(std::string_view path) {
  const std::string_view dir = directory_part(path);
  if (dir.empty()) return ".";
  return std::string(dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir);  // "/" stays
}

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A date as dateformat writes it: digits, with single "-", "_" or "."
// between them; `digits` gets the digits alone.
bool date_text(std::string_view text, std::string& digits) {
  digits.clear();
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())) ||
      !std::isdigit(static_cast<unsigned char>(text.back())))
    return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
    } else if (c != '-' && c != '_' && c != '.') {
      return false;
    } else if (!std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      return false;  // one separator at a time
    }
  }
  return true;
}

// "<mark><n>" or "-<date>" after a log's name: fills the number or date.
bool generation_suffix(std::string_view rest, Generation& generation) {
  if (rest.size() < 2) return false;
  const std::string_view after = rest.substr(1);
  if (rest[0] == '.' && all_digits(after)) {
    generation.dated = false;
    generation.number = 0;
    // A number too long for 64 bits sorts as the oldest.
    for (char c : after)
      generation.number =
          after.size() > 19 ? UINT64_MAX : generation.number * 10 + uint64_t(c - '0');
    return true;
  }
  generation.dated = true;
  return rest[0] == '-' && date_text(after, generation.digits);
}

}  // namespace

bool generation_name(std::string_view name, std::string_view log, Generation& generation) {
  if (log.empty() || name.size() <= log.size() + 1) return false;
  std::string_view rest = name;
  generation.packing = Generation::kPlain;
  struct Packed {
    std::string_view suffix;
    Generation::Packing packing;
  };
  for (const Packed& packed : {Packed{".gz", Generation::kGzip},
                               {".bz2", Generation::kOtherPacking},
                               {".xz", Generation::kOtherPacking},
                               {".zst", Generation::kOtherPacking}})
    if (rest.ends_with(packed.suffix) && rest.size() > packed.suffix.size()) {
      rest.remove_suffix(packed.suffix.size());
      generation.packing = packed.packing;
      break;
    }
  generation.unpacked = std::string(rest);
  generation.digits.clear();
  if (rest.starts_with(log) && generation_suffix(rest.substr(log.size()), generation)) return true;
  // logrotate's `extension`: the number or date before the log's extension.
  const size_t dot = log.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view stem = log.substr(0, dot), extension = log.substr(dot);
  if (!rest.starts_with(stem) || !rest.ends_with(extension) ||
      rest.size() <= stem.size() + extension.size())
    return false;
  const std::string_view middle =
      rest.substr(stem.size(), rest.size() - stem.size() - extension.size());
  // A short date here would take another log ("bw-2.log") for a generation.
  return generation_suffix(middle, generation) &&
         (!generation.dated || generation.digits.size() >= 6);
}

bool is_generation(std::string_view name, std::string_view log) {
  Generation ignored;
  return generation_name(name, log, ignored);
}

bool named_older(const Generation& a, const Generation& b) {
  if (a.dated != b.dated) return !a.dated;
  if (!a.dated) return a.number > b.number;
  return a.digits < b.digits;
}

namespace {

bool same_generation(const Generation& a, const Generation& b) {
  return a.unpacked == b.unpacked;
}

}  // namespace

std::string path_in(std::string_view dir, std::string_view name) {
  std::string path(dir);
  const bool dos_style =
      path.find('\\') != std::string::npos && path.find('/') == std::string::npos;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += dos_style ? '\\' : '/';
  return path.append(name);
}

int log_generations(Disk& disk, const std::string& log, const std::vector<std::string>& old_dirs,
                    std::vector<Generation>& generations, std::string* failed) {
  generations.clear();
  const std::string_view name = last_component(log);
  // logrotate's `extension` keeps the name's extension last: "max-<date>.log".
  const size_t dot = name.rfind('.');
  const std::string_view stem =
      dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
  // Beside the log, as shown there, then in each directory olddir moves them to.
  std::vector<std::pair<std::string, std::string>> dirs = {
      {containing_directory(log), std::string(directory_part(log))}};
  for (const std::string& dir : old_dirs)
    // An OldDir that names the log's own directory adds nothing.
    if (posix_path(path_in(dir, "").c_str()) != posix_path(dirs[0].second.c_str()) &&
        !(dirs[0].second.empty() && (dir == "." || dir == "./" || dir == ".\\")))
      dirs.push_back({dir, path_in(dir, "")});
  std::vector<std::string> names;
  for (size_t d = 0; d < dirs.size(); ++d) {
    const auto& [listed, shown_dir] = dirs[d];
    if (int error = disk.regular_files(listed, names, stem)) {
      if (d > 0 && no_such_directory(error)) continue;
      if (failed) *failed = listed;
      return error;
    }
    for (const std::string& file : names) {
      Generation g;
      if (!generation_name(file, name, g)) continue;
      g.path = shown_dir + file;
      generations.push_back(std::move(g));
    }
  }
  // The plain file of a generation before its compressed twin.
  std::sort(generations.begin(), generations.end(), [](const Generation& a, const Generation& b) {
    if (!same_generation(a, b))
      return named_older(a, b) || (!named_older(b, a) && a.unpacked < b.unpacked);
    return std::tie(a.packing, a.path) < std::tie(b.packing, b.path);
  });
  for (size_t i = 1; i < generations.size(); ++i)
    generations[i].plain_twin = same_generation(generations[i - 1], generations[i]) &&
                                generations[i - 1].packing == Generation::kPlain;
  return 0;
}

int log_files(Disk& disk, const char* setting, const std::vector<std::string>& record_paths,
              const std::function<bool(const std::string&)>& wanted,
              std::vector<std::string>& files) {
  files.clear();
  const std::string value = setting;
  const std::string_view pattern = last_component(value);
  if (!is_pattern(pattern)) {
    files.push_back(value);
    return 0;
  }
  const std::string shown_dir(directory_part(value));
  std::vector<std::string> names;
  // A directory that cannot be listed is no pattern that matches nothing.
  if (int error = disk.regular_files(containing_directory(value), names)) return error;
  std::vector<std::string> matches;
  for (const std::string& name : names)
    if (matches_pattern(pattern, name)) matches.push_back(name);
  // A node's log that the record knows and that is not there now, right
  // after a rotation, is read through its generations.
  std::vector<std::string> known = matches;
  const std::unordered_set<std::string> listed(matches.begin(), matches.end());
  for (const std::string& path : record_paths) {
    if (path.size() <= shown_dir.size() || path.compare(0, shown_dir.size(), shown_dir) != 0)
      continue;
    const std::string name = path.substr(shown_dir.size());
    if (name.find_first_of("/\\") != std::string::npos || !matches_pattern(pattern, name) ||
        listed.count(name))
      continue;
    known.push_back(name);
    if (wanted(path)) matches.push_back(name);
  }
  std::sort(matches.begin(), matches.end());
  matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
  // A generation of a match or of a log the record knows (max01.log.1,
  // max01.log.2.gz, max01.log-20261217) is no log of its own. Its name
  // begins with its log's name or stem and then a '.' or a '-': the logs it
  // may be a generation of are looked up by those beginnings, so that a
  // directory of many generations is not compared name by name.
  std::unordered_multimap<std::string_view, std::string_view> by_start;
  for (const std::string& log : known) {
    by_start.emplace(log, log);
    const size_t dot = log.rfind('.');
    if (dot != std::string::npos && dot != 0)
      by_start.emplace(std::string_view(log).substr(0, dot), log);
  }
  auto generation_of_a_known_log = [&](std::string_view name) {
    for (size_t i = 1; i < name.size(); ++i) {
      if (name[i] != '.' && name[i] != '-') continue;
      for (auto [at, end] = by_start.equal_range(name.substr(0, i)); at != end; ++at)
        if (is_generation(name, at->second)) return true;
    }
    return false;
  };
  for (const std::string& name : matches)
    if (!generation_of_a_known_log(name)) files.push_back(shown_dir + name);
  return 0;
}

// ---- The logs of a run ------------------------------------------------------------

bool switched_off(const char* value) {
  const char none[] = "NONE";
  for (int i = 0; i < 4; ++i)
    if (value[i] != none[i] && value[i] != none[i] - 'A' + 'a') return false;
  return true;
}

LogSetting setting_of(const Dialect& d) {
  if (&d == &kMaxDialect) return LogSetting::kMax;
  return &d == &kBlueWaveDialect ? LogSetting::kBlueWave : LogSetting::kSilverXpress;
}

namespace {

// Whether a dropped log can be examined: it, or its directory, is there to
// be read or is simply gone. One that cannot be is left as the record has
// it: the control file no longer names it, so no run must fail for it.
bool examinable(Disk& disk, const std::string& log) {
  DosFile file;
  const int error = disk.open_read(file, log.c_str());
  if (error != 0 && error != ENOENT) return false;
  std::vector<std::string> names;
  const int listed = disk.regular_files(containing_directory(log), names, last_component(log));
  return listed == 0 || no_such_directory(listed);
}

// The log files every setting names now, every name the record lists for a
// pattern among them.
std::vector<std::string> named_logs(Disk& disk, const Settings& settings,
                                    const PositionRecord& positions) {
  std::vector<std::string> logs;
  for (const Dialect* d : kDialects) {
    const char* setting = settings.*(d->log);
    if (d->door && switched_off(setting)) continue;
    for (std::string& file :
         files_of_setting(disk, setting, positions, d->open_error, every_listed))
      logs.push_back(std::move(file));
  }
  return logs;
}

}  // namespace

bool is_named(const std::vector<std::string>& named, const std::string& path) {
  return std::find(named.begin(), named.end(), path) != named.end();
}

std::vector<std::string> dropped_logs(const Settings& settings, const PositionRecord& positions,
                                      const Dialect& d, const std::vector<std::string>& named) {
  std::vector<std::string> dropped;
  if (d.door && switched_off(settings.*d.log)) return dropped;
  for (const LogPosition& p : positions.entries())
    if (p.live && p.named_by == setting_of(d) && !p.read_on_dropped && !is_named(named, p.path) &&
        !is_named(dropped, p.path))
      dropped.push_back(p.path);
  return dropped;
}

std::vector<std::string> files_of_setting(Disk& disk, const char* setting,
                                          const PositionRecord& positions, int16_t open_error,
                                          const std::function<bool(const std::string&)>& wanted) {
  std::vector<std::string> record_paths;
  for (const LogPosition& p : positions.entries()) record_paths.push_back(p.path);
  std::vector<std::string> files;
  if (int error = log_files(disk, setting, record_paths, wanted, files)) {
    // A directory that is not there is a log that cannot be opened; one
    // that is there but cannot be listed is a failed read.
    const std::string directory = containing_directory(setting);
    if (!no_such_directory(error)) penscore_end(kCantRead, directory.c_str(), strerror(error));
    penscore_end(open_error, setting, reason_for(directory.c_str(), strerror(error)).c_str());
  }
  return files;
}

RunLogs logs_of_run(Disk& disk, const Settings& settings, const PositionRecord& positions) {
  RunLogs logs{named_logs(disk, settings, positions), {}};
  for (const Dialect* d : kDialects)
    for (std::string& dropped : dropped_logs(settings, positions, *d, logs.named))
      if (!is_named(logs.dropped, dropped) && examinable(disk, dropped))
        logs.dropped.push_back(std::move(dropped));
  return logs;
}
