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
// Its first three lines (the box with the board's name and "Top Message
// Writers") and its last four (the rule, the credit, an empty line and the
// closing line), which the period bulletins share.
std::string bulletin_head(const char* system_name);
std::string bulletin_foot();
// `name` as MECCA shows it literally: each left bracket doubled.
std::string mecca_literal(const char* name);
