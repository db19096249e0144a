/*
 * Implements the video source filter over a ZUsingVideoCapture grabber. Initialize checks and
 * clamps the requested picture, works out the frame time, builds the grabber, an RGB24 media type
 * and the one output pin, and keeps the header it advertised. The IZcfVideo setters and getters
 * pass through to the grabber once Ready() holds. The grab thread calls OnFrame and
 * OnFramesMissed, which stamp frames from the base time and count drops against the pin by frame
 * number.
 */
#include "CVideoCapture_Filter.h"

#include <new>

namespace {

LONG Result(BOOL done)
{
    return done ? ZCF_OK : ZCF_FAILED;
}

} // namespace

CVideoCapture_Filter::CVideoCapture_Filter(LPUNKNOWN outer, HRESULT* phr, HINSTANCE resources, ZTickSource64* ticks)
    : CCapture_Filter(L"Tavrex Video Capture Filter", outer, CLSID_ZcfVideoCapture, phr, ticks), m_resources(resources)
{
}

CVideoCapture_Filter::~CVideoCapture_Filter()
{
    // The grab thread calls into this filter: it ends before anything else goes.
    m_grabber.reset();
}

STDMETHODIMP CVideoCapture_Filter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IZcfVideo)
        return GetInterface(static_cast<IZcfVideo*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

LONG CVideoCapture_Filter::Initialize(LONG width, LONG height, LONG rateNumerator, LONG rateDenominator, LONG itemCount)
{
    // A zero numerator is refused here, before the division below.
    if (m_initialized || rateNumerator == 0)
        return ZCF_FAILED;
    // Sizes and rates come from a cast description or the registry: a picture of no pixels or a
    // rate with a sign or without a denominator is refused, a picture larger than any format we
    // write is cut to the largest, before anything is allocated.
    if (width <= 0 || height <= 0 || rateNumerator < 0 || rateDenominator <= 0)
        return ZCF_FAILED;
    // cut is recorded before clamping, since the clamped values no longer show it; it turns an OK
    // answer into ZCF_ADJUSTED.
    const bool cut = width > ZUsingVideoCapture::MAX_SIDE || height > ZUsingVideoCapture::MAX_SIDE;
    if (width > ZUsingVideoCapture::MAX_SIDE)
        width = ZUsingVideoCapture::MAX_SIDE;
    if (height > ZUsingVideoCapture::MAX_SIDE)
        height = ZUsingVideoCapture::MAX_SIDE;
    // Frame time in units of 10,000,000 a second: 30/1 gives 333,333, and 30000/1001 gives 333,666
    // after the integer division.
    const ULONGLONG frameTime = static_cast<ULONGLONG>(static_cast<ULONG>(rateDenominator)) * 10000000ULL /
                                static_cast<ULONG>(rateNumerator);
    // The grabber is given a 320 x 240 source rectangle whatever size was asked.
    const RECT defaultSource = {0, 0, 320, 240};
    std::unique_ptr<ZUsingVideoCapture> grabber(new (std::nothrow) ZUsingVideoCapture(
        width, height, defaultSource, itemCount, static_cast<LONGLONG>(frameTime), this, m_resources, m_ticks));
    if (!grabber || !grabber->HasItems())
        return ZCF_FAILED;

    // The header is built from the grabber's size and frame time, not from the request.
    const int W = grabber->FrameWidth(), H = grabber->FrameHeight();
    const LONGLONG T = grabber->FrameTime();
    VIDEOINFOHEADER vih = {};
    vih.rcSource = RECT{0, 0, W, H};
    vih.rcTarget = vih.rcSource;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = W;
    vih.bmiHeader.biHeight = H;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 24;
    vih.bmiHeader.biCompression = BI_RGB;
    // Three bytes a pixel: 320 x 240 gives 230,400 bytes.
    vih.bmiHeader.biSizeImage = static_cast<DWORD>(W) * H * 3;
    // 4096 x 4096 at 60 frames a second is more bits a second than a DWORD holds.
    const ULONGLONG bitRate = static_cast<ULONGLONG>(10000000 / T) * vih.bmiHeader.biSizeImage * 8;
    // Anything past a DWORD reads as its largest value.
    vih.dwBitRate = bitRate > 0xFFFFFFFFULL ? 0xFFFFFFFFUL : static_cast<DWORD>(bitRate);
    vih.AvgTimePerFrame = T;

    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_RGB24);
    mt.SetFormatType(&FORMAT_VideoInfo);
    mt.SetTemporalCompression(FALSE);
    mt.SetSampleSize(1);
    if (!mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof vih))
        return ZCF_FAILED;

    HRESULT hr = S_OK;
    // The state lock is held from here to the end, while the pin is made and the members are set.
    CAutoLock lock(&m_cStateLock);
    CVideoCapture_OutputPin* pin = new (std::nothrow) CVideoCapture_OutputPin(&hr, this, {mt}, 0, GetRequestHandle());
    if (!pin)
        return ZCF_FAILED;
    if (FAILED(hr)) {
        delete pin;
        return ZCF_FAILED;
    }
    // The members change only after the pin exists, so any failure above leaves the filter
    // uninitialized and free to try again.
    m_pin = pin;
    m_format = vih;
    m_grabber = std::move(grabber);
    m_initialized = 1;
    // ZCF_OK comes only for a 320 x 240 request that was not cut and whose frame time the grabber
    // kept. Any other successful call answers ZCF_ADJUSTED, though the filter is initialized
    // either way.
    return !cut && width == 320 && height == 240 && static_cast<LONGLONG>(frameTime) == T ? ZCF_OK : ZCF_ADJUSTED;
}

