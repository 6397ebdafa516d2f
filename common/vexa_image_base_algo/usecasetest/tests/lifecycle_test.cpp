// What the harness owns and when it lets go: the node tree, the member
// records and their value blocks, counted by the memory tracker.
#include <gtest/gtest.h>

#include <string>

#include "HarnessTestSupport.h"

namespace {

using harnesstest::Harness;
using harnesstest::harnessBlocks;
using harnesstest::HarnessTest;
using harnesstest::HeaderFolder;

// Outer holds Inner between two of its own members, so a parse makes a
// root, a first node, a nested node and a continuation.
const char kNested[] =
    "struct Inner {\n"
    "  int x;\n"
    "  double y;\n"
    "};\n"
    "struct Outer {\n"
    "  int a;\n"
    "  Inner in;\n"
    "  char* name;\n"
    "  float c;\n"
    "};\n";

TEST_F(HarnessTest, NewObjectIsEmptyAndReleaseChangesNothing) {
  Harness h;
  EXPECT_EQ(h.mFileStruct.numStruct, 0);
  EXPECT_EQ(h.mRootNode, nullptr);
  EXPECT_TRUE(h.mDataInfo.empty());
  EXPECT_EQ(h.mMaxValue, 99999);
  EXPECT_EQ(h.mMinValue, 0);
  EXPECT_EQ(h.mStructIndex, -1);
  EXPECT_EQ(h.release(), SDK_SUCCESS);
  EXPECT_EQ(h.release(), SDK_SUCCESS);
  EXPECT_EQ(h.mRootNode, nullptr);
  EXPECT_EQ(harnessBlocks(), 0);
}

TEST_F(HarnessTest, ReleaseFreesEveryNodeOnceAndKeepsTheTable) {
  HeaderFolder folder(kNested);
  Harness h;
  ASSERT_EQ(harnesstest::parse(h, folder, "Outer"), SDK_SUCCESS);
  // 4 nodes, 5 records, 4 value blocks (the pointer has none).
  EXPECT_EQ(harnessBlocks(), 4 + 5 + 4);

  standin::LogCapture cap;
  EXPECT_EQ(h.release(), SDK_SUCCESS);
  // Every node but the root logs its name as it goes.
  std::vector<std::string> freed;
  for (const std::string& m : basetest::messages(cap))
    if (m == "Outer" || m == "Inner") freed.push_back(m);
  EXPECT_EQ(freed, (std::vector<std::string>{"Inner", "Outer", "Outer"}));
  EXPECT_EQ(harnessBlocks(), 0);
  EXPECT_EQ(h.mRootNode, nullptr);
  EXPECT_TRUE(h.mDataInfo.empty());
  EXPECT_TRUE(h.mStructInfo.lines.empty());
  EXPECT_TRUE(h.mStructInfo.nodes.empty());
  EXPECT_EQ(h.mStructInfo.structName[0], "Outer");
  EXPECT_EQ(h.mFileStruct.numStruct, 2);
  EXPECT_EQ(h.mStructIndex, 1);
}

// The destructor, a second parse and a failed parse leave nothing behind.
TEST_F(HarnessTest, EveryWayOutOfAParseFreesItsResults) {
  HeaderFolder folder(std::string(kNested) +
                      "struct Broken {\n"
                      "  int a;\n"
                      "  Inner in;\n"
                      "  unsigned count;\n"
                      "};\n");
  {
    Harness h;
    ASSERT_EQ(harnesstest::parse(h, folder, "Outer"), SDK_SUCCESS);
  }
  EXPECT_EQ(harnessBlocks(), 0) << "destructor";

  Harness h;
  ASSERT_EQ(harnesstest::parse(h, folder, "Outer"), SDK_SUCCESS);
  const int one = harnessBlocks();
  ASSERT_EQ(h.getStructInfo("Outer"), SDK_SUCCESS);
  EXPECT_EQ(harnessBlocks(), one) << "a second parse without release";

  // A name that is not there fails before anything is touched.
  EXPECT_EQ(h.getStructInfo("Missing"), SDK_BAD_INDEX);
  EXPECT_EQ(harnessBlocks(), one);
  EXPECT_EQ(h.mDataInfo.size(), 5u);

  // A parse that fails halfway leaves no half layout.
  EXPECT_EQ(h.getStructInfo("Broken"), SDK_TYPE_NOT_DEFINE);
  EXPECT_EQ(harnessBlocks(), 0);
  EXPECT_EQ(h.mRootNode, nullptr);
  EXPECT_TRUE(h.mDataInfo.empty());
  EXPECT_TRUE(h.mStructInfo.lines.empty());
}

// A record whose type code was changed by its user still has its block
// freed; releaseVoidPoint itself frees only the storing codes.
TEST_F(HarnessTest, ValueBlocksAreFreedWhateverTheirCode) {
  HeaderFolder folder(kNested);
  Harness h;
  ASSERT_EQ(harnesstest::parse(h, folder, "Outer"), SDK_SUCCESS);
  for (StructBaseDataInfo* r : h.mDataInfo)
    if (r->value) r->type = DATA_TYPE_STRING;
  h.release();
  EXPECT_EQ(harnessBlocks(), 0);

  standin::LogCapture cap;
  int32_t code = DATA_TYPE_INT32;
  h.releaseVoidPoint(nullptr, code);
  EXPECT_TRUE(basetest::hasMessage(cap, "value (nil)"));

  auto* block = new unsigned char[8];
  lmve::Native::create(block, 8, "CharacterAnalysis.cpp", 1);
  for (int32_t kept : {0, 11, 12, 13, -1}) {
    h.releaseVoidPoint(block, kept);
    EXPECT_TRUE(basetest::hasMessage(cap, "type: " + std::to_string(kept)));
    EXPECT_EQ(harnessBlocks(), 1) << kept;
  }
  code = DATA_TYPE_DOUBLE;
  h.releaseVoidPoint(block, code);
  EXPECT_EQ(harnessBlocks(), 0);
}

}  // namespace
