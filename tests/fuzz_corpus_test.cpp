// Every input kept in fuzz/corpus, seeds and inputs that once crashed alike,
// run through its fuzz target, checks and all, under the sanitizers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../fuzz/fuzz_targets.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(FuzzCorpusTest, EveryKeptInputPassesItsTarget) {
  const struct {
    const char* corpus;
    bool (*target)(const uint8_t*, size_t);
  } targets[] = {
      {"control_file", fuzz_control_file},
      {"data_file", fuzz_data_file},
      {"max_log", fuzz_max_log},
      {"bw_log", fuzz_bw_log},
      {"sx_log", fuzz_sx_log},
      {"whole_run", fuzz_whole_run},
  };
  for (const auto& [corpus, target] : targets) {
    const fs::path dir = fs::path(PENSCORE_SOURCE_DIR) / "fuzz/corpus" / corpus;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    int inputs = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string text = read_file(entry.path().string());
      EXPECT_TRUE(target(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
          << entry.path();
      ++inputs;
    }
    EXPECT_GT(inputs, 0) << corpus;
  }
}

}  // namespace
