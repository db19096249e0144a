// Snapshots of the video filter's last picture: JPEG files named after a prefix and a stamp that
// no earlier snapshot of this process has used.
#pragma once

#include <windows.h>

struct AVFrame;

// Scales the 4:2:0 picture to `width` (height in proportion) and writes prefix + stamp + ".jpg".
HRESULT ZWriteSnapshot(const AVFrame* picture, const wchar_t* prefix, int width, int serial);
