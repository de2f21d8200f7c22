// Every input kept in fuzz/corpus, seeds and inputs that once crashed alike,
// run through the stage its target drives, under the sanitizers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

class FuzzCorpusTest : public StageTest {};

TEST_F(FuzzCorpusTest, EveryKeptInputRunsCleanly) {
  const std::map<std::string, std::function<void()>> stages = {
      {"control_file", check_ctrl_file},
      {"data_file", [] { read_data_file(); }},
      {"max_log", [] { read_max_log(19); }},
      {"bw_log", read_bw_log},
      {"sx_log", read_sx_log},
  };
  int inputs = 0;
  for (const auto& [target, stage] : stages) {
    const fs::path dir = fs::path(PENSCORE_SOURCE_DIR) / "fuzz/corpus" / target;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    for (const auto& entry : fs::directory_iterator(dir)) {
      SCOPED_TRACE(entry.path().string());
      restart();
      const std::string text = read_file(entry.path().string());
      for (const char* path : {"fuzz.ctl", "stats\\Penscore.Dat", "max.log", "bw.log", "sx.log"})
        disk_.put(path, text);
      strcpy(ctrl_filename, "fuzz.ctl");
      strcpy(penscore_name, "stats");
      strcpy(log_name, "max.log");
      strcpy(bwlog_name, "bw.log");
      strcpy(sxlog_name, "sx.log");
      strcpy(exclude1, "Ann Lee");
      int status = run(stage);
      EXPECT_TRUE(status == -1 || status == kCantOpenCtl ||
                  (status >= kNoSysop && status <= kNoSxLog))
          << status;
      for (int i = 0; i < kMaxWriters; ++i) {
        ASSERT_LT(std::strlen(mw[i]), size_t(kNameSize));
        ASSERT_GE(mi[i], 0);
      }
      ++inputs;
    }
  }
  EXPECT_GE(inputs, 5);
}

}  // namespace
