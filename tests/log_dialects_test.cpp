// Taking caller lines apart in each dialect, the case of names, and marks.
#include "log_dialects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.h"

namespace {

TEST(LogDialects, CallerLinesNamesAndConfirmation) {
  struct Case {
    const char* what;
    std::string line;
    // Where this is false, the two names below are placeholders that the loop skips.
    bool caller;
    const char* name;
    const char* surname;
  };
  // In the line form written out here, 23 characters stand before the names and 13 confirm them,
  // so names of 30 + 1 + 11 end at character 78 and one letter more passes it. The names of 40 + 1
  // + 1 are no longer than that: the length of the first name alone refuses them.
  const Case cases[] = {
      {"apostrophe, hyphen, full stop belong to a name", max::caller("O'Neil Smith-Jones.Jr"), true,
       "O'Neil", "Smith-Jones.Jr"},
      {"a digit ends the first name and is skipped",
       "+ 16 Dec 21:04:11 MAX  John2Doe calling (U#=", true, "John", "Doe"},
      {"a byte from 0x80 up ends a word", "+ 16 Dec 21:04:11 MAX  J\x81n Doe calling (U#=", false,
       "", ""},
      {"empty first name", "+ 16 Dec 21:04:11 MAX   Doe calling (U#=", true, "", "Doe"},
      {"first name to the line end", "+ 16 Dec 21:04:11 MAX  John", false, "", ""},
      {"X missing", "+ 16 Dec 21:04:11 MAY  John Doe calling (U#=", false, "", ""},
      {"confirmation beyond 78 characters",
       max::caller(std::string(30, 'a') + " " + std::string(12, 'b')), false, "", ""},
      {"longest confirmable names", max::caller(std::string(30, 'a') + " " + std::string(11, 'b')),
       true, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbb"},
      {"a first name of 40 characters is no caller", max::caller(std::string(40, 'a') + " b"),
       false, "", ""},
      {"a first name of 39 characters is", max::caller(std::string(39, 'a') + " b"), true,
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "b"},
      {"Max 3.x: the words after the first are shown as one",
       "+ 16 Dec 19:12:33 MAX  New System Operator calling\n", true, "New", "System Operator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Caller caller;
    // Cut before parsing, so that text past kLogReadSize cannot confirm a caller.
    std::string line = c.line.substr(0, kLogReadSize);
    ASSERT_EQ(parse_caller_line(kMaxDialect, line.data(), int(line.size()), caller), c.caller);
    if (!c.caller) continue;
    EXPECT_EQ(caller.first_name(), c.name);
    EXPECT_EQ(caller.surname(), c.surname);
    EXPECT_EQ(std::string(caller.fullname), std::string(c.name) + " " + c.surname);
    // Each accepted line, those from max::caller included, must be dated 16 Dec.
    EXPECT_STREQ(caller.date, "Dec.16");
  }
}

TEST(LogDialects, CallerLineWriterNamesFitTheTable) {
  // BlueWave can confirm 49 characters of names, a writer name of 50.
  Caller caller;
  // Names of 24 + 1 + 25 make 50 characters, refused after the cut at 78; one letter fewer below
  // makes 49 and passes.
  std::string line = bw::caller(std::string(24, 'a') + " " + std::string(25, 'b')).substr(0, 78);
  EXPECT_FALSE(parse_caller_line(kBlueWaveDialect, line.data(), int(line.size()), caller));
  line = bw::caller(std::string(24, 'a') + " " + std::string(24, 'b')).substr(0, 78);
  ASSERT_TRUE(parse_caller_line(kBlueWaveDialect, line.data(), int(line.size()), caller));
  EXPECT_EQ(std::string(caller.fullname).size(), 49u);
}

// The first character stays as it is, and lowering runs from the second up to the next mark. A
// mark in second place does not stop it: X'YZ gives X'yz, but XY'ZW gives Xy'ZW.
TEST(LogDialects, CaseConversionOfWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"JOHN", "John"},
      {"ABC-DEF", "Abc-DEF"},
      {"X'YZ", "X'yz"},
      {"XY'ZW", "Xy'ZW"},
      {"A", "A"},
      {"", ""},
      {"jOHN", "john"},
      {"MCDONALD", "Mcdonald"},
      {"O'BRIEN", "O'brien"},
      {"AB.CD", "Ab.CD"},
      {"Mary", "Mary"},
  };
  for (const auto& [in, out] : cases) {
    std::string word = in;
    convert_name_case(word.data(), int(word.size()));
    EXPECT_EQ(word, out) << in;
  }
}

TEST(LogDialects, MarkPositionsPastTheEndMatchNothing) {
  const char line[] = "abcdef";
  EXPECT_TRUE(marker_at(line, 6, 2, "cd"));
  EXPECT_FALSE(marker_at(line, 6, 5, "fg"));
  // The length given is the bound, not the array's end: "e" stands at offset 4, just outside a
  // length of 4.
  EXPECT_FALSE(marker_at(line, 4, 3, "de"));
  EXPECT_FALSE(is_name_char('5'));
  EXPECT_FALSE(is_name_char(' '));
  EXPECT_FALSE(is_name_char(0x80));
  EXPECT_TRUE(is_name_char('~'));
  EXPECT_TRUE(is_name_char('!'));
}

}  // namespace
