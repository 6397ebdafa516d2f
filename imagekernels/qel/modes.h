// Format and mode tags of the kernel templates beyond the ones in types.h.
// Each has a single value: it names the layout a kernel instance was written
// for, so the instance name says what it converts.
#pragma once

#include "qel/types.h"

namespace qel {

enum class RGBFormat : int { RGB = 0 };
enum class RGBAFormat : int { RGBA = 0 };
enum class NormalizationType : int { None = 0 };
enum class SmoothPatchingMode : int { Linear = 0 };
enum class YUVEncodeStandard : int { BT601FullRange = 0 };

}  // namespace qel
