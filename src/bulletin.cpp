// The MECCA "Top Message Writers" bulletin: the first ten writers of the
// sorted table under a header with the board's name.
#include <cstring>
#include <string>

#include "penscore.h"
#include "presenters.h"

namespace {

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

std::string entry_line(int k) {
  const int i = k - 1;
  const std::string number = k == 10 ? "1o" : std::string{'o', char('0' + k)};
  std::string total = std::to_string(mi[i]);
  std::string name = mecca_literal(mw[i]);
  if (k == 1) return "            [lightgreen]o1.  " + name + " (" + total + " messages!)\n\r";
  const char* noun = mi[i] == 1 ? " message)\n\r" : " messages)\n\r";
  return "            [green]" + number + ".  [gray]" + name + " (" + total + noun;
}

}  // namespace

std::string mecca_text() {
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
  for (int k = 1; k <= 10; ++k) text += entry_line(k);
  text += cp437("            [lightmagenta]────────────────────────────────────────────────\n\r");
  text += "            [lightred]Penscores v.020a, by the developers of Penscore.\n\r\n\r";
  text += "                                   [lightmagenta enter gray] ";
  return text;
}

void create_mecca_file() {
  if (!disk().stage(mecca_name, mecca_text())) penscore_end(kCantWrite, mecca_name);
  // The data file staged by store_messages goes into place with the bulletin.
  if (const char* failed = disk().commit()) penscore_end(kCantWrite, failed);
}
