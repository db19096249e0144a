/*
 * Collects grabber output for tests. FrameSink keeps the last frame, every stamp and the missed
 * periods under one mutex and returns copies, so the test thread can read while the grabber's
 * thread writes.
 */
#include "CaptureTestSupport.h"

void FrameSink::OnFrame(const BYTE* bits, DWORD size, LONGLONG time)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_last.assign(bits, bits + size);
    m_times.push_back(time);
}

void FrameSink::OnFramesMissed(LONGLONG, LONGLONG count)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_missed += count;
}

LONGLONG FrameSink::Missed()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_missed;
}

size_t FrameSink::Count()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_times.size();
}

std::vector<BYTE> FrameSink::Last()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_last;
}

std::vector<LONGLONG> FrameSink::Times()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_times;
}

COLORREF FramePixel(const std::vector<BYTE>& frame, int width, int height, int x, int y)
{
    // Row height-1-y, 3 bytes a pixel, no row padding: pixel (0, 0) of a 320 x 240 frame starts at
    // 239 * 320 * 3 = 229440.
    const size_t at = (static_cast<size_t>(height - 1 - y) * width + x) * 3;
    if (at + 2 >= frame.size())
        return CLR_INVALID;
    return RGB(frame[at + 2], frame[at + 1], frame[at]);
}

CVideoCapture_Filter* NewVideoFilter(ZTickSource64* ticks)
{
    HRESULT hr = S_OK;
    auto* filter = new CVideoCapture_Filter(nullptr, &hr, GetModuleHandleW(nullptr), ticks);
    // The reference the caller owns; hr is not checked.
    filter->NonDelegatingAddRef();
    return filter;
}
