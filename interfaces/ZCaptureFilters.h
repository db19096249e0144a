// The capture module's contracts with its hosts: the screen-capture filter's IZcfVideo, the audio
// capture filter's IZcfAudio and the class ids of both filters and their property pages. The studio
// calls these across modules, so slot order, argument widths and result codes are fixed.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <mmsystem.h>
#ifndef NO_DSHOW_STRSAFE
#define NO_DSHOW_STRSAFE
#endif
#include <dshow.h>

#include <cstddef>

// Results of both interfaces: small codes, not HRESULTs.
enum : LONG {
    ZCF_OK = 0,
    // Initialize: the size or the rate was adjusted (still a success). SetSourceRect: done.
    ZCF_ADJUSTED = 1,
    ZCF_DONE = 1,
    ZCF_FAILED = 2,
};

EXTERN_C const GUID DECLSPEC_SELECTANY IID_IZcfVideo =
    {0x1af2c4a8, 0xaa5f, 0x4239, {0x9b, 0xf3, 0x29, 0xa8, 0x4b, 0x38, 0xe8, 0x52}};
EXTERN_C const GUID DECLSPEC_SELECTANY IID_IZcfAudio =
    {0xc0f487a1, 0xef32, 0x4927, {0xa5, 0x3f, 0x5c, 0xea, 0x5a, 0x6a, 0x13, 0x78}};

EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_ZcfAudioCapture =
    {0x2fb2e748, 0x8518, 0x442b, {0xaa, 0x90, 0xf8, 0x24, 0x34, 0x6b, 0x4e, 0x2a}};
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_ZcfAudioCaptureProp =
    {0x33607e40, 0x2a10, 0x4f2c, {0x8d, 0x1c, 0xfb, 0x0d, 0xe2, 0x26, 0x10, 0x9d}};
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_ZcfVideoCapture =
    {0x5582cc3f, 0xf232, 0x47a3, {0x8e, 0xe1, 0x48, 0x07, 0x3f, 0x72, 0xee, 0x1d}};
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_ZcfVideoCaptureProp =
    {0xad56a38f, 0x6d79, 0x4449, {0xb2, 0xef, 0x5d, 0x35, 0x96, 0x99, 0x46, 0x02}};

// The output format handed out by GetVideoInfo is copied byte for byte by callers in other modules.
static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER must stay 88 bytes");
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40, "VIDEOINFOHEADER layout");
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48, "VIDEOINFOHEADER layout");
// IZcfAudio hands the 18-byte packed format across.
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX must stay 18 bytes");

// The screen-capture filter. Items are addressed by index; a bad index and any call before
// Initialize (but IsInitialized) answer ZCF_FAILED. Rectangles travel as left, top, right, bottom.
MIDL_INTERFACE("1AF2C4A8-AA5F-4239-9BF3-29A84B38E852")
IZcfVideo : public IUnknown {
public:
    // ZCF_OK for exactly 320 x 240 at a rate that needed no clamping, ZCF_ADJUSTED for any other
    // accepted request, ZCF_FAILED when already initialised or the rate numerator is 0.
    virtual LONG STDMETHODCALLTYPE Initialize(LONG width, LONG height, LONG rateNumerator, LONG rateDenominator, LONG itemCount) = 0;
    virtual LONG STDMETHODCALLTYPE IsInitialized(BOOL* initialized) = 0;
    // TRUE while the grab thread exists (from Pause to Stop).
    virtual LONG STDMETHODCALLTYPE IsCapturing(BOOL* capturing) = 0;
    // The main item fills the frame; the former main item is hidden (destination cleared).
    virtual LONG STDMETHODCALLTYPE SelectMainItem(UINT item) = 0;
    virtual LONG STDMETHODCALLTYPE SetDestRect(UINT item, LONG left, LONG top, LONG right, LONG bottom) = 0;
    virtual LONG STDMETHODCALLTYPE GetDestRect(UINT item, BOOL* isMain, RECT* rect) = 0;
    virtual LONG STDMETHODCALLTYPE GetItemCount(int* count) = 0;
    virtual LONG STDMETHODCALLTYPE GetMainItem(int* item) = 0;
    // ZCF_DONE (1) on success.
    virtual LONG STDMETHODCALLTYPE SetSourceRect(UINT item, LONG left, LONG top, LONG right, LONG bottom) = 0;
    virtual LONG STDMETHODCALLTYPE GetSourceRect(UINT item, RECT* rect) = 0;
    virtual LONG STDMETHODCALLTYPE GetVideoInfo(VIDEOINFOHEADER* info) = 0;
    // A packed DIB (header, then rows) or NULL for the built-in picture; ZCF_FAILED when refused,
    // and the built-in picture is shown instead.
    virtual LONG STDMETHODCALLTYPE SetStandbyImage(const BITMAPINFO* picture) = 0;
    virtual LONG STDMETHODCALLTYPE Reserved(DWORD ignored) = 0;
    virtual LONG STDMETHODCALLTYPE SetStandby(UINT item, BOOL standby) = 0;
    virtual LONG STDMETHODCALLTYPE GetStandby(UINT item, BOOL* standby) = 0;
    virtual LONG STDMETHODCALLTYPE SetDrawCursor(UINT item, BOOL draw) = 0;
    virtual LONG STDMETHODCALLTYPE GetDrawCursor(UINT item, BOOL* draw) = 0;
    virtual LONG STDMETHODCALLTYPE SetKeepAspect(UINT item, BOOL keep) = 0;
    // Answers the value as it was given, not just 0 or 1.
    virtual LONG STDMETHODCALLTYPE GetKeepAspect(UINT item, BOOL* keep) = 0;
    // The frame has one background: the colour set last, on any item, paints it.
    virtual LONG STDMETHODCALLTYPE SetBackgroundColor(UINT item, COLORREF color) = 0;
    virtual LONG STDMETHODCALLTYPE GetBackgroundColor(UINT item, COLORREF* color) = 0;
};

// The audio capture filter: only Initialize and the three queries do anything.
MIDL_INTERFACE("C0F487A1-EF32-4927-A53F-5CEA5A6A1378")
IZcfAudio : public IUnknown {
public:
    // The two further values are ignored.
    virtual LONG STDMETHODCALLTYPE Initialize(const WAVEFORMATEX* format, DWORD unused1, DWORD unused2) = 0;
    virtual LONG STDMETHODCALLTYPE IsInitialized(BOOL* initialized) = 0;
    // TRUE while the wave input device is open.
    virtual LONG STDMETHODCALLTYPE IsCapturing(BOOL* capturing) = 0;
    // Writes 18 bytes; zeros and ZCF_FAILED before Initialize.
    virtual LONG STDMETHODCALLTYPE GetFormat(WAVEFORMATEX* format) = 0;
    virtual LONG STDMETHODCALLTYPE ReservedGet1(DWORD* value) = 0;
    virtual LONG STDMETHODCALLTYPE ReservedSet1(DWORD value) = 0;
    virtual LONG STDMETHODCALLTYPE ReservedGet2(DWORD* value) = 0;
    virtual LONG STDMETHODCALLTYPE ReservedSet2(DWORD value) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IZcfVideo, 0x1af2c4a8, 0xaa5f, 0x4239, 0x9b, 0xf3, 0x29, 0xa8, 0x4b, 0x38, 0xe8, 0x52)
__CRT_UUID_DECL(IZcfAudio, 0xc0f487a1, 0xef32, 0x4927, 0xa5, 0x3f, 0x5c, 0xea, 0x5a, 0x6a, 0x13, 0x78)
#endif
