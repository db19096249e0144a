// Shared pieces of the test filters: class ids, the uncompressed video types they speak, and a
// small bounded wait on counters that streaming threads bump.
#pragma once

#include "dsbase.h"

#include <functional>

// {D023E759-B64A-4455-A801-65650B59BE7A}
inline constexpr GUID CLSID_FakeVideoSource = {0xd023e759, 0xb64a, 0x4455, {0xa8, 0x01, 0x65, 0x65, 0x0b, 0x59, 0xbe, 0x7a}};
// {2C8D9135-0312-4B11-9685-338845C41A5D}
inline constexpr GUID CLSID_FakeInPlaceFilter = {0x2c8d9135, 0x0312, 0x4b11, {0x96, 0x85, 0x33, 0x88, 0x45, 0xc4, 0x1a, 0x5d}};
// {E5EF74BD-3964-44C9-B0E1-42EDBF7888F2}
inline constexpr GUID CLSID_FakeCopyFilter = {0xe5ef74bd, 0x3964, 0x44c9, {0xb0, 0xe1, 0x42, 0xed, 0xbf, 0x78, 0x88, 0xf2}};
// {73F10A62-6A8D-4506-896E-57C1BC6CE2ED}
inline constexpr GUID CLSID_FakeRenderer = {0x73f10a62, 0x6a8d, 0x4506, {0x89, 0x6e, 0x57, 0xc1, 0xbc, 0x6c, 0xe2, 0xed}};

// 8-bit run-length pictures (BI_RLE8) under their FOURCC-style subtype; the fakes only describe them.
inline constexpr GUID MEDIASUBTYPE_FakeRle8 = {BI_RLE8, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Bits per pixel of the RGB subtypes the fakes use (RGB32, RGB24, RGB565) and of RLE8; 0 for others.
int FakeBitsPerPixel(const GUID& subtype);

// A bottom-up RGB video type with a VIDEOINFOHEADER.
HRESULT MakeFakeVideoType(CMediaType* pmt, const GUID& subtype, int width, int height, REFERENCE_TIME frameTime);

// Width and height of a video type with a VIDEOINFOHEADER; false for anything else.
bool FakeVideoSize(const AM_MEDIA_TYPE* pmt, int* width, int* height);

// The input check of the transform fakes: RGB32 video with a VIDEOINFOHEADER, else
// VFW_E_TYPE_NOT_ACCEPTED.
HRESULT CheckFakeRgb32Video(const CMediaType* pmt);

// What the fakes' DecideBufferSize asks of an allocator: at least `buffers` buffers of at least
// `frameBytes` (and whatever more pRequest wants); E_FAIL when *pActual falls short.
HRESULT SetFakeBuffers(IMemAllocator* pAlloc, const ALLOCATOR_PROPERTIES& request, long buffers, long frameBytes,
                       ALLOCATOR_PROPERTIES* pActual);

// The reference a fake's Create hands out: null when the object was not made or its constructor
// reported a failure in hr (read only after the object was made).
template <class T>
T* FakeCreated(T* object, const HRESULT& hr)
{
    if (!object)
        return nullptr;
    object->NonDelegatingAddRef();
    if (FAILED(hr)) {
        object->NonDelegatingRelease();
        return nullptr;
    }
    return object;
}

// A counter that streaming threads change and test threads wait on, with a deadline.
class CFakeSignal {
public:
    CFakeSignal();
    ~CFakeSignal();
    CFakeSignal(const CFakeSignal&) = delete;
    CFakeSignal& operator=(const CFakeSignal&) = delete;

    // Runs `change` under the lock and wakes every waiter.
    void Update(const std::function<void()>& change);
    // Waits until `ready` (checked under the lock) holds; false after timeoutMs.
    bool WaitFor(const std::function<bool()>& ready, DWORD timeoutMs);
    // Runs `read` under the lock.
    void Read(const std::function<void()>& read);
    // A copy of `value` (a member the streaming threads change) taken under the lock.
    template <class T>
    T Get(const T& value)
    {
        T copy{};
        Read([&] { copy = value; });
        return copy;
    }

private:
    CRITICAL_SECTION m_cs;
    CONDITION_VARIABLE m_cv;
};
