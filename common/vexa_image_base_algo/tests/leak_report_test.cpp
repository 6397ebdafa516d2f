/*
 * Checks the leak report written by AlgorithmMemory::memFinalCheck: the status it returns, the
 * exact lines and Android priority it logs, and which tracked maps count as a leak. Each test
 * records blocks through Native or writes entries straight into the static maps. It then opens a
 * standin::LogCapture, so only the check's own output is compared, and frees what it recorded
 * afterwards. The init counter sInitNumber decides whether the check runs at all. memLogPrint is
 * also tested alone for the per-record text chosen by flag, direction and kind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ALGOGalloc.h"
#include "BaseTestSupport.h"
#include "SDKStatusCode.h"

namespace {

using basetest::BaseTest;
using basetest::TrackedTest;
using lmve::AlgorithmMemory;
using lmve::Native;

// A block freed before the check leaves nothing recorded, so only the count line and the OK line
// appear and SDK_SUCCESS is returned. The OK line goes out at priority 6, Android's error
// priority. A TrackedTest evidently starts with one initialisation, since this one check logs the
// count as 0.
TEST_F(TrackedTest, EverythingReleasedIsOk) {
  void* p = Native::malloc(10, "ok.cpp", 1);
  Native::free(p, "ok.cpp", 2);
  // The capture opens after malloc and free, so any lines they log are not part of the compared
  // list.
  standin::LogCapture cap;
  EXPECT_EQ(AlgorithmMemory::memFinalCheck(), SDK_SUCCESS);
  EXPECT_EQ(basetest::messages(cap),
            (std::vector<std::string>{"[memFinalCheck] sInitNumber:0", "release memory is OK!"}));
  EXPECT_EQ(cap.lines().back().prio, 6);
}

TEST_F(TrackedTest, NativeLeakGoldenLines) {
  void* p = Native::malloc(100, "leak.cpp", 42);
  // With the word set to the error level only, the info-level dump is dropped and exactly three
  // error lines remain.
  lmve::LogPrintf::setLogStatus(lmve::LOG_LEVEL_ERROR);
  standin::LogCapture cap;
  EXPECT_EQ(AlgorithmMemory::memFinalCheck(), SDK_OUT_OF_MEMORY_ERR);
  const auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 3u);
  // The first line embeds the source line of the logging call inside ALGOGalloc.cpp, which this
  // test does not fix. The fixed prefix "[ERROR] [LMVE] [ALGOGalloc.cpp] " is 32 characters, so
  // substr(31) starts at its trailing space, which stoi skips before reading the number back into
  // the expected text. The record's own line is printed zero-padded to five digits, 42 becoming
  // 00042.
  EXPECT_EQ(lines[0].text,
            basetest::format("[ERROR] [LMVE] [ALGOGalloc.cpp] %d  memLogPrint() File: leak.cpp "
                             "Line :00042 allocate Native Memory %p size: 100 B",
                             std::stoi(lines[0].text.substr(31)), p));
  EXPECT_EQ(basetest::messageOf(lines[1].text), "There is memory leak!");
  EXPECT_EQ(basetest::messageOf(lines[2].text), "Memory leak! Please check memory!");
  // The check changes nothing: the record is still there.
  EXPECT_EQ(AlgorithmMemory::mapFind(p), 100u);
  // The check leaves the record in place, so the block is freed here to keep it from carrying into
  // later tests.
  Native::free(p, "leak.cpp", 43);
}

// Without narrowing the log word, the full dump between the "map print E" and "X" markers is
// written. It holds the totals, the peak, and one line per live block with its file, padded line,
// address and size.
TEST_F(TrackedTest, NativeDumpWithInfoLines) {
  void* p = Native::malloc(100, "leak.cpp", 42);
  standin::LogCapture cap;
  EXPECT_EQ(AlgorithmMemory::memFinalCheck(), SDK_OUT_OF_MEMORY_ERR);
  EXPECT_EQ(basetest::messages(cap),
            (std::vector<std::string>{
                "[memFinalCheck] sInitNumber:0",
                "sDebugEnable: 1",
                "ALGOGalloc map print E",
                "Native MemTrace Log Print E Total mem use is 100 B",
                "Native MemTrace Log Print E internal use is 100 B",
                "########## Max Native mem use is 100 B##########",
                basetest::format("File: leak.cpp Line :00042 allocate Native Memory %p size: 100 B", p),
                "Native MemTrace Log Print X",
                "ALGOGalloc map print  X",
                "There is memory leak!",
                "Memory leak! Please check memory!",
            }));
  Native::free(p, "leak.cpp", 43);
}

// A buffer handed in through Native::attach is recorded like an allocation, and while still
// attached at the check it counts as a leak; its dump line reads "attach" instead of "allocate".
// The buffer is static, so it outlives the test body.
TEST_F(TrackedTest, AttachedBufferIsALeak) {
  static char ext[24];
  Native::attach(ext, sizeof(ext), "att.cpp", 7);
  standin::LogCapture cap;
  EXPECT_EQ(AlgorithmMemory::memFinalCheck(), SDK_OUT_OF_MEMORY_ERR);
  EXPECT_TRUE(basetest::hasMessage(
      cap, basetest::format("File: att.cpp Line :00007 attach Native Memory %p size: 24 B",
                            static_cast<void*>(ext))));
}

// A second memTraceInit raises the count to 2. Each memFinalCheck decrements it and logs the value
// reached, and only the call that lands on exactly 0 runs the leak check. Trace: 2→1 logs 1 and
// succeeds; 1→0 finds the 8-byte block and fails; 0→-1 logs -1 and succeeds without checking.
TEST_F(TrackedTest, CheckRunsOnlyWhenTheCountReturnsToZero) {
  AlgorithmMemory::memTraceInit(256);  // two initialisations
  void* p = Native::malloc(8, "twice.cpp", 1);
  standin::LogCapture cap;
  EXPECT_EQ(AlgorithmMemory::memFinalCheck(), SDK_SUCCESS);
  EXPECT_EQ(basetest::messages(cap), std::vector<std::string>{"[memFinalCheck] sInitNumber:1"});
  EXPECT_EQ(AlgorithmMemory::memFinalCheck(), SDK_OUT_OF_MEMORY_ERR);
  cap.clear();
  EXPECT_EQ(AlgorithmMemory::memFinalCheck(), SDK_SUCCESS);  // below zero: no check
  EXPECT_EQ(basetest::messages(cap), std::vector<std::string>{"[memFinalCheck] sInitNumber:-1"});
  Native::free(p, "twice.cpp", 2);
}

// memTraceInit(0) still raises the count, so the check decrements it to 0. With tracking off, it
// reports no leak and prints no OK line.
TEST_F(BaseTest, TrackingOffAnswersZeroWithTheCountLineOnly) {
  lmve::AlgorithmMemory::memTraceInit(0);
  standin::LogCapture cap;
  EXPECT_EQ(AlgorithmMemory::memFinalCheck(), SDK_SUCCESS);
  EXPECT_EQ(basetest::messages(cap), std::vector<std::string>{"[memFinalCheck] sInitNumber:0"});
}

// With only the info level enabled, the error-level leak lines are dropped, yet the return value
// still reports the leak. Every line that does appear has priority 4, Android's info priority.
TEST_F(TrackedTest, ErrorBitClearStillAnswersTheLeak) {
  void* p = Native::malloc(8, "quiet.cpp", 1);
  lmve::LogPrintf::setLogStatus(lmve::LOG_LEVEL_INFO);
  standin::LogCapture cap;
  EXPECT_EQ(AlgorithmMemory::memFinalCheck(), SDK_OUT_OF_MEMORY_ERR);
  for (const auto& l : cap.lines()) EXPECT_EQ(l.prio, 4) << l.text;
  Native::free(p, "quiet.cpp", 2);
}

// Texture and context entries fail the check and are named in the summary line. A buffer or VAO
// entry alone still passes with the OK line, so those two maps do not decide the result.
TEST_F(TrackedTest, GlMapsTable) {
  // fill writes one GL map entry, expected is the check's return, and summary is the line that
  // must appear, or null when the check must pass.
  const struct {
    const char* name;
    void (*fill)();
    int expected;
    const char* summary;
  } cases[] = {
      {"texture", [] { AlgorithmMemory::sGLTextureMap[5] = {5, "gl.cpp", 12}; },
       SDK_OUT_OF_MEMORY_ERR,
       "gl check memory failed! check result texture:SDK_OUT_OF_MEMORY_ERR, fb:SDK_SUCCESS, "
       "shader:SDK_SUCCESS, retProgram:SDK_SUCCESS, retSurface:SDK_SUCCESS, retContext:SDK_SUCCESS"},
      {"context", [] { AlgorithmMemory::sGLContextMap[9] = {9, "egl.cpp", 3}; },
       SDK_OUT_OF_MEMORY_ERR,
       "gl check memory failed! check result texture:SDK_SUCCESS, fb:SDK_SUCCESS, "
       "shader:SDK_SUCCESS, retProgram:SDK_SUCCESS, retSurface:SDK_SUCCESS, "
       "retContext:SDK_OUT_OF_MEMORY_ERR"},
      {"buffer only", [] { AlgorithmMemory::sGLBufferMap[1] = {1, "gl.cpp", 1}; }, SDK_SUCCESS,
       nullptr},
      {"vao only", [] { AlgorithmMemory::sGLVaoMap[1] = {1, "gl.cpp", 1}; }, SDK_SUCCESS, nullptr},
  };
  for (const auto& c : cases) {
    // Resetting and re-initialising per case leaves only the single entry written by fill.
    basetest::resetTracker();
    AlgorithmMemory::memTraceInit(256);
    c.fill();
    standin::LogCapture cap;
    EXPECT_EQ(AlgorithmMemory::memFinalCheck(), c.expected) << c.name;
    if (c.summary) {
      EXPECT_TRUE(basetest::hasMessage(cap, c.summary)) << c.name;
      EXPECT_EQ(basetest::messages(cap).back(), "Memory leak! Please check memory!");
    } else {
      EXPECT_EQ(basetest::messages(cap).back(), "release memory is OK!");
    }
  }
  // After the table, a texture entry is checked once more for its per-id line, which carries the
  // id with its file and padded line.
  basetest::resetTracker();
  AlgorithmMemory::memTraceInit(256);
  AlgorithmMemory::sGLTextureMap[5] = {5, "gl.cpp", 12};
  standin::LogCapture cap;
  AlgorithmMemory::memFinalCheck();
  EXPECT_TRUE(basetest::hasMessage(cap, "File: gl.cpp Line :00012 gl id: 5 is not deleted, memory leak!"));
}

// Hardware and graphic records are written straight into sRefNum and sGBMap; the dump shows size
// as the seventh field and REFS as the eighth. The totals count only records with non-zero REFS:
// 300 with 2 refs plus 1000 with 0 refs gives 300. The dump still lists the zero-ref record. With
// no native block, the native section is skipped.
TEST_F(TrackedTest, HardwareAndGraphicMapsAreTotalledAndDumped) {
  static char hw[8], gb[8];
  AlgorithmMemory::sRefNum[hw] = {hw, 0, 0, 0, "hw.cpp", 5, 300, 2, 0};
  AlgorithmMemory::sRefNum[hw + 1] = {hw + 1, 0, 0, 0, "hw.cpp", 6, 1000, 0, 0};  // not held
  AlgorithmMemory::sGBMap[gb] = {gb, 0, 0, 0, "gb.cpp", 7, 50, 1, 0};
  EXPECT_EQ(AlgorithmMemory::getTotalHardwareSize(), 300);
  EXPECT_EQ(AlgorithmMemory::getTotalGraphicSize(), 50);
  standin::LogCapture cap;
  EXPECT_EQ(AlgorithmMemory::memFinalCheck(), SDK_OUT_OF_MEMORY_ERR);
  const auto msgs = basetest::messages(cap);
  const auto has = [&](const std::string& m) { return basetest::hasMessage(cap, m); };
  EXPECT_TRUE(has("HardwareBuffer MemTrace Refs Print E total hardware buffer use is 300 B"));
  EXPECT_TRUE(has(basetest::format(
      "File: hw.cpp Line :00005 allocate HardwareBuffer %p size: 300 B  REFS: 2", static_cast<void*>(hw))));
  EXPECT_TRUE(has(basetest::format(
      "File: hw.cpp Line :00006 allocate HardwareBuffer %p size: 1000 B  REFS: 0",
      static_cast<void*>(hw + 1))));
  EXPECT_TRUE(has("GraphicBuffer MemTrace Refs Print E total graphic buffer use is 50 B"));
  EXPECT_TRUE(has("GraphicBuffer MemTrace Refs Print X"));
  EXPECT_FALSE(has("Native MemTrace Log Print X"));  // no native leak, no native dump
}

TEST_F(TrackedTest, MemLogPrintTexts) {
  static char a[1];
  const struct {
    int freeing;
    int flag;
    int kind;
    const char* text;
  } cases[] = {
      {0, 2, 0, "allocate GraphicBuffer %p size: 9 B  REFS: 4"},
      {0, 1, 0, "allocate HardwareBuffer %p size: 9 B  REFS: 4"},
      {0, 0, 1, "attach Native Memory %p size: 9 B"},
      {0, 0, 3, "virture Memory %p size: 9 B"},
      {0, 0, 0, "allocate Native Memory %p size: 9 B"},
      {0, 7, 0, "allocate Native Memory %p size: 9 B"},
      {1, 2, 0, "free GraphicBuffer %p size: 9 B REFS: 4"},
      {1, 1, 0, "free HardwareBuffer %p size: 9 B REFS: 4"},
      {1, 0, 1, "detach Native Memory %p size: 9 B"},
      {1, 0, 5, "free virture Memory %p size: 9 B"},
      {1, 0, 0, "free Native Memory %p size: 9 B"},
  };
  for (const auto& c : cases) {
    standin::LogCapture cap;
    AlgorithmMemory::memLogPrint(a, 9, static_cast<lmve::AlgoMemFlag>(c.flag), c.freeing, "m.cpp",
                                 123456, 4, c.kind);
    const std::string fmt = std::string("File: m.cpp Line :123456 ") + c.text;
    EXPECT_EQ(basetest::messages(cap).at(0), basetest::format(fmt.c_str(), static_cast<void*>(a)));
  }
  // With sDebugEnable cleared, memLogPrint writes nothing, whatever the log word.
  AlgorithmMemory::sDebugEnable = 0;
  standin::LogCapture cap;
  AlgorithmMemory::memLogPrint(a, 9, lmve::ALGO_MEM_NATIVE, 0, "m.cpp", 1, 1, 0);
  EXPECT_TRUE(cap.lines().empty());
}

}  // namespace
