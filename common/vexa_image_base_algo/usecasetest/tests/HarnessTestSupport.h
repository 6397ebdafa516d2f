// Shared pieces of the harness tests: a harness whose state the tests may
// read, folders of header text, and the tracker's count of harness blocks.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ALGOGalloc.h"
#include "BaseTestSupport.h"
#include "CharacterAnalysis.h"
#include "SDKStatusCode.h"
#include "TempDir.h"

namespace harnesstest {

class Harness : public CharacterAnalysis {
 public:
  using CharacterAnalysis::mDataInfo;
  using CharacterAnalysis::mFileStruct;
  using CharacterAnalysis::mMaxValue;
  using CharacterAnalysis::mMinValue;
  using CharacterAnalysis::mRootNode;
  using CharacterAnalysis::mStructIndex;
  using CharacterAnalysis::mStructInfo;

  // Index of the definition that carries name, -1 when none does.
  int indexOf(const std::string& name) {
    int index = -1;
    int nameIndex = -1;
    findStruct(name, index, nameIndex);
    return index;
  }
  const StructBaseDataInfo* member(const std::string& name) const {
    for (const StructBaseDataInfo* r : mDataInfo)
      if (r && r->name == name) return r;
    return nullptr;
  }
  std::vector<std::string> memberNames() const {
    std::vector<std::string> out;
    for (const StructBaseDataInfo* r : mDataInfo) out.push_back(r ? r->name : "(null)");
    return out;
  }
  std::vector<int> offsets() const {
    std::vector<int> out;
    for (const StructBaseDataInfo* r : mDataInfo) out.push_back(r ? r->offset : -1);
    return out;
  }
  int size() { return getCurrentStructSize(mStructIndex, mDataInfo); }
};

// A folder of header files; its path ends with '/' as the harness expects.
class HeaderFolder {
 public:
  HeaderFolder() = default;
  explicit HeaderFolder(const std::string& text) { add("defs.h", text); }
  HeaderFolder& add(const std::string& name, const std::string& text) {
    mDir.write(name, text);
    return *this;
  }
  std::string path() const { return mDir.path() + "/"; }
  const basetest::TempDir& dir() const { return mDir; }

 private:
  basetest::TempDir mDir;
};

// Blocks the tracker holds that the harness made.
inline int harnessBlocks() {
  std::lock_guard<std::mutex> g(lmve::AlgorithmMemory::sMapLock);
  int n = 0;
  for (const auto& e : lmve::AlgorithmMemory::sMemMap)
    if (e.second.file == "CharacterAnalysis.cpp") ++n;
  return n;
}

// Tracking on, so every node, record and value is counted.
class HarnessTest : public basetest::TrackedTest {};

// Reads text as one header file and parses name; the parse's status.
inline int parse(Harness& h, const HeaderFolder& folder, const std::string& name) {
  const int read = h.initStructInfo(folder.path().c_str());
  if (read != SDK_SUCCESS) return read;
  return h.getStructInfo(name);
}

}  // namespace harnesstest
