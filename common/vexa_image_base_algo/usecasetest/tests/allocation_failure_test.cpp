// Allocation failures inside the harness. This binary replaces the global
// operator new: once armed, the n-th allocation of the test's thread throws
// std::bad_alloc (a nothrow new then returns null). Sweeping n from 1 until a
// whole use of the harness runs without a failure reaches every allocation it
// makes: no exception may leave a public operation, a failed step reports a
// status, a step that reports success has the layout of an unhindered run,
// and nothing stays allocated.
#define FAILING_NEW_DEFINE_OPERATORS
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "AllocationSweep.h"
#include "FailingNew.h"
#include "HarnessTestSupport.h"

namespace {

using harnesstest::Harness;
using harnesstest::harnessBlocks;
using harnesstest::HarnessTest;
using harnesstest::HeaderFolder;

const char kHeaders[] =
    "enum Mode {\n  OFF,\n  ON = 0x100000000\n};\n"
    "#pragma pack(push, 2)\n"
    "struct Inner {\n  char c;  // }\n  double d;\n  static int count;\n  int size() const;\n};\n"
    "#pragma pack(pop)\n"
    "union Choice {\n  short s;\n  Inner in;\n};\n"
    "struct alignas(16) Outer {\n  int a;\n  Inner in;\n  Mode m;\n  /* two\n     lines */\n"
    "  Choice ch;\n  char* name;\n  alignas(8) float f;\n};\n";

// What one use of the harness reports: the status of each step and, for
// each parse, the names, offsets and sizes it laid out (none when it failed).
struct Outcome {
  std::vector<int> statuses;
  std::vector<std::vector<std::string>> layouts;
};

// The test's own bookkeeping allocates outside the count.
class Paused {
 public:
  Paused() : mWasArmed(failnew::tArmed) { failnew::tArmed = false; }
  ~Paused() { failnew::tArmed = mWasArmed; }

 private:
  bool mWasArmed;
};

void noteStatus(int status, Outcome& out) {
  Paused paused;
  out.statuses.push_back(status);
}

void noteLayout(Harness& h, int status, Outcome& out) {
  Paused paused;
  out.statuses.push_back(status);
  out.layouts.emplace_back();
  if (status != SDK_SUCCESS) return;
  for (const StructBaseDataInfo* r : h.mDataInfo)
    out.layouts.back().push_back(r->name + "@" + std::to_string(r->offset) + ":" +
                                 std::to_string(r->typeSize));
  out.layouts.back().push_back("size " + std::to_string(h.size()));
}

// Every public operation, in the order a test program uses them.
Outcome useHarness(Harness& h, const std::string& folder) {
  Outcome out;
  std::vector<StructBaseDataInfo*> records;
  std::vector<unsigned char> image;
  {
    Paused paused;
    image.resize(256);
    out.statuses.reserve(16);
    out.layouts.reserve(2);
  }
  const int read = h.initStructInfo(folder.c_str());
  noteStatus(read, out);
  if (read != SDK_SUCCESS) return out;
  noteLayout(h, h.getStructInfo("Outer"), out);
  if (!h.mDataInfo.empty()) {
    noteStatus(h.getDataInfo(records), out);
    h.getDataInfo();
    {
      // The list goes by value: the copy is the caller's, and neither
      // operation allocates.
      Paused paused;
      noteStatus(h.copyDataInfoToStruct(image.data(), image.size(), records), out);
      float f = 0;
      noteStatus(h.getElementValue(&f, "f", sizeof(f), records), out);
    }
    h.tranversalNode(h.mRootNode);
    int start = 0;
    h.getPreStructSize(h.mDataInfo, 2, start);
    h.calElementOffset(h.mStructInfo, h.mDataInfo);
  }
  int index = -1;
  int nameIndex = -1;
  if (h.checkUnionType("Choice", index, nameIndex))
    noteLayout(h, h.getUnionInfo(index, nameIndex), out);
  std::string line = "  Mode m;\n";
  std::string typeWord;
  h.isSpreadAnalytic(line, typeWord, index, nameIndex);
  noteStatus(h.getStatementDataInfoSize(line), out);
  noteStatus(h.getStructDataInfo(line, h.mDataInfo), out);
  const int mode = h.indexOf("Mode");
  if (mode >= 0) h.getEnumValue(h.mFileStruct.structInfo[mode], 1);
  noteStatus(h.release(), out);
  return out;
}

TEST_F(HarnessTest, FailedAllocationsGiveAStatusAndLeaveNothingBehind) {
  HeaderFolder folder(kHeaders);
  const std::string path = folder.path();
  lmve::LogPrintf::setLogStatus(0);
  Outcome reference;
  {
    Harness h;
    reference = useHarness(h, path);
  }
  ASSERT_EQ(reference.statuses.front(), SDK_SUCCESS);
  // The compiler's layout of Outer.
  ASSERT_EQ(reference.layouts.size(), 2u);
  ASSERT_EQ(reference.layouts[0],
            (std::vector<std::string>{"a@0:4", "c@4:1", "d@6:8", "m@16:8", "s@24:2", "c@24:1",
                                      "d@26:8", "name@40:8", "f@48:4", "size 64"}));

  std::optional<Harness> h;
  Outcome got;
  const long failed = failnew::failEachInTurn(
      [&] { h.emplace(); },
      [&] { got = useHarness(*h, path); },
      [&](const failnew::SweepRun& r) {
        h.reset();
        ASSERT_FALSE(r.escaped) << "allocation " << r.failAt;
        ASSERT_EQ(harnessBlocks(), 0) << "allocation " << r.failAt;
        if (!r.fired) {
          EXPECT_EQ(got.statuses, reference.statuses);
          EXPECT_EQ(got.layouts, reference.layouts);
          return;
        }
        // A parse that reports success laid out what an unhindered one does.
        for (size_t k = 0; k < got.layouts.size(); ++k) {
          if (got.layouts[k].empty()) continue;
          ASSERT_EQ(got.layouts[k], reference.layouts[k]) << "allocation " << r.failAt;
        }
      },
      100000);
  EXPECT_GT(failed, 100) << "the sweep reached few allocations";
  lmve::LogPrintf::setLogStatus(63);
}

}  // namespace
