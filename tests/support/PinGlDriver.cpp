// Linked into every test binary of the AddressSanitizer build. Mesa's EGL
// unloads its software driver when the display is terminated, while blocks
// the driver allocated are still reachable only from the driver's own data;
// LeakSanitizer then sees them as leaks of an unknown module. Keeping the
// driver resident makes them reachable again, without hiding leaks of ours.
#include <dlfcn.h>

namespace {

struct PinGlDriver {
  PinGlDriver() {
    static const char* const kDrivers[] = {
#if defined(__x86_64__)
        "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
#elif defined(__aarch64__)
        "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so",
#endif
    };
    for (const char* path : kDrivers) {
      if (dlopen(path, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE) != nullptr) break;
    }
  }
};

const PinGlDriver kPin;

}  // namespace
