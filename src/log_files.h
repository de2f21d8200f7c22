// Finding a log's files: the files a log setting names (a path or a
// pattern), the switched-off doors, the logs a setting named at an earlier
// run and no longer names, every log file of a run, and the generations that
// logrotate leaves beside each log, in the order they were written, plain or
// compressed.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "control_file.h"
#include "disk.h"
#include "dos_file.h"
#include "log_dialects.h"
#include "log_positions.h"

// A name with `*`, `?` or `[` is a pattern.
bool is_pattern(std::string_view name);
// As a shell matches a name: `*` any run of characters, `?` one, `[...]` one
// of a set; no escapes, no special dots, case as written; a `[` without its
// `]` stands for itself.
bool matches_pattern(std::string_view pattern, std::string_view name);

// A file that logrotate made of a log: "<log>.<n>" (n from 0 up, older as n
// grows) or "<log>-<date>" (dateext: digits, with "-", "_" or "." between
// them; older as the date sorts first), each plain or compressed. With
// logrotate's `extension`, the log's own extension stays last:
// "max.1.log", "max-20261218.log".
struct Generation {
  enum Packing : uint8_t { kPlain, kGzip, kOtherPacking };
  std::string path;  // as shown: the log's directory part and the name
  bool dated = false;
  uint64_t number = 0;   // n, for a numbered generation
  std::string digits;    // the date's digits, for a dated one
  std::string unpacked;  // the name without its packing suffix
  Packing packing = kPlain;
  // Compressed, beside its plain file: being compressed, or the
  // compression failed. Its damaged data is no failure.
  bool plain_twin = false;
  bool readable() const { return packing != kOtherPacking; }
};

// Whether `name` is a generation of the log named `log` (both without a
// directory); fills `generation` (but its path) when it is. Only plain and
// gzip generations are readable; bzip2, xz and zstd ones are named only.
bool generation_name(std::string_view name, std::string_view log, Generation& generation);
bool is_generation(std::string_view name, std::string_view log);
// `path`'s last component, after its last slash or backslash.
std::string_view last_component(std::string_view path);
// `path` without its last component: "logs\" for "logs\max.log", "" for a bare name.
std::string_view directory_part(std::string_view path);
// The directory that holds `path`, as it is listed and named in a message:
// "logs" for "logs\max.log", "/" for "/max.log", "." for a bare name.
std::string containing_directory(std::string_view path);

// Every generation of the log at `log` (a path as shown), beside it and in
// each of `old_dirs` (where logrotate's `olddir` moves them; one that is not
// there holds none), in the order their names give: the numbered ones,
// oldest first, then the dated ones; a generation there both plain and
// compressed has its plain file first. 0, or the system's error number when
// a directory cannot be listed, with the directory in `failed`.
int log_generations(Disk& disk, const std::string& log, const std::vector<std::string>& old_dirs,
                    std::vector<Generation>& generations, std::string* failed = nullptr);
// `name` in directory `dir` as a setting has it: joined with the
// directory's own separator (a backslash in a DOS-style one).
std::string path_in(std::string_view dir, std::string_view name);
// Whether `a` comes before `b` in that order.
bool named_older(const Generation& a, const Generation& b);
// Whether a directory listing failed because the directory is not there
// (or a component of its path is no directory): then the log is missing.
inline bool no_such_directory(int error) {
  return error == ENOENT || error == ENOTDIR;
}

// The log files a setting names: its one path, or, when its last path
// component is a pattern, every regular file whose name matches, in byte
// order of the names, each shown as the setting's directory part and the
// name; a generation of a match, or of a log in `record_paths`, is left out.
// A path of `record_paths` that the pattern matches and that is not there
// now comes too when `wanted` says so (right after a rotation). 0, or the
// system's error number when the directory cannot be listed.
int log_files(Disk& disk, const char* setting, const std::vector<std::string>& record_paths,
              const std::function<bool(const std::string&)>& wanted,
              std::vector<std::string>& files);

// "NONE" (any case, and anything that starts with those four letters): a
// door's log switched off.
bool switched_off(const char* value);
// The setting that dialect `d`'s log is named by.
LogSetting setting_of(const Dialect& d);
// The log files a setting names (see log_files): a name that `positions`
// lists for a pattern and that is missing now comes too when `wanted` says
// so. A directory that cannot be listed ends the run with `open_error`.
std::vector<std::string> files_of_setting(Disk& disk, const char* setting,
                                          const PositionRecord& positions, int16_t open_error,
                                          const std::function<bool(const std::string&)>& wanted);
// Every name, for files_of_setting.
inline bool every_listed(const std::string&) {
  return true;
}
// The logs that `d`'s setting named at an earlier run and no longer names
// (`named` being the logs named now), not yet read on since, in the
// record's order: each is read on once, to its end.
std::vector<std::string> dropped_logs(const Settings& settings, const PositionRecord& positions,
                                      const Dialect& d, const std::vector<std::string>& named);
// Whether `path` is one of `named`.
bool is_named(const std::vector<std::string>& named, const std::string& path);
// Every log file the run may read, each listed once a run.
struct RunLogs {
  // In reading order: each setting's files and the names `positions` lists
  // for a pattern, the doors switched off left out.
  std::vector<std::string> named;
  // The logs the settings no longer name that can be examined.
  std::vector<std::string> dropped;
};
RunLogs logs_of_run(Disk& disk, const Settings& settings, const PositionRecord& positions);
