// Which position of Penscore.Pos each log file of a run reads on from. A log
// is known by its bytes, not by its path or inode: a board moved, restored
// or with a path respelled reads on where it stopped, and a log rotated by
// rename is found again in its "<log>.1".
#pragma once

#include <string>
#include <vector>

#include "disk.h"
#include "log_positions.h"

// Claims for each of `logs` (every log file of the run, in reading order)
// and for each one's "<log>.1" the position whose bytes it holds, at most one
// position a file and one file a position. Among several matches the same
// path wins, then the same device and inode, then the byte order of the
// paths; for a position that covers fewer bytes than its fingerprints span,
// the device and inode come first, since bytes cannot tell such files apart.
// A log that cannot be opened is left to its reading stage; a "<log>.1" that
// is there but cannot be read, and any failed read while the bytes are
// compared, end the run with level 8. The position of a "<log>.1" that no
// file claims is dropped: that copy has moved on.
void match_logs(Disk& disk, const std::vector<std::string>& logs, PositionRecord& positions);
