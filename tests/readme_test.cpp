// The README's command lines, run as a sysop pastes them: every code block
// that runs penscore or penscore-nightly, on fresh copies of the boards it
// names, with the test's boards and MECCA compiler in their place.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

struct CodeBlock {
  std::string info;   // what follows the opening fence: sh, cron, ini or nothing
  std::string text;   // without the fence's indentation
  std::string where;  // the page and the line of the opening fence
};

// The code blocks of `pages` (paths from the source tree's top), in order.
std::vector<CodeBlock> code_blocks(const std::vector<std::string>& pages) {
  std::vector<CodeBlock> blocks;
  for (const std::string& page : pages) {
    std::istringstream in(read_file(std::string(PENSCORE_SOURCE_DIR) + "/" + page));
    std::string line;
    CodeBlock* open = nullptr;
    size_t indent = 0;
    for (int number = 1; std::getline(in, line); ++number) {
      const size_t first = line.find_first_not_of(' ');
      const bool fence = first != std::string::npos && line.compare(first, 3, "```") == 0;
      if (fence && !open) {
        blocks.push_back({line.substr(first + 3), "", page + ":" + std::to_string(number)});
        open = &blocks.back();
        indent = first;
      } else if (fence) {
        open = nullptr;
      } else if (open) {
        open->text += (line.size() > indent ? line.substr(indent) : "") + "\n";
      }
    }
  }
  return blocks;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The shell commands a block stands for: a crontab line without its times,
// a systemd unit's command run in its working directory with its output
// appended where the unit says, a shell block as it stands.
std::string script_of(const CodeBlock& block) {
  std::string script;
  if (block.info == "cron") {
    for (const std::string& line : lines_of(block.text)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string field;
      for (int i = 0; i < 5; ++i) words >> field;
      std::string command;
      std::getline(words, command);
      script += command + "\n";
    }
  } else if (block.info == "ini") {
    std::string directory = ".", command, out, err;
    for (const std::string& line : lines_of(block.text)) {
      if (line.starts_with("WorkingDirectory=")) directory = line.substr(17);
      if (line.starts_with("ExecStart=") && line.size() > 10) command = line.substr(10);
      if (line.starts_with("StandardOutput=append:")) out = line.substr(22);
      if (line.starts_with("StandardError=append:")) err = line.substr(21);
    }
    if (!out.empty()) command += " >> " + out;
    if (!err.empty()) command += err == out ? " 2>&1" : " 2>> " + err;
    if (!command.empty()) script = "cd " + directory + " && " + command + "\n";
  } else if (block.info == "sh") {
    script = block.text;
  }
  return script;
}

// The programs a script starts: the first word of each of its commands.
std::set<std::string> programs_of(const std::string& script) {
  std::set<std::string> programs;
  std::string command;
  auto take = [&] {
    std::istringstream words(command);
    std::string word;
    if (words >> word && word[0] != '#') programs.insert(fs::path(word).filename().string());
    command.clear();
  };
  for (size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (c == '#' && (command.empty() || command.back() == ' ')) {  // a comment to the line end
      while (i + 1 < script.size() && script[i + 1] != '\n') ++i;
    } else if (c == '\n' || c == ';' || c == '|' || c == '&') {
      take();
    } else {
      command += c;
    }
  }
  take();
  return programs;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// Whether `line` of a run's output is what the README quotes as `quoted`:
// the same text, but a job log's header may carry any date and time.
bool shows(const std::string& quoted, const std::string& line) {
  const std::string header = "penscore-nightly: 0000-00-00 00:00:00";
  if (!quoted.starts_with("penscore-nightly: 2") || quoted.size() != line.size())
    return quoted == line;
  for (size_t i = 0; i < line.size(); ++i) {
    const bool digit = i < header.size() && header[i] == '0';
    if (digit ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != quoted[i])
      return false;
  }
  return true;
}

// Whether `output` holds what the README quotes of it: each run of quoted
// lines together and the runs in order, "..." standing for any lines
// between them; blank lines aside.
bool holds_quote(const std::string& output, const std::string& quote) {
  std::vector<std::string> lines;
  for (const std::string& line : lines_of(output))
    if (!line.empty()) lines.push_back(line);
  std::vector<std::vector<std::string>> runs(1);
  for (const std::string& line : lines_of(quote)) {
    if (line == "...")
      runs.emplace_back();
    else if (!line.empty())
      runs.back().push_back(line);
  }
  size_t at = 0;
  for (const std::vector<std::string>& run : runs) {
    auto here = [&](size_t start) {
      for (size_t i = 0; i < run.size(); ++i)
        if (start + i >= lines.size() || !shows(run[i], lines[start + i])) return false;
      return true;
    };
    while (at < lines.size() && !here(at)) ++at;
    if (!run.empty() && at == lines.size()) return false;
    at += run.size();
  }
  return true;
}

// The README's control file that holds `marker`.
std::string control_file_with(const std::vector<CodeBlock>& blocks, const std::string& marker) {
  for (const CodeBlock& block : blocks)
    if (block.info.empty() && block.text.starts_with("Sysop") &&
        block.text.find(marker) != std::string::npos)
      return block.text;
  ADD_FAILURE() << "the README shows no control file with " << marker;
  return "";
}

std::string max_visit(const std::string& writer, int messages, int minute) {
  const std::string at = " 16 Dec 21:" + std::to_string(10 + minute) + ":00 MAX  ";
  std::string text = "+" + at + writer + " calling\n";
  for (int i = 0; i < messages; ++i) text += "#" + at + "Msg to All, area 2, #1\n";
  return text + ":" + at + "End, v3.03 (0)\n";
}

// A compiler that notes what it was asked to compile.
void add_mecca(const std::string& board) {
  write_file(board + "/bin/mecca", "#!/bin/sh\necho \"$@\" >> compiled.txt\n");
  fs::permissions(board + "/bin/mecca", fs::perms::owner_all);
}

// The Linux port's board of the README: two node logs, the telnet front
// end's log beside them, and the README's control file.
void make_linux_board(const std::string& board, const std::string& control) {
  write_file(board + "/Penscore.Ctl", control);
  write_file(board + "/log/max01.log", max_visit("Ann Lee", 2, 1) + max_visit("Dave Miller", 4, 2) +
                                           max_visit("Bob Roe", 1, 3));
  write_file(board + "/log/max02.log", max_visit("Cy Dee", 1, 4));
  write_file(board + "/log/maxtel.log", "telnet front end started\n");
  fs::create_directories(board + "/display/screens");
  fs::create_directories(board + "/stats");
  add_mecca(board);
}

// A board from DOS: the sample board with the README's control file.
void make_dos_board(const std::string& board, const std::string& control) {
  copy_sample_board(board);
  write_file(board + "/Penscore.Ctl", control);
  fs::create_directories(board + "/misc");
  add_mecca(board);
}

TEST(Readme, EveryPenscoreCommandLineRunsOnTheBoardItNames) {
  // The README's commands, and what it and the nightly job's page quote of them.
  const std::vector<CodeBlock> blocks = code_blocks({"README.md", "docs/nightly-job.md"});
  const std::string linux_control = control_file_with(blocks, "log/max??.log");
  const std::string dos_control = control_file_with(blocks, "logs\\Max.Log");
  TempDir bin;
  fs::create_symlink(PENSCORE_BINARY, bin / "penscore");
  fs::create_symlink(std::string(PENSCORE_SOURCE_DIR) + "/packaging/penscore-nightly",
                     bin / "penscore-nightly");
  const Env env = {{"PATH", bin.path() + ":/usr/bin:/bin"}};
  std::set<std::string> seen;        // what the README's runs did, over all blocks
  std::string first_night, job_log;  // the Linux port's, as the runs left them
  for (const CodeBlock& block : blocks) {
    std::string script = script_of(block);
    const std::set<std::string> programs = programs_of(script);
    if (!programs.count("penscore") && !programs.count("penscore-nightly")) continue;
    SCOPED_TRACE(block.where + "\n" + script);
    TempDir boards;
    const std::string linux_board = boards / "max", dos_board = boards / "bbs";
    make_linux_board(linux_board, linux_control);
    make_dos_board(dos_board, dos_control);
    const bool on_linux = script.find("/var/max") != std::string::npos;
    const bool on_dos = script.find("/bbs") != std::string::npos;
    ASSERT_NE(on_linux, on_dos) << "a command line names one board";
    replace_all(script, "/usr/local/bin/penscore-nightly", "penscore-nightly");
    replace_all(script, "/usr/bin/penscore-nightly", "penscore-nightly");
    replace_all(script, "/var/max", linux_board);
    replace_all(script, "/bbs", dos_board);
    // As a sysop runs them: on the machine's clock, so that only what holds
    // on any date is checked.
    Launch shell;
    shell.program = "/bin/sh";
    shell.real_clock = true;
    const Result r = run_penscore(boards.path(), {"-c", "exec 2>&1\n" + script}, env, shell);
    EXPECT_TRUE(r.status == 0 || r.status == 100) << "status " << r.status << "\n" << r.out;
    for (const std::string& line : lines_of(r.out)) {
      if (line.starts_with("level ")) {
        EXPECT_EQ(line, "level 100") << r.out;
      }
    }

    const std::string board = on_linux ? linux_board : dos_board;
    const std::string bulletin =
        board + (on_linux ? "/display/screens/topten.mec" : "/misc/TopTen.Mec");
    if (script.find("--mark-read") != std::string::npos) {
      EXPECT_TRUE(fs::exists(board + "/stats/Penscore.Pos"));
      EXPECT_FALSE(fs::exists(board + "/stats/Penscore.Dat"));
      seen.insert("mark-read");
      continue;
    }
    // A counted night: the top writer leads the bulletin, the sysop is left out.
    ASSERT_TRUE(fs::exists(bulletin)) << r.out;
    const std::string text = read_file(bulletin);
    EXPECT_NE(text.find(on_linux ? "Ann Lee (2 messages!)" : "John Doe (45 messages!)"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Dave Miller ("), std::string::npos);
    seen.insert(on_linux ? "linux" : "dos");
    if (on_linux && script.find("> first.txt") != std::string::npos) {
      first_night = read_file(board + "/first.txt");
      EXPECT_EQ(first_night.find('\\'), std::string::npos) << "every path with /\n" << first_night;
    }
    if (programs.count("penscore-nightly")) {
      // A second night: the job log keeps both, each between its header and its level.
      const Result again = run_penscore(boards.path(), {"-c", "exec 2>&1\n" + script}, env, shell);
      EXPECT_EQ(again.status, 100) << again.out;
      const std::string compiled = "display/screens/topten.mec\ndisplay/screens/month.mec\n";
      EXPECT_EQ(read_file(board + "/compiled.txt"), compiled + compiled);
      const size_t to = script.find(">> ");
      ASSERT_NE(to, std::string::npos) << "the job's log is appended";
      std::istringstream words(script.substr(to + 3));
      std::string log_path;
      words >> log_path;
      if (!log_path.starts_with("/")) log_path = board + "/" + log_path;
      const std::string log = read_file(log_path);
      std::string nights;
      for (const std::string& line : lines_of(log)) {
        if (shows("penscore-nightly: 2026-12-17 04:30:00 Penscore.Ctl", line)) nights += "H";
        // The program beside the job, whatever PATH holds.
        if (line.starts_with("penscore-nightly: running " + bin / "penscore" + " (penscore "))
          nights += "R";
        if (line ==
            "penscore-nightly: level 100: compiled display/screens/topten.mec "
            "display/screens/month.mec")
          nights += "C";
        if (line.starts_with("penscore-nightly: ")) nights += ".";
      }
      EXPECT_EQ(nights, "H.R.C.H.R.C.") << log;
      if (block.info == "cron") job_log = log;
      seen.insert("nightly " + block.info);
    }
  }
  for (const CodeBlock& block : blocks) {
    if (block.info != "text") continue;
    SCOPED_TRACE(block.where);
    const bool of_job = block.text.starts_with("penscore-nightly: ");
    EXPECT_TRUE(holds_quote(of_job ? job_log : first_night, block.text))
        << "the run shows\n"
        << (of_job ? job_log : first_night);
    seen.insert(of_job ? "quoted job log" : "quoted first night");
  }
  EXPECT_EQ(seen, (std::set<std::string>{"dos", "linux", "mark-read", "nightly cron", "nightly ini",
                                         "quoted first night", "quoted job log"}));
}

// A new sysop reads it in ten minutes; the detail is on the pages it links.
TEST(Readme, StaysShortAndNarrow) {
  const std::vector<std::string> lines =
      lines_of(read_file(std::string(PENSCORE_SOURCE_DIR) + "/README.md"));
  EXPECT_LE(lines.size(), 300u);
  bool in_code = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t first = lines[i].find_first_not_of(' ');
    if (first != std::string::npos && lines[i].compare(first, 3, "```") == 0) in_code = !in_code;
    // Code points, not bytes: a box character or a dash is one column.
    size_t columns = 0;
    for (const char c : lines[i]) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_TRUE(in_code || columns <= 80) << "README.md:" << i + 1 << " is " << columns << " wide";
  }
}

TEST(Readme, EveryLinkOfTheReadmeAndItsPagesLeadsToAFile) {
  const fs::path source = PENSCORE_SOURCE_DIR;
  std::vector<fs::path> pages = {source / "README.md"};
  for (const auto& entry : fs::directory_iterator(source / "docs"))
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  int links = 0;
  for (const fs::path& page : pages) {
    const std::string text = read_file(page.string());
    for (size_t at = 0; (at = text.find("](", at)) != std::string::npos; ++at) {
      const size_t end = text.find(')', at);
      ASSERT_NE(end, std::string::npos) << page;
      std::string target = text.substr(at + 2, end - at - 2);
      if (target.starts_with("http")) continue;
      target = target.substr(0, target.find('#'));
      EXPECT_TRUE(fs::exists(page.parent_path() / target)) << page << " links to " << target;
      ++links;
    }
  }
  EXPECT_GE(links, 8) << "the README links to its reference pages";
}

// A node of the board as the stanza's kind of BBS writes its log: the Linux
// port opens it once, in append mode, and keeps it open; the other BBS opens
// it afresh for each call.
class Node {
 public:
  Node(std::string path, bool keeps_open) : path_(std::move(path)), keeps_open_(keeps_open) {}
  ~Node() {
    if (fd_ >= 0) close(fd_);
  }
  void write(const std::string& text) {
    if (fd_ < 0) fd_ = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd_, 0) << path_;
    ASSERT_EQ(::write(fd_, text.data(), text.size()), ssize_t(text.size()));
    if (!keeps_open_) {
      close(fd_);
      fd_ = -1;
    }
  }

 private:
  std::string path_;
  bool keeps_open_;
  int fd_ = -1;
};

// The totals that a board's Penscore.Dat holds.
std::map<std::string, int> stored_totals(const std::string& board) {
  std::map<std::string, int> totals;
  for (std::string line : lines_of(read_file(board + "/stats/Penscore.Dat"))) {
    if (line.ends_with('\r')) line.pop_back();
    const size_t blank = line.rfind(' ');
    if (line.starts_with("-") || blank == std::string::npos) continue;
    totals[line.substr(0, blank)] = std::stoi(line.substr(blank + 1));
  }
  return totals;
}

// Both stanzas through the real logrotate, with nodes that write before and
// after each rotation: every line written outside logrotate's own moment
// between its copy and its truncate is counted once.
TEST(Readme, EachLogrotateStanzaLosesNoLineItsNodesWrite) {
  const std::string logrotate = "/usr/sbin/logrotate";
  ASSERT_TRUE(fs::exists(logrotate)) << "tools/install-deps test installs logrotate";
  // The README's control file, the stanzas of the logs' page.
  const std::vector<CodeBlock> blocks = code_blocks({"README.md", "docs/logs.md"});
  const std::string control = control_file_with(blocks, "log/max??.log");
  const std::string owner = getpwuid(geteuid())->pw_name, group = getgrgid(getegid())->gr_name;
  std::set<std::string> kinds;
  for (const CodeBlock& block : blocks) {
    if (!block.info.empty() || !block.text.starts_with("/var/max/log/max??.log {")) continue;
    const bool copytruncate = block.text.find("copytruncate") != std::string::npos;
    kinds.insert(copytruncate ? "copytruncate" : "rename");
    SCOPED_TRACE(block.where);
    TempDir board;
    make_linux_board(board.path(), control);
    std::string stanza = block.text;
    replace_all(stanza, "/var/max", board.path());
    replace_all(stanza, " bbs bbs", " " + owner + " " + group);
    write_file(board / "logrotate.conf", stanza);
    auto rotate = [&] {
      const std::string command = shell_assignments(on_date(kSuiteDate)) + logrotate + " -f -s '" +
                                  board / "logrotate.state" + "' '" + board / "logrotate.conf" +
                                  "' 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    auto count = [&] {
      const Result r = run_penscore(board.path(), {"Penscore.Ctl"});
      ASSERT_EQ(r.status, 100) << r.out;
    };
    // What make_linux_board's logs hold, Dave Miller excluded.
    std::map<std::string, int> written = {{"Ann Lee", 2}, {"Bob Roe", 1}, {"Cy Dee", 1}};
    Node one(board / "log/max01.log", copytruncate), two(board / "log/max02.log", copytruncate);
    count();  // the first night, before any rotation: older generations are no one's
    for (int night = 0; night < 4; ++night) {
      const std::string at = " 16 Dec 2" + std::to_string(night) + ":00:00 MAX  ";
      one.write(max_visit("Eve Ray", night + 1, night));
      two.write(max_visit("Gus Orr", 1, night));
      written["Eve Ray"] += night + 1;
      written["Gus Orr"] += 1;
      // A node that keeps its log open may be mid-visit when logrotate comes.
      if (copytruncate) {
        one.write("+" + at + "Hal Fox calling\n#" + at + "Msg to All, area 2, #1\n");
        written["Hal Fox"] += 1;
      }
      rotate();
      if (copytruncate) {
        one.write("#" + at + "Msg to All, area 2, #1\n:" + at + "End, v3.03 (0)\n");
        written["Hal Fox"] += 1;
      }
      two.write(max_visit("Ivy Kay", 2, night));
      written["Ivy Kay"] += 2;
      if (night != 1) count();  // a night missed: two rotations before the next run
    }
    count();
    EXPECT_EQ(stored_totals(board.path()), written);
    EXPECT_TRUE(fs::exists(board / "log/max01.log.2.gz")) << "rotated and compressed";
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"copytruncate", "rename"}));
}

}  // namespace
