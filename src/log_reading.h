// The reading stages: every file each log setting names, read in the order
// the placement gives, each on from where the last run left it.
#pragma once

#include "control_file.h"
#include "day_store.h"
#include "disk.h"
#include "log_placement.h"
#include "log_positions.h"
#include "writer_table.h"

// Each a stage: reads every file the dialect's setting names, each on from
// where `placement` put it, shows each caller and tallies the messages of
// each visit into `writers`, and into `days` under the date of each
// message's line; `positions` then holds where each file's reading stopped.
// The Max log's first reading line is written over the data file's.
void read_max_log(Disk& disk, const Settings& settings, const Placement& placement,
                  WriterTable& writers, DayCounts& days, PositionRecord& positions);
void read_bw_log(Disk& disk, const Settings& settings, const Placement& placement,
                 WriterTable& writers, DayCounts& days, PositionRecord& positions);
void read_sx_log(Disk& disk, const Settings& settings, const Placement& placement,
                 WriterTable& writers, DayCounts& days, PositionRecord& positions);
// For --mark-read: records every log's current end in `positions`, counting
// nothing and showing nothing; a visit open at the end goes on next time.
void mark_logs_read(Disk& disk, const Settings& settings, const Placement& placement,
                    PositionRecord& positions);