LONG CVideoCapture_Filter::IsInitialized(BOOL* initialized)
{
    if (initialized)
        *initialized = m_initialized;
    return ZCF_OK;
}

LONG CVideoCapture_Filter::IsCapturing(BOOL* capturing)
{
    // Capturing here means the grabber's thread exists.
    if (!Ready() || !capturing)
        return ZCF_FAILED;
    *capturing = m_grabber->ThreadExists();
    return ZCF_OK;
}

LONG CVideoCapture_Filter::SelectMainItem(UINT item)
{
    return Ready() ? Result(m_grabber->SelectMainItem(item)) : ZCF_FAILED;
}

LONG CVideoCapture_Filter::SetDestRect(UINT item, LONG left, LONG top, LONG right, LONG bottom)
{
    return Ready() ? Result(m_grabber->SetDestRect(item, RECT{left, top, right, bottom})) : ZCF_FAILED;
}

LONG CVideoCapture_Filter::GetDestRect(UINT item, BOOL* isMain, RECT* rect)
{
    return Ready() ? Result(m_grabber->GetDestRect(item, isMain, rect)) : ZCF_FAILED;
}

LONG CVideoCapture_Filter::GetItemCount(int* count)
{
    if (!Ready() || !count)
        return ZCF_FAILED;
    *count = m_grabber->ItemCount();
    return ZCF_OK;
}

LONG CVideoCapture_Filter::GetMainItem(int* item)
{
    if (!Ready() || !item)
        return ZCF_FAILED;
    *item = m_grabber->MainItem();
    return ZCF_OK;
}

LONG CVideoCapture_Filter::SetSourceRect(UINT item, LONG left, LONG top, LONG right, LONG bottom)
{
    if (!Ready())
        return ZCF_FAILED;
    // Success here answers ZCF_DONE rather than ZCF_OK.
    return m_grabber->SetSourceRect(item, RECT{left, top, right, bottom}) ? ZCF_DONE : ZCF_FAILED;
}

LONG CVideoCapture_Filter::GetSourceRect(UINT item, RECT* rect)
{
    return Ready() ? Result(m_grabber->GetSourceRect(item, rect)) : ZCF_FAILED;
}

LONG CVideoCapture_Filter::GetVideoInfo(VIDEOINFOHEADER* info)
{
    if (!Ready() || !info)
        return ZCF_FAILED;
    *info = m_format;
    return ZCF_OK;
}

