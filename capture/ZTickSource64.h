// The millisecond clock behind the grabber's due times and the frame stamps. It counts in 64 bits so
// that a machine up for more than 49.7 days keeps grabbing; tests hand in their own to move time
// (and to cross the 32-bit wrap) without waiting.
#pragma once

#include <windows.h>

class ZTickSource64 {
public:
    virtual ~ZTickSource64() = default;
    virtual ULONGLONG GetTick64() = 0;
};

// GetTickCount64; lives for the whole process.
ZTickSource64* ZSystemTickSource64();
