// Writes a synthetic board for the benchmarks: a control file and a log of
// each dialect, VISITS visits in all among 200 writers, with message lines,
// end lines, near misses and now and then a visit that lost its end line.
//
//   generate_board VISITS DIR
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

const char* const kFirst[] = {"John", "Jane", "Ann", "Bob", "Cy",   "Dave", "Eve",
                              "Fay",  "Gus",  "Hal", "Ivy", "Jo",   "Kay",  "Lou",
                              "Max",  "Ned",  "Oli", "Pat", "Quin", "Rose"};
const char* const kLast[] = {"Doe",   "Roe",   "Lee",      "Smith", "O'Neil",
                             "Young", "Brown", "Mc.Grath", "Hill",  "Stone-Ward"};

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

struct Log {
  FILE* f;
  void line(const std::string& s) {
    std::fputs(s.c_str(), f);
    std::fputs("\r\n", f);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: generate_board VISITS DIR\n");
    return 2;
  }
  const long visits = std::atol(argv[1]);
  const std::string dir = argv[2];
  std::mt19937 random(12345);
  auto chance = [&](int percent) { return int(random() % 100) < percent; };

  FILE* ctl = std::fopen((dir + "/Penscore.Ctl").c_str(), "w");
  if (!ctl) return 1;
  std::fputs(
      "Sysop Bench Mark\nSystem Benchmark BBS\nPenscores stats\nMaxLog Max.Log\n"
      "BwLog BlueWave.Log\nSxLog SXpress.Log\nMeccaFile TopTen.Mec\nExclude Dave Doe\n",
      ctl);
  std::fclose(ctl);

  Log max{std::fopen((dir + "/Max.Log").c_str(), "w")};
  Log bw{std::fopen((dir + "/BlueWave.Log").c_str(), "w")};
  Log sx{std::fopen((dir + "/SXpress.Log").c_str(), "w")};
  if (!max.f || !bw.f || !sx.f) return 1;

  for (long v = 0; v < visits; ++v) {
    const std::string first = kFirst[random() % 20], last = kLast[random() % 10];
    const int messages = int(random() % 4);
    const bool ends = !chance(2);
    switch (random() % 4) {
      case 0:
      case 1:  // half the visits are on the Max log
        if (chance(10))
          max.line("+ 16 Dec 21:04:11 MAX  " + first + " " + last + " calling (U#12)");
        max.line("+ 16 Dec 21:04:11 MAX  " + first + " " + last + " calling (U#=7)");
        for (int m = 0; m < messages; ++m)
          max.line(m % 2 ? "  16 Dec 21:05:30 MAX  MsgFr Bob Roe, netmail"
                         : "  16 Dec 21:05:00 MAX  Msg to All, area 1");
        max.line("  16 Dec 21:06:00 MAX  Read 12 messages in area 3");
        if (ends) max.line(": 16 Dec 21:10:00 MAX  End, " + first);
        break;
      case 2:
        bw.line("= 17 Jan 22:00:00 BWAX " + first + " " + last + " entered BlueWave");
        for (int m = 0; m < messages; ++m) bw.line("  17 Jan 22:01:00 BWAX NEW message to All");
        if (ends) bw.line("  17 Jan 22:02:00 BWAX " + first + " " + last + " leaving BlueWave");
        break;
      default:
        sx.line("+ 18 Feb 23:00:00 SXPRESS ON " + upper(first) + " " + upper(last) + " @ node 1");
        for (int m = 0; m < messages; ++m) sx.line("  18 Feb 23:01:00 SXP  NEW MSG to ALL");
        if (ends) sx.line("  18 Feb 23:03:00 SXP  END of session");
    }
  }
  for (FILE* f : {max.f, bw.f, sx.f}) std::fclose(f);
  return 0;
}
