// Mesa has no default EGL display without a window system; the GPU worker's
// context then needs the surfaceless platform. Set before any test runs.
#include <stdlib.h>

namespace {
struct EglPlatform {
  EglPlatform() { setenv("EGL_PLATFORM", "surfaceless", 0); }
} gEglPlatform;
}  // namespace
