// Which position of Penscore.Pos each log file of a run, and each of its
// generations, reads on from. A log is known by its bytes, not by its path
// or inode: a board moved, restored or with a path respelled reads on where
// it stopped, and a log rotated once or many times is found again in the
// generation that now holds its bytes, plain or gzip.
#pragma once

#include <string>
#include <vector>

#include "disk.h"
#include "log_positions.h"

// Claims, for each of `logs` (every log file of the run, in reading order)
// and each one's generations, the position whose bytes it holds: at most
// one position a file and one file a position.
// - A log claims the position of any log by its bytes: the same path first,
//   then the same device and inode at that path, then the byte order of the
//   paths. A device and inode found at another path claim nothing.
// - The newest generation claims its own position, or the log's; older
//   generations are searched only for a position of their log that no
//   newer file holds.
// - A position of fewer bytes than the fingerprints span goes to the oldest
//   generation new since the last run that the log does not hold from its
//   start, else to the log itself.
// Records each log's family (LogFamily) for the reading. A log that cannot
// be opened is left to its reading stage; a generation that is there but
// cannot be read, a directory that cannot be listed, and any failed read
// while the bytes are compared end the run with level 8. A generation's
// position that no file claims is dropped: that file is gone.
void match_logs(Disk& disk, const std::vector<std::string>& logs, PositionRecord& positions);
