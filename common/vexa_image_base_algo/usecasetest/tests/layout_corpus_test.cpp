// The harness against the compiler on the generated corpus: every member's
// offset and size and every record's size must be the compiler's, except
// where a typing rule of the harness differs from C on purpose. Those rules
// are listed here; a record that shows one is held to its one-element view,
// the record as the rule reads it, compiled next to the real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "HarnessTestSupport.h"
#include "LayoutExpect.inc"

namespace {

using harnesstest::Harness;

const struct {
  const char* rule;
  const char* why;
} kDeliberateDifferences[] = {
    {"array",
     "array lengths are not read: an array member is one element, its length kept in its name, "
     "and an array of records is expanded once"},
    {"string",
     "a string member is the device's standard-library string, 24 bytes aligned to 8 (32 bytes "
     "on this host's library)"},
    {"type-word",
     "the type is the one word before the name: 'short int' and 'long int' are int, "
     "'long double' is double, and 'uintptr_t' holds \"int\" so it is a 32-bit integer"},
};

std::vector<std::string> rulesOf(const LayoutRecord& r) {
  std::vector<std::string> out;
  splitString(r.rules, out, ",");
  return out;
}

bool isListed(const std::string& rule) {
  for (const auto& d : kDeliberateDifferences)
    if (rule == d.rule) return true;
  return false;
}

// The members a record image keeps: a later member of a union overwrites
// what an earlier one shares with it.
bool overwritten(const LayoutRecord& r, int k) {
  const LayoutMember& m = r.members[k];
  for (int j = k + 1; j < r.count; ++j) {
    const LayoutMember& later = r.members[j];
    if (later.realOffset < m.realOffset + m.realSize &&
        m.realOffset < later.realOffset + later.realSize)
      return true;
  }
  return false;
}

void checkRecord(Harness& h, const LayoutRecord& r, std::map<std::string, int>& differing) {
  const std::vector<std::string> rules = rulesOf(r);
  for (const std::string& rule : rules) ASSERT_TRUE(isListed(rule)) << rule;

  ASSERT_EQ(h.getStructInfo(r.name), SDK_SUCCESS);
  ASSERT_EQ(static_cast<int>(h.mDataInfo.size()), r.count);
  bool differs = r.realSize != r.oneSize;
  for (int k = 0; k < r.count; ++k) {
    const LayoutMember& m = r.members[k];
    const StructBaseDataInfo* got = h.mDataInfo[k];
    EXPECT_EQ(got->name, m.name) << k;
    EXPECT_EQ(got->offset, m.oneOffset) << m.name;
    EXPECT_EQ(got->typeSize, m.oneSize) << m.name;
    differs = differs || m.realOffset != m.oneOffset || m.realSize != m.oneSize;
  }
  EXPECT_EQ(h.size(), r.oneSize);
  if (rules.empty()) {
    EXPECT_FALSE(differs) << "the view of a record without rules is the record";
  } else if (differs) {
    for (const std::string& rule : rules) ++differing[rule];
  }

  // A record the compiler agrees with takes the harness's values in a real
  // image, each at its own offset.
  if (rules.empty()) {
    std::vector<unsigned char> image(static_cast<size_t>(r.realSize), 0);
    ASSERT_EQ(h.copyDataInfoToStruct(image.data(), image.size(), h.mDataInfo), SDK_SUCCESS);
    for (int k = 0; k < r.count; ++k) {
      const StructBaseDataInfo* got = h.mDataInfo[k];
      if (got->value == nullptr || overwritten(r, k)) continue;
      EXPECT_EQ(std::memcmp(image.data() + r.members[k].realOffset, got->value,
                            static_cast<size_t>(got->typeSize)),
                0)
          << got->name;
    }
  }
  h.release();

  if (!r.isUnion) return;
  // As a union of its own: its largest member, the first of equal ones.
  int index = -1;
  int nameIndex = -1;
  ASSERT_TRUE(h.checkUnionType(r.name, index, nameIndex));
  ASSERT_EQ(h.getUnionInfo(index, nameIndex), SDK_SUCCESS);
  const LayoutAlternative* chosen = &r.alternatives[0];
  for (int a = 1; a < r.alternativeCount; ++a)
    if (r.alternatives[a].oneSize > chosen->oneSize) chosen = &r.alternatives[a];
  ASSERT_EQ(static_cast<int>(h.mDataInfo.size()), chosen->count);
  for (int k = 0; k < chosen->count; ++k) {
    const LayoutMember& m = r.members[chosen->first + k];
    EXPECT_EQ(h.mDataInfo[k]->name, m.name);
    EXPECT_EQ(h.mDataInfo[k]->offset, m.oneOffset) << m.name;
    EXPECT_EQ(h.mDataInfo[k]->typeSize, m.oneSize) << m.name;
  }
  h.release();
}

TEST(LayoutCorpus, HarnessLayoutIsTheCompilersButForItsListedRules) {
  std::map<std::string, int> differing;
  int records = 0;
  for (const LayoutSet& set : kLayoutSets) {
    Harness h;
    ASSERT_EQ(h.initStructInfo(set.folder), SDK_SUCCESS) << set.folder;
    for (int i = 0; i < set.count; ++i) {
      SCOPED_TRACE(std::string(set.folder) + set.records[i].name);
      checkRecord(h, set.records[i], differing);
      ++records;
    }
  }
  EXPECT_GT(records, 100);
  // Each listed rule is a real difference somewhere in the corpus.
  for (const auto& d : kDeliberateDifferences) EXPECT_GT(differing[d.rule], 0) << d.rule;
}

}  // namespace
