// The MECCA "Top Message Writers" bulletin.
#pragma once

#include <string>

// Stages the bulletin at mecca_name, to be put in place by the commit.
void create_mecca_file();
// The bulletin's whole text, "\n\r" line ends as in memory.
std::string mecca_text();
