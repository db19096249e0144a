// Helpers of the capture tests: a frame sink that keeps frames, a clock the test moves, and pixel
// reads in a bottom-up RGB24 frame.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "CVideoCapture_Filter.h"
#include "ZTickSource64.h"
#include "ZUsingVideoCapture.h"

// Calls the `slot`th entry of an interface's table as another module does, through the raw table and
// never through the class, so a slot moved in the header shows as a wrong answer.
template <class Interface, class... Args>
LONG CallSlot(Interface* object, int slot, Args... args)
{
    using Fn = LONG(STDMETHODCALLTYPE*)(Interface*, Args...);
    void** table = *reinterpret_cast<void***>(object);
    Fn fn;
    std::memcpy(&fn, &table[slot], sizeof fn);
    return fn(object, args...);
}

class FrameSink : public ZFrameReceiver {
public:
    void OnFrame(const BYTE* bits, DWORD size, LONGLONG time) override;
    void OnFramesMissed(LONGLONG firstTime, LONGLONG count) override;
    size_t Count();
    // Frame periods the grabber reported as passed without a frame.
    LONGLONG Missed();
    std::vector<BYTE> Last();
    std::vector<LONGLONG> Times();

private:
    std::mutex m_lock;
    std::vector<BYTE> m_last;
    std::vector<LONGLONG> m_times;
    LONGLONG m_missed = 0;
};

class ManualTicks : public ZTickSource64 {
public:
    explicit ManualTicks(ULONGLONG start) : m_now(start) {}
    ULONGLONG GetTick64() override { return m_now.load(); }
    void Set(ULONGLONG ms) { m_now.store(ms); }
    void Advance(ULONGLONG ms) { m_now.fetch_add(ms); }

private:
    std::atomic<ULONGLONG> m_now;
};

// COLORREF of pixel (x, y), y counted from the top, in a bottom-up RGB24 frame `width` wide.
COLORREF FramePixel(const std::vector<BYTE>& frame, int width, int height, int x, int y);

// A screen-capture filter drawing with the test program's copy of the module's artwork, with one
// reference held by the caller (NonDelegatingRelease ends it).
CVideoCapture_Filter* NewVideoFilter(ZTickSource64* ticks = nullptr);
