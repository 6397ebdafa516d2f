#pragma once
#include "ImageOperation.h"

// 10-bit RGBA (R bits 0-9, G 10-19, B 20-29, A 30-31, little-endian words)
// to and from 8-bit RGBA over plane 0 as packed rows; a null target converts
// in place. Formats are left to the caller.
int ConvertRGBA1010102ToRGBA8888(Image* src, Image* dst);
int ConvertRGBA8888ToRGBA1010102(Image* src, Image* dst);
