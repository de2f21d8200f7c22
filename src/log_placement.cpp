// Looking up what the placement decided.
#include "log_placement.h"

bool Placement::held_by_another_file(const PositionRecord& record, const std::string& path) const {
  const std::vector<LogPosition>& entries = record.entries();
  // A path can have several positions, so one that no file holds, or that the file at `path`
  // itself holds, does not end the search. The index must mean the same entry here as it did in
  // take().
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].path == path && !taker(i).empty() && taker(i) != path) return true;
  return false;
}

const LogFamily* Placement::family_of(std::string_view log) const {
  // The pointer returned leads into families_, so a later add_family may leave it dangling.
  for (const LogFamily& family : families_)
    if (family.log == log) return &family;
  return nullptr;
}

int Placement::unexamined(std::string_view file) const {
  for (const auto& [path, error] : unexamined_)
    if (path == file) return error;
  return 0;
}

const std::string* Placement::duplicate_of(std::string_view file) const {
  // Compares the later name only: asked about `first` itself, this gives nullptr unless that was
  // noted too.
  for (const auto& [path, first] : duplicates_)
    if (path == file) return &first;
  return nullptr;
}
