// The exported OpenCL entry points: each forwards to the entry of its own name
// in the library that the loader opened. The rest of the OpenCL layer calls
// OpenCL by these names.
#include "LogPrintf.h"
#include "OpenCLEntryFailure.h"
#include "OpenCLSymbol.h"

namespace MurelOCL {
namespace {

// The entry behind `field`, or null while no library is open: before the
// first load, after a failed one, after the close at exit (the fields then
// still hold the closed library's addresses) and for a name it lacks.
template <typename F>
F openEntry(F OpenCLSymbols::*field) {
  const OpenCLSymbols* symbols = OpenCLSymbolsOperator::getOpenclSymbolsPtr();
  if (symbols == nullptr || symbols->mLibHandle == nullptr) return nullptr;
  return symbols->*field;
}

}  // namespace
}  // namespace MurelOCL

#define MUREL_OCL_FORWARDER(result, name, ...)                                   \
  extern "C" CL_API_ENTRY result CL_API_CALL name(MUREL_OCL_PARAMS(__VA_ARGS__)) { \
    const auto entry = MurelOCL::openEntry(&MurelOCL::OpenCLSymbols::name);      \
    if (entry == nullptr) {                                                      \
      LMVE_LOGE("Error for %s, %d\n", __FILE__, __LINE__);                       \
      return MurelOCL::failedEntryResult<result>(CL_INVALID_OPERATION, MUREL_OCL_ARGS(__VA_ARGS__)); \
    }                                                                            \
    return entry(MUREL_OCL_ARGS(__VA_ARGS__));                                   \
  }

MUREL_OCL_ENTRIES(MUREL_OCL_FORWARDER)
