/*
 * Adapts the older caller interface to the current libx264. AllowedCpu and DetectedCallerFlags
 * translate processor feature bits in each direction. ZeroLatencyDefaults sets the parameters
 * every encoder here starts from and installs LogToDebugger as the log sink. AnsiToUtf8 turns
 * code-page paths into the UTF-8 the library opens, and StartCodeLength measures the Annex B
 * prefix so it can be stripped from each unit.
 */
#include "X264Common.h"

#include <windows.h>

#include <stdio.h>

#include <ZX264Api.h>

namespace zx264 {

uint32_t AllowedCpu(unsigned callerFlags)
{
    // Starts from what the processor really has and only removes bits, so a caller can never
    // enable a feature the machine lacks.
    uint32_t real = x264_cpu_detect();
    if (!(callerFlags & ZX264_CPU_MMX))
        return 0;
    // Every library bit from SSE2 upward, speed hints included, so refusing a level also refuses
    // everything built on it.
    const uint32_t fromSse2 = X264_CPU_SSE2 | X264_CPU_SSE2_IS_SLOW | X264_CPU_SSE2_IS_FAST | X264_CPU_LZCNT |
                              X264_CPU_SSE3 | X264_CPU_SSSE3 | X264_CPU_SSE4 | X264_CPU_SSE42 | X264_CPU_AVX |
                              X264_CPU_XOP | X264_CPU_FMA4 | X264_CPU_FMA3 | X264_CPU_BMI1 | X264_CPU_BMI2 |
                              X264_CPU_AVX2 | X264_CPU_AVX512 | X264_CPU_SLOW_SHUFFLE | X264_CPU_SLOW_PSHUFB |
                              X264_CPU_SLOW_PALIGNR;
    if (!(callerFlags & ZX264_CPU_SSE2))
        real &= ~fromSse2;
    if (!(callerFlags & ZX264_CPU_SSE))
        real &= ~(X264_CPU_SSE | fromSse2);
    // MMX2 survives if the caller allows either MMXEXT or SSE: MMX|MMXEXT drops SSE and everything
    // above it but keeps MMX2.
    if (!(callerFlags & (ZX264_CPU_MMXEXT | ZX264_CPU_SSE)))
        real &= ~(X264_CPU_MMX2 | X264_CPU_SSE | fromSse2);
    return real;
}

unsigned DetectedCallerFlags()
{
    const uint32_t real = x264_cpu_detect();
    unsigned flags = 0;
    if (real & X264_CPU_MMX)
        flags |= ZX264_CPU_MMX;
    if (real & X264_CPU_MMX2)
        flags |= ZX264_CPU_MMXEXT;
    if (real & X264_CPU_SSE)
        flags |= ZX264_CPU_SSE;
    if (real & X264_CPU_SSE2)
        flags |= ZX264_CPU_SSE2;
    return flags;
}

void LogToDebugger(void*, int level, const char* format, va_list args)
{
    static const char* const names[] = {"error", "warning", "info", "debug"};
    char line[1024];
    // Levels outside 0 to 3 print as "?"; the message follows this prefix and is cut at the
    // buffer's end.
    const int used = snprintf(line, sizeof line, "x264 [%s]: ", level >= 0 && level <= 3 ? names[level] : "?");
    vsnprintf(line + used, sizeof line - used, format, args);
    OutputDebugStringA(line);
}

std::string AnsiToUtf8(const char* ansi)
{
    if (!ansi || !*ansi)
        return std::string();
    // Length -1 makes both conversions count the terminator, which the final resize drops.
    const int wide = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
    if (wide <= 0)
        return std::string();
    std::wstring w(wide, L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, &w[0], wide);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return std::string();
    std::string utf8(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
    utf8.resize(bytes - 1);
    return utf8;
}

void ZeroLatencyDefaults(x264_param_t* param)
{
    x264_param_default_preset(param, "medium", "zerolatency");
    param->i_bframe = 0;
    param->rc.i_lookahead = 0;
    param->i_sync_lookahead = 0;
    param->rc.b_mb_tree = 0;
    param->b_sliced_threads = 1;
    param->b_vfr_input = 0;
    // Each unit then begins with a start code, which StartCodeLength finds so it can be stripped.
    param->b_annexb = 1;
    param->i_csp = X264_CSP_I420;
    param->pf_log = LogToDebugger;
    param->i_log_level = X264_LOG_WARNING;
}

int StartCodeLength(const uint8_t* payload, int size)
{
    if (size >= 4 && payload[0] == 0 && payload[1] == 0 && payload[2] == 0 && payload[3] == 1)
        return 4;
    if (size >= 3 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1)
        return 3;
    return 0;
}

}  // namespace zx264
