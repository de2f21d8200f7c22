// The MECCA "Top Message Writers" bulletin: the first ten writers of the
// sorted table under a header with the board's name.
#include "bulletin.h"

#include <cstring>
#include <string>

#include "cp437.h"
#include "run_control.h"

// Callers choose their own names, and MECCA has tokens that run programs and
// write files; a doubled left bracket is MECCA's literal bracket.
std::string mecca_literal(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) {
    if (*p == '[') out += '[';
    out += *p;
  }
  return out;
}

namespace {

constexpr const char* kCreditLine =
    "            [lightred]Penscores v.020a, by the developers of Penscore.\n\r\n\r";

// Place `place` (1 to 10) of the list, numbered o1. to 1o.
std::string entry_line(const Writer& writer, int place) {
  const std::string number = place == 10 ? "1o" : std::string{'o', char('0' + place)};
  const std::string total = std::to_string(writer.total);
  const std::string name = mecca_literal(writer.name);
  if (place == 1) return "            [lightgreen]o1.  " + name + " (" + total + " messages!)\n\r";
  const char* noun = writer.total == 1 ? " message)\n\r" : " messages)\n\r";
  return "            [green]" + number + ".  [gray]" + name + " (" + total + noun;
}

}  // namespace

std::string bulletin_head(const char* system_name) {
  std::string text =
      cp437("[gray][cls]              [lightmagenta]┌─────────────────────┐ [lightcyan]");
  const size_t name_length = std::strlen(system_name);
  if (name_length < 22) text += std::string(22 - name_length, ' ');
  text += system_name;
  text += "\n\r";
  text += cp437(
      "            [lightmagenta]──┤[lightmagenta on gray] [black on gray]Top Message Writers "
      "[lightmagenta]├───────────────────────\n\r");
  text += cp437("              └─────────────────────┘\n\r");
  return text;
}

std::string bulletin_foot() {
  std::string text =
      cp437("            [lightmagenta]────────────────────────────────────────────────\n\r");
  text += kCreditLine;
  text += "                                   [lightmagenta enter gray] ";
  return text;
}

std::string mecca_text(const char* system_name, const WriterTable& writers) {
  std::string text = bulletin_head(system_name);
  for (int place = 1; place <= 10; ++place) text += entry_line(writers[place - 1], place);
  return text + bulletin_foot();
}

void create_mecca_file(Disk& disk, const Settings& settings, const WriterTable& writers) {
  if (DiskError e = disk.stage(settings.bulletin, mecca_text(settings.system_name, writers)))
    disk_failed(e, settings.bulletin);
}
