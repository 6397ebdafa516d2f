// libFuzzer target of the programs-file reader. The expected version and
// count are taken from the input itself, so most inputs get past the header
// checks to the size table. A refused file must leave the caller's list as it
// was; an accepted one must append exactly the bytes behind the table.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "LogPrintf.h"
#include "OCLUtils.h"

namespace {

uint32_t word(const uint8_t* data, size_t size, size_t at) { return ocltest::fieldAt<uint32_t>(data, size, at); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ocltest::inputAsFile(data, size);
  lmve::LogPrintf::setLogStatus(0);

  const int programCount = static_cast<int>(word(data, size, 16));
  const std::vector<unsigned char> earlier = {0xAB, 0xCD};
  std::vector<std::vector<unsigned char>> binaries = {earlier};
  const int status = _load_programs_from_file(path.c_str(), programCount, word(data, size, 0), word(data, size, 4),
                                              word(data, size, 8), word(data, size, 12), binaries);
  if (binaries.empty() || binaries[0] != earlier) std::abort();
  if (status != SDK_SUCCESS) {
    if (binaries.size() != 1) std::abort();
    return 0;
  }
  if (binaries.size() != 1 + static_cast<size_t>(programCount)) std::abort();
  size_t at = 24 + 4 * static_cast<size_t>(programCount);
  for (size_t i = 1; i < binaries.size(); ++i) {
    if (binaries[i].size() != word(data, size, 24 + 4 * (i - 1))) std::abort();
    if (!binaries[i].empty() && std::memcmp(binaries[i].data(), data + at, binaries[i].size()) != 0) std::abort();
    at += binaries[i].size();
  }
  if (at != size) std::abort();
  return 0;
}
