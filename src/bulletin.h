// The MECCA "Top Message Writers" bulletin.
#pragma once

#include <string>

#include "control_file.h"
#include "disk.h"
#include "writer_table.h"

// Stages the bulletin at the settings' MeccaFile path, to be put in place by
// the commit.
void create_mecca_file(Disk& disk, const Settings& settings, const WriterTable& writers);
// The bulletin's whole text, "\n\r" line ends as in memory.
std::string mecca_text(const char* system_name, const WriterTable& writers);
