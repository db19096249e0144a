/*
 * Helpers the fake filters share. They build and inspect RGB video types with a VIDEOINFOHEADER,
 * check the transforms' RGB32 input, and make the allocator request for DecideBufferSize.
 * CFakeSignal pairs a critical section with a condition variable: streaming threads update through
 * it and test threads wait on it with a deadline.
 */
#include "FakeMedia.h"

#include <dvdmedia.h>

int FakeBitsPerPixel(const GUID& subtype)
{
    if (subtype == MEDIASUBTYPE_RGB32)
        return 32;
    if (subtype == MEDIASUBTYPE_RGB24)
        return 24;
    if (subtype == MEDIASUBTYPE_RGB565)
        return 16;
    if (subtype == MEDIASUBTYPE_FakeRle8)
        return 8;
    return 0;
}

HRESULT MakeFakeVideoType(CMediaType* pmt, const GUID& subtype, int width, int height, REFERENCE_TIME frameTime)
{
    const int bpp = FakeBitsPerPixel(subtype);
    // A subtype without a known bit depth gets no type.
    if (!bpp)
        return E_INVALIDARG;
    pmt->InitMediaType();
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!vih)
        return E_OUTOFMEMORY;
    ZeroMemory(vih, sizeof(*vih));
    // Rows are padded to a multiple of 4 bytes. For example, 5 RGB24 pixels are 15 bytes, rounded
    // up to 16, while 32 RGB32 pixels are exactly 128.
    const DWORD stride = ((static_cast<DWORD>(width) * bpp / 8) + 3) & ~3u;
    vih->AvgTimePerFrame = frameTime;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    // A positive height makes the picture bottom-up.
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = static_cast<WORD>(bpp);
    vih->bmiHeader.biCompression = subtype == MEDIASUBTYPE_RGB565    ? BI_BITFIELDS
                                   : subtype == MEDIASUBTYPE_FakeRle8 ? BI_RLE8
                                                                      : BI_RGB;
    // For the default 32x24 RGB32 frame this is 128 * 24 = 3072 bytes, which also becomes the
    // type's sample size.
    vih->bmiHeader.biSizeImage = stride * static_cast<DWORD>(height);
    SetRect(&vih->rcSource, 0, 0, width, height);
    vih->rcTarget = vih->rcSource;
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&subtype);
    pmt->SetFormatType(&FORMAT_VideoInfo);
    pmt->SetSampleSize(vih->bmiHeader.biSizeImage);
    pmt->SetTemporalCompression(FALSE);
    return S_OK;
}

bool FakeVideoSize(const AM_MEDIA_TYPE* pmt, int* width, int* height)
{
    // The format size and pointer are checked before the cast, so a short or missing format block
    // is never read.
    if (!pmt || pmt->formattype != FORMAT_VideoInfo || pmt->cbFormat < sizeof(VIDEOINFOHEADER) || !pmt->pbFormat)
        return false;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat);
    *width = vih->bmiHeader.biWidth;
    *height = vih->bmiHeader.biHeight;
    return true;
}

HRESULT CheckFakeRgb32Video(const CMediaType* pmt)
{
    int w = 0;
    int h = 0;
    if (pmt->majortype == MEDIATYPE_Video && pmt->subtype == MEDIASUBTYPE_RGB32 && FakeVideoSize(pmt, &w, &h))
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT SetFakeBuffers(IMemAllocator* pAlloc, const ALLOCATOR_PROPERTIES& request, long buffers, long frameBytes,
                       ALLOCATOR_PROPERTIES* pActual)
{
    ALLOCATOR_PROPERTIES want = request;
    // Each count and size is the larger of the caller's and the request's. A request for 5 buffers
    // against the source's 3 gives 5.
    want.cBuffers = buffers > want.cBuffers ? buffers : want.cBuffers;
    want.cbBuffer = frameBytes > want.cbBuffer ? frameBytes : want.cbBuffer;
    // An alignment below 1 is raised to 1, the smallest usable value.
    if (want.cbAlign < 1)
        want.cbAlign = 1;
    *pActual = ALLOCATOR_PROPERTIES{};
    const HRESULT hr = pAlloc->SetProperties(&want, pActual);
    if (FAILED(hr))
        return hr;
    // An allocator may succeed yet grant less than asked; that counts as failure here.
    return pActual->cBuffers >= want.cBuffers && pActual->cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

CFakeSignal::CFakeSignal()
{
    InitializeCriticalSection(&m_cs);
    InitializeConditionVariable(&m_cv);
}

CFakeSignal::~CFakeSignal()
{
    DeleteCriticalSection(&m_cs);
}

void CFakeSignal::Update(const std::function<void()>& change)
{
    EnterCriticalSection(&m_cs);
    change();
    LeaveCriticalSection(&m_cs);
    // Waking after leaving the lock lets a woken waiter take the lock without first blocking on
    // the updater.
    WakeAllConditionVariable(&m_cv);
}

bool CFakeSignal::WaitFor(const std::function<bool()>& ready, DWORD timeoutMs)
{
    // The deadline is fixed once, so unrelated wakeups only shorten the remaining sleep rather
    // than restarting it.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    EnterCriticalSection(&m_cs);
    bool ok = ready();
    while (!ok) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            break;
        // The sleep gives up the lock and retakes it before returning, so ready() is always
        // checked under the lock. A timeout just loops back to the deadline check.
        SleepConditionVariableCS(&m_cv, &m_cs, static_cast<DWORD>(deadline - now));
        ok = ready();
    }
    LeaveCriticalSection(&m_cs);
    return ok;
}

void CFakeSignal::Read(const std::function<void()>& read)
{
    EnterCriticalSection(&m_cs);
    read();
    LeaveCriticalSection(&m_cs);
}
