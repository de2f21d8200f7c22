// The reading stages: switched-off doors, the Max log that cannot be, and
// the reading lines each stage writes over the last.
#include "log_reading.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console.h"
#include "test_support.h"
#include "title_screen.h"

namespace {

class LogReadingTest : public LogStageTest {};

TEST_F(LogReadingTest, SwitchedOffDoors) {
  struct Case {
    const Dialect& dialect;
    const char* value;
    int status;
  };
  const Case cases[] = {
      {kBlueWaveDialect, "NONE", -1},
      {kBlueWaveDialect, "none", -1},
      {kBlueWaveDialect, "nOnE", -1},
      {kBlueWaveDialect, "NONEXYZ", -1},
      {kBlueWaveDialect, "NON", kCantOpenBwLog},
      {kSilverXpressDialect, "NONE", -1},
      {kSilverXpressDialect, "nOnE", -1},
      {kSilverXpressDialect, "NON", kCantOpenSxLog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    restart();
    strcpy(settings_.*c.dialect.log, c.value);
    const int status = read(c.dialect);
    EXPECT_EQ(status, c.status);
    if (status == -1) {
      EXPECT_EQ(presenter_.paused_ms, 3000);
      EXPECT_EQ(log(),
                " --- " + std::string(c.dialect.door) +
                    " Option Disabled in .Ctl file. ---\n\n ...NOT parsing it (obviously)...!\n");
    } else {
      EXPECT_EQ(row(5),
                "Can't open " +
                    std::string(&c.dialect == &kBlueWaveDialect ? "BlueWave" : "Silver Xpress") +
                    " log \"NON\" for reading!");
    }
  }
}

TEST_F(LogReadingTest, MaxLogCannotBeSwitchedOff) {
  strcpy(settings_.max_log, "NONE");
  EXPECT_EQ(read(kMaxDialect), kCantOpenMaxLog);
  EXPECT_EQ(row(5), "Can't open Max log \"NONE\" for reading!");
}

TEST_F(LogReadingTest, DoorLogsStartInAClearedWindow) {
  reset_window();
  cputs("\n\r Max output that must go");
  ASSERT_EQ(scan(kBlueWaveDialect, ""), -1);
  EXPECT_EQ(row(5), "");
  EXPECT_EQ(row(6), "      Reading \"logs\\the.log\"...");
  EXPECT_EQ(row(7), "");
}

TEST_F(LogReadingTest, MaxErasesTheDataFileLine) {
  reset_window();
  show_reading_line(" Reading \"D:\\BBS\\Penscore.Dat\"...");  // 19 + 14 characters
  disk_.put("max.log", "");
  strcpy(settings_.max_log, "max.log");
  ASSERT_EQ(read(kMaxDialect), -1);
  EXPECT_EQ(row(5), "      Reading \"max.log\"...");
}

}  // namespace
