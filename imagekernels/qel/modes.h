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

// Crop helpers of the face stage number their turns like RotateMode. The
// face utilities may declare it too; the macro keeps one definition.
#ifndef QEL_HAS_RMTMODE
#define QEL_HAS_RMTMODE 1
enum class RMTMode : int { Rotate0 = 0, Rotate180 = 1, Rotate90 = 2, Rotate270 = 3 };
#endif

}  // namespace qel
