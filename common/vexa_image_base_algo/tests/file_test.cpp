/*
 * Exercises the file helpers: the four writers over existing and new files, the two fixed-size
 * readers, the whole-file reader that returns a tracked buffer, listing by suffix, and the
 * substring and split helpers. Each case checks the status code and, where a failure is logged,
 * the exact message seen by a LogCapture. TempDir gives each case its own directory, and BaseTest
 * or TrackedTest resets the level word, property store and memory tracker around every test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ALGOGalloc.h"
#include "BaseTestSupport.h"
#include "FileOperation.h"
#include "SDKStatusCode.h"
#include "TempDir.h"

namespace {

using basetest::BaseTest;
using basetest::TempDir;
using basetest::TrackedTest;

using WriteFn = int (*)(const char*, void*, int);

struct WriterCase {
  const char* name;
  WriteFn fn;
  const char* expectAfter;  // file held "0123456789" before writing "abc"
};

// Each writer over an existing 10-byte file, and the mode of a created file.
TEST_F(BaseTest, WritersKeepTheirTruncationRulesAndCreate0644) {
  // writeFile overwrites in place without truncating, so "abc" over ten bytes leaves the tail.
  // fwriteFile truncates, and both Add variants append.
  const WriterCase cases[] = {
      {"writeFile", lmve::writeFile, "abc3456789"},
      {"writeFileAdd", lmve::writeFileAdd, "0123456789abc"},
      {"fwriteFile", lmve::fwriteFile, "abc"},
      {"fwriteFileAdd", lmve::fwriteFileAdd, "0123456789abc"},
  };
  // umask is cleared so a created file's mode shows exactly the 0644 the writer requests, then
  // restored after the loop.
  const mode_t oldMask = umask(0);
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("f", "0123456789");
    char data[] = "abc";
    EXPECT_EQ(c.fn(dir.file("f").c_str(), data, 3), SDK_SUCCESS) << c.name;
    EXPECT_EQ(dir.read("f"), c.expectAfter) << c.name;

    EXPECT_EQ(c.fn(dir.file("new").c_str(), data, 3), SDK_SUCCESS) << c.name;
    EXPECT_EQ(dir.read("new"), "abc") << c.name;
    EXPECT_EQ(dir.mode("new"), 0644u) << c.name;

    standin::LogCapture cap;
    // The missing folder is not created; the writer returns SDK_FILE_EXIST_ERR and logs the full
    // path.
    EXPECT_EQ(c.fn((dir.path() + "/missing/x").c_str(), data, 3), SDK_FILE_EXIST_ERR) << c.name;
    EXPECT_TRUE(basetest::hasMessage(cap, "not find path " + dir.path() + "/missing/x")) << c.name;

    // A null buffer or negative size must fail before any file named "bad" is created.
    EXPECT_EQ(c.fn(dir.file("bad").c_str(), nullptr, 3), SDK_INPUT_ARGUMENT_ERR) << c.name;
    EXPECT_EQ(c.fn(dir.file("bad").c_str(), data, -1), SDK_INPUT_ARGUMENT_ERR) << c.name;
    EXPECT_FALSE(dir.exists("bad")) << c.name;
  }
  umask(oldMask);
}

using ReadFn = int (*)(const char*, void*, int);

// Both readers must leave an absent file absent and need at least the requested size; they differ
// only in their log text.
TEST_F(BaseTest, ReadersNeverCreateAndReportShortReads) {
  const struct {
    const char* name;
    ReadFn fn;
    const char* missingLine;
    const char* shortLine;
  } cases[] = {
      {"readFile", lmve::readFile, "err: not find path ", "read size is not equal need size 4 8"},
      {"freadFile", lmve::freadFile, "not find path ",
       "read size is not equal need size realreadSize 4 readSize 8"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    char buf[16] = {0};
    standin::LogCapture cap;
    EXPECT_EQ(c.fn(dir.file("absent").c_str(), buf, 4), SDK_FILE_EXIST_ERR) << c.name;
    EXPECT_FALSE(dir.exists("absent")) << c.name;
    EXPECT_TRUE(basetest::hasMessage(cap, c.missingLine + dir.file("absent"))) << c.name;

    dir.write("four", "wxyz");
    EXPECT_EQ(c.fn(dir.file("four").c_str(), buf, 4), SDK_SUCCESS) << c.name;
    EXPECT_EQ(std::string(buf, 4), "wxyz");
    // A short read, 4 of 8 bytes, is reported as SDK_FILE_NO_WRITE_PERMISSION_ERR, and the message
    // carries both counts.
    EXPECT_EQ(c.fn(dir.file("four").c_str(), buf, 8), SDK_FILE_NO_WRITE_PERMISSION_ERR) << c.name;
    EXPECT_TRUE(basetest::hasMessage(cap, c.shortLine)) << c.name;
    EXPECT_EQ(c.fn(dir.file("four").c_str(), nullptr, 8), SDK_INPUT_ARGUMENT_ERR) << c.name;
  }
}

TEST_F(TrackedTest, FreadWholeFileIntoATrackedBuffer) {
  TempDir dir;
  dir.write("five", "hello");
  int length = -1;
  // The buffer is one byte larger than the file, as the tracker's 6 for 5 bytes shows, and ends in
  // a terminator so STREQ can read it.
  char* buf = lmve::freadFile(dir.file("five").c_str(), length);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(length, 5);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(lmve::AlgorithmMemory::mapFind(buf), 6u);
  // With tracking on, freeing through Native::free must bring the internal size back to zero.
  lmve::Native::free(buf, "file_test.cpp", __LINE__);
  EXPECT_EQ(lmve::AlgorithmMemory::getInternalMemSize(), 0);

  dir.write("empty", "");
  standin::LogCapture cap;
  // An empty file yields null with length 0 and a "readSize:0" message.
  EXPECT_EQ(lmve::freadFile(dir.file("empty").c_str(), length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(basetest::hasMessage(cap, "readSize:0"));
  EXPECT_EQ(lmve::freadFile(dir.file("none").c_str(), length), nullptr);
  EXPECT_FALSE(dir.exists("none"));
  EXPECT_EQ(lmve::freadFile(nullptr, length), nullptr);
}

TEST_F(BaseTest, GetFileNamesFiltersBySuffix) {
  TempDir dir;
  // ".h" itself ends in ".h"; "h" and "b.hpp" do not.
  for (const char* n : {"a.h", "b.hpp", "c.h", "h", ".h"}) dir.write(n, "x");
  // Starting from "stale" shows the list is cleared first, both on success and for a missing
  // folder.
  std::vector<std::string> names = {"stale"};
  EXPECT_EQ(lmve::getFileNames(dir.path().c_str(), names, ".h"), SDK_SUCCESS);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".h", "a.h", "c.h"}));

  // An empty suffix matches all five files; "." and ".." are not listed.
  EXPECT_EQ(lmve::getFileNames(dir.path().c_str(), names, ""), SDK_SUCCESS);
  EXPECT_EQ(names.size(), 5u);

  std::vector<char*> raw;
  EXPECT_EQ(lmve::getFiles(dir.path().c_str(), raw, ".hpp"), SDK_SUCCESS);
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_STREQ(raw[0], "b.hpp");
  // getFiles returns strings the caller releases with free.
  for (char* p : raw) std::free(p);

  standin::LogCapture cap;
  names = {"stale"};
  EXPECT_EQ(lmve::getFileNames((dir.path() + "/nope").c_str(), names, ".h"), SDK_FILE_EXIST_ERR);
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(basetest::hasMessage(cap, "the path = " + dir.path() + "/nope file is not exist"));
  EXPECT_EQ(lmve::getFiles(nullptr, raw, ".h"), SDK_FILE_EXIST_ERR);
}

TEST(FileHelpers, SubsetSearchTable) {
  char abc[] = "abc", xbcx[] = "xbcx", aaaa[] = "aaaa", bc[] = "bc";
  const struct {
    std::vector<char*> list;
    const char* text;
    int index;
    int count;
  } cases[] = {
      {{abc, xbcx}, "bc", 1, 1},  // "bc" at the end of "abc" is not tried
      {{abc}, "bc", -1, 0},
      {{}, "bc", -1, 0},
      {{bc}, "bc", -1, 0},  // an entry must be longer than the text
      {{aaaa}, "aa", 0, 2},  // positions 0 and 1, not 2
      {{xbcx, xbcx}, "bc", 0, 2},
  };
  // isSubsetSource gives the index of the first entry holding the text, while
  // getSubsetSourceNumber counts matches across all entries. Only start positions leaving at least
  // one character after the match are tried, so "aa" in "aaaa" matches at 0 and 1.
  for (auto c : cases) {
    EXPECT_EQ(lmve::isSubsetSource(c.list, c.text), c.index) << c.text;
    EXPECT_EQ(lmve::getSubsetSourceNumber(c.list, c.text), c.count) << c.text;
  }
}

TEST(FileHelpers, SplitTable) {
  const struct {
    const char* text;
    const char* delims;
    int result;
    std::vector<std::string> tokens;
  } cases[] = {
      {"a,b,,c", ",", 4, {"a", "b", "c"}},
      {"", ",", 1, {}},
      {",,,", ",", 1, {}},
      {"one", ",", 2, {"one"}},
      {"a b\tc", " \t", 4, {"a", "b", "c"}},
  };
  // split returns the token count plus one and stores a null after the last token. Runs of
  // delimiters give no empty tokens, so "a,b,,c" gives a, b, c and 4.
  for (const auto& c : cases) {
    std::string text = c.text;
    char* tokens[64];
    const int n = lmve::split(&text[0], tokens, c.delims);
    EXPECT_EQ(n, c.result) << c.text;
    for (size_t i = 0; i < c.tokens.size(); ++i) EXPECT_STREQ(tokens[i], c.tokens[i].c_str());
    EXPECT_EQ(tokens[n - 1], nullptr);
  }
  // 70 tokens: 64 slots filled, the last of them a token.
  std::string many;
  for (int i = 0; i < 70; ++i) many += "t" + std::to_string(i) + ",";
  char* tokens[64];
  // With more tokens than the 64 slots, all slots hold tokens and no null follows.
  EXPECT_EQ(lmve::split(&many[0], tokens, ","), 64);
  EXPECT_STREQ(tokens[63], "t63");
  char* t1[64];
  // A null text counts as empty: it returns 1 and sets one null slot.
  EXPECT_EQ(lmve::split(nullptr, t1, ","), 1);
  EXPECT_EQ(t1[0], nullptr);
}

}  // namespace
