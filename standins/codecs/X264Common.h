// What the two H.264 stand-ins over libx264 share.
#pragma once

#include <stdint.h>

#include <string>

#include <x264.h>

// The real library's own processor detection (declared outside its public header).
extern "C" uint32_t x264_cpu_detect(void);

namespace zx264 {

// The real library's processor flags, limited to what the caller's older flag set allows. The
// older bits mean other things in newer releases, so they are never passed as they stand.
uint32_t AllowedCpu(unsigned callerFlags);

// The caller's older feature bits for what the processor has.
unsigned DetectedCallerFlags();

// Routes the library's log to the debugger output.
void LogToDebugger(void* priv, int level, const char* format, va_list args);

// A path in the ANSI code page as UTF-8, which the real library opens files by.
std::string AnsiToUtf8(const char* ansi);

// The parameters every use of the real library here shares: zero latency (no B pictures, no look-
// ahead, no macroblock tree, threads split pictures), constant frame rate, Annex B units.
void ZeroLatencyDefaults(x264_param_t* param);

// Length of the start code a unit from the real library begins with (3 or 4; 0 when none).
int StartCodeLength(const uint8_t* payload, int size);

}  // namespace zx264
