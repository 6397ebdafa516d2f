#include "OpenCLSymbol.h"

#include <dlfcn.h>

#include <new>

#include "DevicePath.h"
#include "LogPrintf.h"

namespace MurelOCL {

// Definition order is release order in reverse: at unload or exit the record
// is released (sSymbolsRelease) before the path list is destroyed, and both
// after the singleton, made later, has closed the library.
std::vector<std::string> gOpenclLibraryPaths = {
    "/vendor/lib64/egl/libGLES_mali.so",
    "/vendor/lib64/libOpenCL.so",
};

std::shared_ptr<OpenCLSymbols> OpenCLSymbolsOperator::gOpenclSymbols;

namespace {

// Empties the owner instead of leaving it to its destructor, so an entry point
// called later still finds a null record rather than a freed one.
struct SymbolsRelease {
  ~SymbolsRelease() { OpenCLSymbolsOperator::gOpenclSymbols.reset(); }
} sSymbolsRelease;

}  // namespace

bool OpenCLSymbols::LoadLibraryFromPath(const std::string& path) {
  mLibHandle = dlopen(path.c_str(), RTLD_NOW);
  if (mLibHandle == nullptr) return false;
#define MUREL_OCL_RESOLVE(result, name, ...) \
  name = reinterpret_cast<decltype(name)>(dlsym(mLibHandle, #name));
  MUREL_OCL_ENTRIES(MUREL_OCL_RESOLVE)
#undef MUREL_OCL_RESOLVE
  return true;
}

bool OpenCLSymbols::LoadOpenCLLibrary() {
  if (mLibHandle != nullptr) return true;
  try {
    for (const std::string& candidate : gOpenclLibraryPaths) {
      const std::string path = lmve::devicePath(candidate);
      if (LoadLibraryFromPath(path)) {
        LMVE_LOGD("use opencl library path:%s", path.c_str());
        return true;
      }
    }
  } catch (const std::bad_alloc&) {
    LMVE_LOGE("no memory for the OpenCL library path");
  }
  return false;
}

bool OpenCLSymbols::UnLoadOpenCLLibrary() {
  if (mLibHandle == nullptr) return true;
  if (dlclose(mLibHandle) != 0) return false;
  mLibHandle = nullptr;
  return true;
}

OpenCLSymbolsOperator::OpenCLSymbolsOperator() {
  LMVE_LOGD("start OpenCLSymbolsOperator !");
  if (!gOpenclSymbols) {
    try {
      gOpenclSymbols = std::shared_ptr<OpenCLSymbols>(new OpenCLSymbols());
    } catch (const std::bad_alloc&) {
      LMVE_LOGE("no memory for the OpenCL entries");
    }
    LMVE_LOGD(" OpenCLSymbols not already now !\n");
  } else {
    LMVE_LOGD(" OpenCLSymbols already now !\n");
  }
  if (gOpenclSymbols && !gOpenclSymbols->LoadOpenCLLibrary()) gOpenclSymbols.reset();
  LMVE_LOGD("end OpenCLSymbolsOperator !");
}

OpenCLSymbolsOperator::~OpenCLSymbolsOperator() {
  LMVE_LOGD("start ~OpenCLSymbolsOperator !");
  OpenCLSymbols* symbols = gOpenclSymbols.get();
  if (symbols == nullptr) return;
  symbols->UnLoadOpenCLLibrary();  // a failed close keeps the handle
  LMVE_LOGD("end ~OpenCLSymbolsOperator !");
}

}  // namespace MurelOCL
