#include "test_support.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

bool MemoryDisk::open_read(DosFile& file, const char* path) {
  auto it = files.find(posix_path(path));
  if (it == files.end()) return false;
  dos_open_memory(file, it->second);
  return true;
}

bool MemoryDisk::stage(const char* path, std::string_view text) {
  if (refuse_writes) return false;
  staged.push_back({posix_path(path), dos_line_ends(text)});
  return true;
}

const char* MemoryDisk::commit() {
  for (auto& [path, text] : staged) files[path] = text;
  staged.clear();
  return nullptr;
}

namespace {
void throw_exit(int status) {
  throw PenscoreExit{status};
}
}  // namespace

void StageTest::SetUp() {
  reset_run_state();
  console_use(&presenter_);
  use_disk(&disk_);
  set_exit_hook(throw_exit);
}

void StageTest::TearDown() {
  reset_run_state();
  console_use(nullptr);
  use_disk(nullptr);
  set_exit_hook(nullptr);
}

int StageTest::run(const std::function<void()>& stage) {
  try {
    stage();
  } catch (const PenscoreExit& e) {
    return e.status;
  }
  return -1;
}

std::string StageTest::log() {
  presenter_.finish();
  return presenter_.text();
}

std::string StageTest::row(int r) {
  std::string text = screen_row_text(console_screen(), r);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

void write_file(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "penscore-test-XXXXXX").string();
  path_ = mkdtemp(tmpl.data());
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}
