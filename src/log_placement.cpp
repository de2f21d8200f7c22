// Looking up what the placement decided, and the copytruncate stream as
// the reading carries it out.
#include "log_placement.h"

bool Placement::held_elsewhere(const PositionRecord& record, const std::string& path) const {
  const std::vector<LogPosition>& entries = record.entries();
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].path == path && !taker(i).empty() && taker(i) != path) return true;
  return false;
}

const LogFamily* Placement::family_of(std::string_view log) const {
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
  for (const auto& [path, first] : duplicates_)
    if (path == file) return &first;
  return nullptr;
}

// ---- The copytruncate stream -------------------------------------------------------

CopyStream::CopyStream(const LogFamily& family, const Placement& placement,
                       const PositionRecord& positions, const OpenVisit& own_visit)
    : family_(family), own_visit_(own_visit) {
  if (family.own_entry == kNoEntry) return;
  holder_ = placement.taker(family.own_entry);
  own_ = &positions.entries()[family.own_entry];
}

void CopyStream::pass_unread(const FamilyFile& member, LogPosition& left) {
  // The copy holding the log's position, with nothing new: the visit open
  // at its end goes on.
  if (member.path != family_.stream_from || member.path != holder_ ||
      member.kind != FamilyFile::kKnown)
    return;
  if (own_->resume_at == own_->examined_to) carried_ = own_visit_;
  left.visit = OpenVisit{};
}

void CopyStream::pass_read(const FamilyFile& member, const OpenVisit& visit,
                           LogPosition& position) {
  if (on_ && member.path == family_.stream_to) {
    on_ = false;  // renamed since: the visit stays in it
    carried_ = OpenVisit{};
  } else if (on_ && position.resume_at == position.examined_to) {
    carried_ = visit;
    position.visit = OpenVisit{};
  }
}
