// Run-time loader of the device's OpenCL library. The library is not linked
// against OpenCL: the first wrapper construction opens the first candidate
// library that exists and keeps its entry addresses in one process-wide record,
// which the exported entry points read on every call.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "OpenCLEntryList.h"

namespace MurelOCL {

// Candidate libraries in the order tried; device paths, mapped through
// lmve::devicePath when opened.
extern std::vector<std::string> gOpenclLibraryPaths;

// One entry address per exported entry point, then the library handle. A plain
// record: made zero-filled (value-initialised) and freed by its shared owner.
struct OpenCLSymbols {
#define MUREL_OCL_FIELD(result, name, ...) decltype(&::name) name;
  MUREL_OCL_ENTRIES(MUREL_OCL_FIELD)
#undef MUREL_OCL_FIELD
  void* mLibHandle;

  // True when a library is open afterwards; opens nothing while one is open.
  // Running out of memory fails the load.
  bool LoadOpenCLLibrary();
  // Opens `path` with RTLD_NOW and resolves every entry by its own name (a
  // missing name leaves its field null); true when the library opened.
  bool LoadLibraryFromPath(const std::string& path);
  // Closes the library; true when none is open afterwards. The entry fields
  // keep their values: the entry points test mLibHandle before using them.
  bool UnLoadOpenCLLibrary();
};

class OpenCLSymbolsOperator {
 public:
  // Makes the record when there is none and loads the library into it; a
  // failed load, for want of memory too, leaves the owner empty.
  OpenCLSymbolsOperator();
  // Closes the record's library; the record itself lives on until exit.
  ~OpenCLSymbolsOperator();
  OpenCLSymbolsOperator(const OpenCLSymbolsOperator&) = delete;
  OpenCLSymbolsOperator& operator=(const OpenCLSymbolsOperator&) = delete;

  // Empty until the first wrapper construction, after a failed load and after
  // the release at exit.
  static std::shared_ptr<OpenCLSymbols> gOpenclSymbols;

  static OpenCLSymbols* getOpenclSymbolsPtr() { return gOpenclSymbols.get(); }

  // The one loader of the process, made (and the library loaded) on the first
  // call only; a load that failed then is never tried again.
  static void createOpenCLSymbolsOperatorSingleInstance() {
    static OpenCLSymbolsOperator symbols_operator;
    (void)symbols_operator;
  }
};

}  // namespace MurelOCL