LONG CVideoCapture_Filter::SetStandbyImage(const BITMAPINFO* picture)
{
    return Ready() ? Result(m_grabber->SetStandbyImage(picture)) : ZCF_FAILED;
}

LONG CVideoCapture_Filter::Reserved(DWORD)
{
    // Succeeds once ready, without using the value.
    return Ready() ? ZCF_OK : ZCF_FAILED;
}

LONG CVideoCapture_Filter::SetStandby(UINT item, BOOL standby)
{
    return Ready() ? Result(m_grabber->SetStandby(item, standby)) : ZCF_FAILED;
}

LONG CVideoCapture_Filter::GetStandby(UINT item, BOOL* standby)
{
    return Ready() ? Result(m_grabber->GetStandby(item, standby)) : ZCF_FAILED;
}

LONG CVideoCapture_Filter::SetDrawCursor(UINT item, BOOL draw)
{
    return Ready() ? Result(m_grabber->SetDrawCursor(item, draw)) : ZCF_FAILED;
}

LONG CVideoCapture_Filter::GetDrawCursor(UINT item, BOOL* draw)
{
    return Ready() ? Result(m_grabber->GetDrawCursor(item, draw)) : ZCF_FAILED;
}

LONG CVideoCapture_Filter::SetKeepAspect(UINT item, BOOL keep)
{
    return Ready() ? Result(m_grabber->SetKeepAspect(item, keep)) : ZCF_FAILED;
}

LONG CVideoCapture_Filter::GetKeepAspect(UINT item, BOOL* keep)
{
    return Ready() ? Result(m_grabber->GetKeepAspect(item, keep)) : ZCF_FAILED;
}

LONG CVideoCapture_Filter::SetBackgroundColor(UINT item, COLORREF color)
{
    return Ready() ? Result(m_grabber->SetBackgroundColor(item, color)) : ZCF_FAILED;
}

LONG CVideoCapture_Filter::GetBackgroundColor(UINT item, COLORREF* color)
{
    return Ready() ? Result(m_grabber->GetBackgroundColor(item, color)) : ZCF_FAILED;
}

STDMETHODIMP CVideoCapture_Filter::GetPages(CAUUID* pages)
{
    return ZOnePropertyPage(pages, CLSID_ZcfVideoCaptureProp);
}

LONGLONG CVideoCapture_Filter::FrameNumber(LONGLONG time) const
{
    // Example: with base 0 and AvgTimePerFrame 333,333, a frame at 1,000,000 is frame 3; a zero
    // frame time gives frame 0 instead of dividing.
    return m_format.AvgTimePerFrame > 0 ? (time - m_baseTime) / m_format.AvgTimePerFrame : 0;
}

void CVideoCapture_Filter::OnFrame(const BYTE* bits, DWORD size, LONGLONG time)
{
    // Frames of an unconnected pin go nowhere and count as nothing.
    if (size == 0 || !m_pin || !m_pin->IsConnected())
        return;
    // A frame that would only be dropped is not copied first.
    if (m_pin->QueueFull()) {
        // The drop is recorded against the frame's number counted from the base time.
        m_pin->CountDropped(FrameNumber(time));
        return;
    }
    ZPacket* packet = m_pin->Pool().Take();
    // An empty pool or a failed copy counts the frame as dropped, just like a full queue.
    if (!packet || !packet->SetData(bits, size)) {
        ZReleasePacket(packet);
        m_pin->CountDropped(FrameNumber(time));
        return;
    }
    packet->m_streamIndex = 0;
    packet->m_syncPoint = TRUE;
    // Each frame lasts exactly one average frame time from its capture time minus the base time.
    packet->m_start = time - m_baseTime;
    packet->m_stop = packet->m_start + m_format.AvgTimePerFrame;
    HandOver(packet);
}

void CVideoCapture_Filter::OnFramesMissed(LONGLONG firstTime, LONGLONG count)
{
    if (!m_pin || !m_pin->IsConnected())
        return;
    // A gap in grabbing is counted as count drops starting at the first missed frame's number;
    // nothing is counted while the pin is unconnected.
    m_pin->CountDropped(FrameNumber(firstTime), count);
}
