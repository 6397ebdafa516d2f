/*
 * Tests lmve's timing helpers through captured log lines. AutoTimeCalculater logs its elapsed time
 * when it goes out of scope, but only when the debug property arms it. Utils writes "run <name>
 * time is ..." lap lines at INFO, and microsOf reads back their microseconds. Further tests check
 * the clock, process and thread ids, the formatted time, the singleton and the FPS counter.
 */
#include <gtest/gtest.h>
#include <sys/system_properties.h>

#include <cctype>
#include <cstring>
#include <string>

#include "BaseTestSupport.h"
#include "Utils.h"

namespace {

using basetest::BaseTest;

TEST_F(BaseTest, ScopeTimerArmsOnlyAboveZero) {
  const struct {
    const char* value;
    bool armed;
  } cases[] = {{nullptr, false}, {"0", false}, {"-3", false}, {"1", true}, {"abc", false}};
  for (const auto& c : cases) {
    standin_property_clear(nullptr);
    if (c.value) __system_property_set("vendor.camera.algo.3as.debug.enable", c.value);
    standin::LogCapture cap;
    {
      lmve::AutoTimeCalculater timer("step", 9);
      EXPECT_EQ(timer.armed(), c.armed) << (c.value ? c.value : "(absent)");
    }
    const auto lines = cap.lines();
    // An armed timer writes one priority-6 line on leaving its scope, ending in " us".
    ASSERT_EQ(lines.size(), c.armed ? 1u : 0u);
    if (c.armed) {
      EXPECT_EQ(lines[0].prio, 6);
      EXPECT_NE(lines[0].text.find("  ~AutoTimeCalculater() calculater step type:9 sepnd:"),
                std::string::npos)
          << lines[0].text;
      EXPECT_EQ(lines[0].text.rfind(" us"), lines[0].text.size() - 3);
    }
  }
}

TEST_F(BaseTest, ArmedScopeTimerLogsAtErrorWhileLapLinesAreDropped) {
  __system_property_set("vendor.camera.algo.3as.debug.enable", "1");
  // With the level at error, the timer's priority-6 line still passes but the INFO lap lines are
  // dropped, leaving one line.
  lmve::LogPrintf::setLogStatus(lmve::LOG_LEVEL_ERROR);
  standin::LogCapture cap;
  {
    lmve::AutoTimeCalculater timer("scope", 1);
    lmve::Utils lap;
    lap.startProcessTime();
    lap.getProcessTime("lap");
    lap.endProcessTime("end");
  }
  ASSERT_EQ(cap.lines().size(), 1u);
  EXPECT_NE(cap.lines()[0].text.find("calculater scope type:1"), std::string::npos);
}

// "run <name> time is <us> um <ms> ms": the microseconds of one line.
long long microsOf(const std::string& text, const std::string& name) {
  const std::string head = "run " + name + " time is ";
  auto pos = text.find(head);
  // -1 when the line does not name this lap; otherwise std::stoll reads the digits after the head.
  if (pos == std::string::npos) return -1;
  return std::stoll(text.substr(pos + head.size()));
}

TEST_F(BaseTest, LapTimerLinesAndReset) {
  standin::LogCapture cap;
  lmve::Utils u;
  // Before a start, both times read 0, and a start sets the lap time equal to the start time.
  EXPECT_EQ(u.startTime(), 0);
  EXPECT_EQ(u.endTime(), 0);
  u.startProcessTime();
  EXPECT_EQ(u.startTime(), u.lapTime());
  u.getProcessTime("first");
  u.getProcessTime("second");
  u.endProcessTime("whole");
  // endProcessTime clears start and end, so "again" measures from 0 and reports the whole clock
  // value, no less than the now read just before.
  EXPECT_EQ(u.startTime(), 0);
  EXPECT_EQ(u.endTime(), 0);
  const int64_t before = u.getNowTime();
  u.endProcessTime("again");  // no new start: the full clock value
  const auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& l : lines) {
    EXPECT_EQ(l.prio, 4);
    EXPECT_NE(l.text.find(" ms"), std::string::npos);
    EXPECT_EQ(l.text.find("[INFO] [LMVE] [Utils.cpp] "), 0u) << l.text;
  }
  const long long first = microsOf(lines[0].text, "first");
  const long long second = microsOf(lines[1].text, "second");
  const long long whole = microsOf(lines[2].text, "whole");
  EXPECT_GE(first, 0);
  EXPECT_GE(second, 0);
  // The two laps are consecutive slices of the whole run, so the whole is at least their sum.
  EXPECT_GE(whole, first + second);
  EXPECT_GE(microsOf(lines[3].text, "again"), before);
}

TEST_F(BaseTest, MillisecondsAreSinglePrecision) {
  standin::LogCapture cap;
  lmve::Utils u;
  u.startProcessTime();
  u.endProcessTime("t");
  const std::string text = cap.lines().at(0).text;
  const long long us = microsOf(text, "t");
  char expect[64];
  std::snprintf(expect, sizeof(expect), "%lld um %f ms", us,
                static_cast<double>(static_cast<float>(static_cast<unsigned long long>(us)) * 0.001f));
  EXPECT_NE(text.find(expect), std::string::npos) << text;
}

TEST(Utils, NowFormatTimeIsFourteenDigits) {
  char buf[32];
  std::memset(buf, 'x', sizeof(buf));
  lmve::Utils::getInstance()->getNowFormatTime(buf);
  ASSERT_EQ(std::strlen(buf), 14u);
  for (int i = 0; i < 14; ++i) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(buf[i])));
  // A null buffer is ignored, and getInstance returns one shared object.
  lmve::Utils::getInstance()->getNowFormatTime(nullptr);  // writes nothing, no crash
  EXPECT_EQ(lmve::Utils::getInstance(), lmve::Utils::getInstance());
}

TEST(Utils, MonotonicClockAndIds) {
  lmve::Utils u;
  const int64_t a = u.getNowTime();
  const int64_t b = u.getNowTime();
  EXPECT_LE(a, b);
  EXPECT_EQ(u.getCurrentProcessPid(), getpid());
  EXPECT_TRUE(pthread_equal(u.getCurrentProcessTid(), pthread_self()));
}

TEST_F(BaseTest, FpsCountsWithinTheWindow) {
  standin::LogCapture cap;
  lmve::Utils u;
  u.reset();
  // Five calls just after reset are expected to log nothing.
  for (int i = 0; i < 5; ++i) u.printfFPS("cam");
  EXPECT_TRUE(cap.lines().empty());
}

}  // namespace
