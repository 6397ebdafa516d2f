// Mode enumerations shared by the kernel entries.
#pragma once

namespace qel {

enum class InterpMode : int { Nearest = 0, Bilinear = 1, Area = 2 };

// Rotate90 and Rotate270 are clockwise.
enum class RotateMode : int { Rotate0 = 0, Rotate180 = 1, Rotate90 = 2, Rotate270 = 3 };

enum class BorderType : int { Constant = 0, Reflect101 = 4 };

// Crop orientation of the face stage's point and rectangle mappers, numbered
// like RotateMode.
enum class RMTMode : int { Rotate0 = 0, Rotate180 = 1, Rotate90 = 2, Rotate270 = 3 };

}  // namespace qel
