// The one-time JPEG thumbnail of a recording: the current frame scaled to 160 × 120.
#pragma once

#include "PixelConversion.h"

// Scales the 4:2:0 planes (luma stride yStride) with the codec library's resampler and writes a
// baseline JPEG. FALSE, with nothing written, when the library or its resampler is missing or the
// file cannot be created.
BOOL WriteThumbnail(LPCWSTR path, const ZYuvPlanes& planes, int width, int height, int yStride);
