// The millisecond clock behind the pipeline's waits and pacing. Tests hand in their own to move
// time without waiting for it.
#pragma once

#include <windows.h>

class ZTickSource {
public:
    virtual ~ZTickSource() = default;
    // Milliseconds on a wrapping 32-bit clock, as GetTickCount counts them.
    virtual DWORD GetTick() = 0;
};

// The system's tick count; lives for the whole process.
ZTickSource* ZSystemTickSource();
