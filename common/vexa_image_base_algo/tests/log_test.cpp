/*
 * Tests how LogPrintf routes a message by its level word. Under word 63, each level bit from 1 to
 * 16 maps to one Android priority and bit 32 sends plain text to stdout. A level is written only
 * when it shares a bit with the word, and the lowest shared bit picks the priority. The table
 * tests compare the Android capture and gtest's captured stdout together, so a line landing in the
 * wrong place or in both is caught. The LMVE_LOG macros add a level tag, module tag, file base
 * name, line and function, and skip argument evaluation when disabled. Further tests cover the
 * 1023-character cut, setting the word from a system property, and sourceBaseName.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "BaseTestSupport.h"
#include "LogPrintf.h"
#include "standin/log_sink.h"
#include <sys/system_properties.h>

namespace {

using basetest::BaseTest;

// Where a routed message must appear: nowhere, in the Android log capture, or on stdout.
enum class Sink { kNone, kAndroid, kStdout };

struct RouteCase {
  // Value given to setLogStatus before the call.
  int word;
  // Level bits passed to logPrint.
  unsigned int level;
  Sink sink;
  int priority;         // Android priority when sink is kAndroid
  const char* stdoutText;  // exact stdout when sink is kStdout
};

// logPrint called directly with the text "msg".
const RouteCase kRoutes[] = {
    {63, 1, Sink::kAndroid, 6, nullptr},
    {63, 2, Sink::kAndroid, 5, nullptr},
    {63, 4, Sink::kAndroid, 4, nullptr},
    {63, 8, Sink::kAndroid, 3, nullptr},
    {63, 16, Sink::kAndroid, 2, nullptr},
    {63, 3, Sink::kAndroid, 6, nullptr},  // lowest bit wins, one line
    {63, 12, Sink::kAndroid, 4, nullptr},
    {63, 32, Sink::kStdout, 0, "Lumivane msg\n"},
    {63, 33, Sink::kAndroid, 6, nullptr},
    {1, 4, Sink::kNone, 0, nullptr},
    {1, 1, Sink::kAndroid, 6, nullptr},
    {6, 7, Sink::kAndroid, 5, nullptr},
    {32, 32, Sink::kStdout, 0, "Lumivane msg\n"},
    {32, 8, Sink::kNone, 0, nullptr},
    {255, 8, Sink::kStdout, 0, "msg \n"},
    {255, 1, Sink::kStdout, 0, "msg \n"},
    {0, 1, Sink::kNone, 0, nullptr},
    {0, 255, Sink::kNone, 0, nullptr},
};

// Parameterised over kRoutes; BaseTest supplies the common setup.
class LogRoute : public BaseTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(LogRoute, GoesToItsSink) {
  const RouteCase& c = GetParam();
  standin::LogCapture cap;
  lmve::LogPrintf::setLogStatus(c.word);
  // stdout is flushed before capturing and before reading back, so buffered text lands on the
  // correct side of the capture.
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  lmve::LogPrintf::logPrint(c.level, "%s", "msg");
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const auto lines = cap.lines();
  // Each sink case checks both outputs, so a message that reaches the wrong place fails, not only
  // one that is missing.
  switch (c.sink) {
    case Sink::kNone:
      EXPECT_TRUE(lines.empty());
      EXPECT_EQ(out, "");
      break;
    case Sink::kAndroid:
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].prio, c.priority);
      EXPECT_EQ(lines[0].tag, "Lumivane");
      EXPECT_EQ(lines[0].text, "msg");
      EXPECT_EQ(out, "");
      break;
    case Sink::kStdout:
      EXPECT_TRUE(lines.empty());
      EXPECT_EQ(out, c.stdoutText);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LogRoute, ::testing::ValuesIn(kRoutes));

// prefix is the level tag the macro writes first, and priority is the Android priority expected
// with it.
struct MacroCase {
  int word;
  unsigned int level;
  const char* prefix;  // nullptr: nothing written
  int priority;
};

// Word 32 holds only the stdout bit, so no macro level matches it and nothing is written anywhere,
// not even to stdout. Word 1 passes only the error level.
const MacroCase kMacro[] = {
    {63, lmve::LOG_LEVEL_ERROR, "[ERROR]", 6}, {63, lmve::LOG_LEVEL_WARN, "[WARING]", 5},
    {63, lmve::LOG_LEVEL_INFO, "[INFO]", 4},   {63, lmve::LOG_LEVEL_DEBUG, "[DEBUG]", 3},
    {1, lmve::LOG_LEVEL_INFO, nullptr, 0},     {1, lmve::LOG_LEVEL_ERROR, "[ERROR]", 6},
    {32, lmve::LOG_LEVEL_ERROR, nullptr, 0},   {32, lmve::LOG_LEVEL_DEBUG, nullptr, 0},
    {0, lmve::LOG_LEVEL_ERROR, nullptr, 0},
};

class LogMacro : public BaseTest, public ::testing::WithParamInterface<MacroCase> {};

TEST_P(LogMacro, FormatsThePrefix) {
  const MacroCase& c = GetParam();
  lmve::LogPrintf::setLogStatus(c.word);
  standin::LogCapture cap;
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  // The macro records its own line, so this must name the very next line; keep the two adjacent.
  const int line = __LINE__ + 1;
  LMVE_LOG(c.level, "value %d of %s", 7, "x");
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  const auto lines = cap.lines();
  if (!c.prefix) {
    EXPECT_TRUE(lines.empty());
    return;
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].prio, c.priority);
  // Layout: level tag, [LMVE], file base name, line, two spaces, the enclosing function (TestBody
  // inside a gtest body), then the formatted message.
  EXPECT_EQ(lines[0].text, std::string(c.prefix) + " [LMVE] [log_test.cpp] " +
                               std::to_string(line) + "  TestBody() value 7 of x");
}

INSTANTIATE_TEST_SUITE_P(Table, LogMacro, ::testing::ValuesIn(kMacro));

// Word 255 sends the macro's whole prefixed line to stdout with a space before the newline, and
// nothing to the Android log.
TEST_F(BaseTest, AllStdoutWordPrintsTheWholeLine) {
  lmve::LogPrintf::setLogStatus(255);
  standin::LogCapture cap;
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  const int line = __LINE__ + 1;
  LMVE_LOGD("dbg %d", 1);
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[DEBUG] [LMVE] [log_test.cpp] " + std::to_string(line) + "  TestBody() dbg 1 \n");
  EXPECT_TRUE(cap.lines().empty());
}

// Counts how many times a log argument was evaluated.
int gEvaluated = 0;
int touch() { return ++gEvaluated; }

// Disabled levels skip their arguments. The error-only word blocks info and debug, and word 0
// blocks even error, so three calls leave the counter at 0. With word 63, the info call evaluates
// touch once and writes one line.
TEST_F(BaseTest, DisabledLineDoesNotEvaluateItsArguments) {
  gEvaluated = 0;
  standin::LogCapture cap;
  lmve::LogPrintf::setLogStatus(lmve::LOG_LEVEL_ERROR);
  LMVE_LOGI("%d", touch());
  LMVE_LOGD("%d", touch());
  lmve::LogPrintf::setLogStatus(0);
  LMVE_LOGE("%d", touch());
  EXPECT_EQ(gEvaluated, 0);
  lmve::LogPrintf::setLogStatus(63);
  LMVE_LOGI("%d", touch());
  EXPECT_EQ(gEvaluated, 1);
  EXPECT_EQ(cap.lines().size(), 1u);
}

// Both the direct call and the macro cut the formatted text at 1023 characters. The macro's prefix
// uses part of that room, so for it only the length and a trailing 'z' are checked.
TEST_F(BaseTest, LongMessageIsCutAt1023Characters) {
  standin::LogCapture cap;
  const std::string big(5000, 'z');
  lmve::LogPrintf::logPrint(lmve::LOG_LEVEL_ERROR, "%s", big.c_str());
  LMVE_LOGE("%s", big.c_str());
  const auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, big.substr(0, 1023));
  EXPECT_EQ(lines[1].text.size(), 1023u);
  EXPECT_EQ(lines[1].text.back(), 'z');
}

struct PropCase {
  // Only the "(absent)" label in the failure output reads this when null.
  const char* value;  // nullptr: property absent
  // Default string handed to setLogStatusByProp for an absent property.
  const char* def;
  int expected;  // word after the call, starting from 7
};

// Each case clears all properties, starts the word at 7 and reads it back. The value, or the
// default when absent, is masked to 63: 255 and -1 give 63, and 64 gives 0, so the zero test is on
// the raw number, not the masked one. "0" or "abc" leaves 7 unchanged, as does an absent property
// with no default.
TEST_F(BaseTest, SetLogStatusByPropMasksAndIgnoresZero) {
  const PropCase cases[] = {
      {"255", "0", 63}, {"0", "0", 7},     {"abc", "0", 7}, {"5", "0", 5},
      {"-1", "0", 63},  {nullptr, "9", 9}, {nullptr, nullptr, 7}, {"64", "0", 0},
  };
  for (const auto& c : cases) {
    standin_property_clear(nullptr);
    if (c.value) __system_property_set("lumivane.test.level", c.value);
    lmve::LogPrintf::setLogStatus(7);
    lmve::LogPrintf::setLogStatusByProp("lumivane.test.level", c.def);
    EXPECT_EQ(lmve::LogPrintf::mLogLevel, c.expected) << (c.value ? c.value : "(absent)");
  }
}

// Unlike the property path, setLogStatus keeps bits above 63 and returns the stored word.
TEST_F(BaseTest, SetLogStatusStoresTheWordUnmasked) {
  EXPECT_EQ(lmve::LogPrintf::setLogStatus(255), 255);
  EXPECT_EQ(lmve::LogPrintf::mLogLevel, 255);
  lmve::LogPrintf::setLogStatus(0);
  EXPECT_EQ(lmve::LogPrintf::mLogLevel, 0);
}

// Constructing a LogPrintf sets the word to 1, and leaving the scope sets it back to 1 after the
// 63 written inside.
TEST_F(BaseTest, ObjectLifetimeSetsErrorOnly) {
  lmve::LogPrintf::setLogStatus(63);
  { lmve::LogPrintf object; EXPECT_EQ(lmve::LogPrintf::mLogLevel, 1); lmve::LogPrintf::setLogStatus(63); }
  EXPECT_EQ(lmve::LogPrintf::mLogLevel, 1);
}

// sourceBaseName works in a constant expression. It returns the text after the last '/', the whole
// string when there is no slash, and an empty string after a trailing slash; LMVE_FILENAME applies
// it to this file.
TEST(SourceBaseName, TakesThePartAfterTheLastSlash) {
  static_assert(lmve::sourceBaseName("a/b/c.cpp")[0] == 'c', "compile-time");
  EXPECT_STREQ(lmve::sourceBaseName("/x/y/z.cpp"), "z.cpp");
  EXPECT_STREQ(lmve::sourceBaseName("plain.cpp"), "plain.cpp");
  EXPECT_STREQ(lmve::sourceBaseName("dir/"), "");
  EXPECT_STREQ(LMVE_FILENAME, "log_test.cpp");
}

}  // namespace
