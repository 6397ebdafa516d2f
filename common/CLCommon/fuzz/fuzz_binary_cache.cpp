// libFuzzer target of the binary-cache reader. The expected version is taken
// from the input, so most inputs reach the pair table. A refused file must
// leave the caller's list as it was; an accepted one must append, for each
// pair, exactly the bytes the pair names.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "LogPrintf.h"
#include "OCLUtils.h"

namespace {

uint64_t word(const uint8_t* data, size_t size, size_t at) { return ocltest::fieldAt<uint64_t>(data, size, at); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ocltest::inputAsFile(data, size);
  lmve::LogPrintf::setLogStatus(0);

  const std::vector<unsigned char> earlier = {0xAB, 0xCD};
  std::vector<std::vector<unsigned char>> binaries = {earlier};
  const int status = loadProgramsBinaryFromCache(path.c_str(), binaries, word(data, size, 0));
  if (binaries.empty() || binaries[0] != earlier) std::abort();
  if (status != SDK_SUCCESS) {
    if (binaries.size() != 1) std::abort();
    return 0;
  }
  if (binaries.size() != 1 + word(data, size, 8)) std::abort();
  for (size_t i = 1; i < binaries.size(); ++i) {
    const uint64_t offset = word(data, size, 16 * i);
    const uint64_t length = word(data, size, 16 * i + 8);
    if (binaries[i].size() != length || offset + length > size) std::abort();
    if (length > 0 && std::memcmp(binaries[i].data(), data + offset, length) != 0) std::abort();
  }
  return 0;
}
