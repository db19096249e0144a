// The studio's VMR-9 allocator-presenter: it makes the VMR-9 renderer in renderless mode, owns the
// Direct3D 9 surfaces the renderer decodes into and presents them into the studio's video window,
// with a subtitle and a message overlay drawn over the picture.
// The graphs only create it, ask it for its renderer, hand it rectangles and read the video size.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <ZFilterControl.h>
#include <ZSubPicProvider.h>

EXTERN_C const GUID DECLSPEC_SELECTANY IID_IVMRAllocatorPresenter =
    {0x70425b18, 0x30e3, 0x4008, {0x86, 0x5c, 0x0e, 0xcf, 0xe7, 0x54, 0x9b, 0xde}};

#ifndef REFERENCE_TIME_DEFINED
#define REFERENCE_TIME_DEFINED
typedef LONGLONG REFERENCE_TIME;
#endif

// Slot numbers count IUnknown's three as 0-2. Getters answer E_POINTER for a null out pointer;
// the overlay operations answer E_POINTER when their overlay does not exist. Out-of-range settings
// are clamped, never refused.
MIDL_INTERFACE("70425B18-30E3-4008-865C-0ECFE7549BDE")
IVMRAllocatorPresenter : public IUnknown {
public:
    // A new VMR-9 filter in renderless mode with this object as its allocator and presenter
    // (a reference is added); E_POINTER for a null out pointer, else E_FAIL when a step fails.
    virtual HRESULT STDMETHODCALLTYPE CreateRenderer(IBaseFilter** renderer) = 0;               // 3
    // Draws the current frame again (redraw) or presents the last back buffer; S_FALSE when there
    // is nothing to draw.
    virtual HRESULT STDMETHODCALLTYPE Paint(BOOL redraw) = 0;                                  // 4
    // Read at the next device creation: a lockable back buffer is locked once per frame.
    virtual HRESULT STDMETHODCALLTYPE SetLockableBackBuffer(BOOL lockable) = 0;                // 5
    virtual HRESULT STDMETHODCALLTYPE GetLockableBackBuffer(BOOL* lockable) = 0;               // 6
    // The clock the overlays are chosen for (100 ns units).
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleTime(REFERENCE_TIME time) = 0;                // 7
    // Where in the video window the picture goes (window and video rectangle, client coordinates).
    virtual HRESULT STDMETHODCALLTYPE SetRects(RECT windowRect, RECT videoRect) = 0;           // 8
    // The picture's size, its width corrected for the picture's aspect ratio; 0 x 0 before the first
    // format is known.
    virtual HRESULT STDMETHODCALLTYPE GetVideoSize(SIZE* size) = 0;                            // 9
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleVisible(BOOL visible) = 0;                    // 10
    virtual HRESULT STDMETHODCALLTYPE GetSubtitleVisible(BOOL* visible) = 0;                   // 11
    // Not referenced: the caller keeps the provider alive while it is set and sets null first.
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleProvider(ISubPicProvider* provider) = 0;      // 12
    virtual HRESULT STDMETHODCALLTYPE GetSubtitleProvider(ISubPicProvider** provider) = 0;     // 13
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleStyle(const SFontStyle* style) = 0;           // 14
    virtual HRESULT STDMETHODCALLTYPE GetSubtitleStyle(SFontStyle* style) = 0;                 // 15
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleXPercent(int percent) = 0;                    // 16
    virtual HRESULT STDMETHODCALLTYPE GetSubtitleXPercent(int* percent) = 0;                   // 17
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleYPercent(int percent) = 0;                    // 18
    virtual HRESULT STDMETHODCALLTYPE GetSubtitleYPercent(int* percent) = 0;                   // 19
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleMarginX(int percent) = 0;                     // 20
    virtual HRESULT STDMETHODCALLTYPE GetSubtitleMarginX(int* percent) = 0;                    // 21
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleMarginY(int percent) = 0;                     // 22
    virtual HRESULT STDMETHODCALLTYPE GetSubtitleMarginY(int* percent) = 0;                    // 23
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleCharSpacing(int percent) = 0;                 // 24
    virtual HRESULT STDMETHODCALLTYPE GetSubtitleCharSpacing(int* percent) = 0;                // 25
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleLineSpacing(int percent) = 0;                 // 26
    virtual HRESULT STDMETHODCALLTYPE GetSubtitleLineSpacing(int* percent) = 0;                // 27
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleAlignLeft(BOOL alignLeft) = 0;                // 28
    virtual HRESULT STDMETHODCALLTYPE GetSubtitleAlignLeft(BOOL* alignLeft) = 0;               // 29
    virtual HRESULT STDMETHODCALLTYPE InvalidateSubtitle(REFERENCE_TIME time) = 0;             // 30
    virtual HRESULT STDMETHODCALLTYPE SetMessageVisible(BOOL visible) = 0;                     // 31
    virtual HRESULT STDMETHODCALLTYPE GetMessageVisible(BOOL* visible) = 0;                    // 32
    // Shown as "[ text ]"; null or empty clears the message.
    virtual HRESULT STDMETHODCALLTYPE SetMessageText(LPCWSTR text) = 0;                        // 33
    // The presenter's own decorated text, valid until the next SetMessageText; null when none.
    virtual HRESULT STDMETHODCALLTYPE GetMessageText(LPWSTR* text) = 0;                        // 34
    virtual HRESULT STDMETHODCALLTYPE SetMessageStyle(const SFontStyle* style) = 0;            // 35
    virtual HRESULT STDMETHODCALLTYPE GetMessageStyle(SFontStyle* style) = 0;                  // 36
    virtual HRESULT STDMETHODCALLTYPE SetMessageXPercent(int percent) = 0;                     // 37
    virtual HRESULT STDMETHODCALLTYPE GetMessageXPercent(int* percent) = 0;                    // 38
    virtual HRESULT STDMETHODCALLTYPE SetMessageYPercent(int percent) = 0;                     // 39
    virtual HRESULT STDMETHODCALLTYPE GetMessageYPercent(int* percent) = 0;                    // 40
    virtual HRESULT STDMETHODCALLTYPE SetMessageMarginX(int percent) = 0;                      // 41
    virtual HRESULT STDMETHODCALLTYPE GetMessageMarginX(int* percent) = 0;                     // 42
    virtual HRESULT STDMETHODCALLTYPE SetMessageMarginY(int percent) = 0;                      // 43
    virtual HRESULT STDMETHODCALLTYPE GetMessageMarginY(int* percent) = 0;                     // 44
    virtual HRESULT STDMETHODCALLTYPE SetMessageCharSpacing(int percent) = 0;                  // 45
    virtual HRESULT STDMETHODCALLTYPE GetMessageCharSpacing(int* percent) = 0;                 // 46
    virtual HRESULT STDMETHODCALLTYPE SetMessageLineSpacing(int percent) = 0;                  // 47
    virtual HRESULT STDMETHODCALLTYPE GetMessageLineSpacing(int* percent) = 0;                 // 48
    virtual HRESULT STDMETHODCALLTYPE InvalidateMessage(REFERENCE_TIME time) = 0;              // 49
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IVMRAllocatorPresenter, 0x70425b18, 0x30e3, 0x4008, 0x86, 0x5c, 0x0e, 0xcf, 0xe7, 0x54, 0x9b, 0xde)
#endif

// For stand-ins that only move the picture (the graphs' callers): every operation but
// CreateRenderer, SetRects and GetVideoSize answering E_NOTIMPL.
#define ZC_PRESENTER_OVERLAY_SLOTS_NOTIMPL                                                          \
    STDMETHODIMP Paint(BOOL) override { return E_NOTIMPL; }                                         \
    STDMETHODIMP SetLockableBackBuffer(BOOL) override { return E_NOTIMPL; }                         \
    STDMETHODIMP GetLockableBackBuffer(BOOL*) override { return E_NOTIMPL; }                        \
    STDMETHODIMP SetSubtitleTime(REFERENCE_TIME) override { return E_NOTIMPL; }                     \
    STDMETHODIMP SetSubtitleVisible(BOOL) override { return E_NOTIMPL; }                            \
    STDMETHODIMP GetSubtitleVisible(BOOL*) override { return E_NOTIMPL; }                           \
    STDMETHODIMP SetSubtitleProvider(ISubPicProvider*) override { return E_NOTIMPL; }               \
    STDMETHODIMP GetSubtitleProvider(ISubPicProvider**) override { return E_NOTIMPL; }              \
    STDMETHODIMP SetSubtitleStyle(const SFontStyle*) override { return E_NOTIMPL; }                 \
    STDMETHODIMP GetSubtitleStyle(SFontStyle*) override { return E_NOTIMPL; }                       \
    STDMETHODIMP SetSubtitleXPercent(int) override { return E_NOTIMPL; }                            \
    STDMETHODIMP GetSubtitleXPercent(int*) override { return E_NOTIMPL; }                           \
    STDMETHODIMP SetSubtitleYPercent(int) override { return E_NOTIMPL; }                            \
    STDMETHODIMP GetSubtitleYPercent(int*) override { return E_NOTIMPL; }                           \
    STDMETHODIMP SetSubtitleMarginX(int) override { return E_NOTIMPL; }                             \
    STDMETHODIMP GetSubtitleMarginX(int*) override { return E_NOTIMPL; }                            \
    STDMETHODIMP SetSubtitleMarginY(int) override { return E_NOTIMPL; }                             \
    STDMETHODIMP GetSubtitleMarginY(int*) override { return E_NOTIMPL; }                            \
    STDMETHODIMP SetSubtitleCharSpacing(int) override { return E_NOTIMPL; }                         \
    STDMETHODIMP GetSubtitleCharSpacing(int*) override { return E_NOTIMPL; }                        \
    STDMETHODIMP SetSubtitleLineSpacing(int) override { return E_NOTIMPL; }                         \
    STDMETHODIMP GetSubtitleLineSpacing(int*) override { return E_NOTIMPL; }                        \
    STDMETHODIMP SetSubtitleAlignLeft(BOOL) override { return E_NOTIMPL; }                          \
    STDMETHODIMP GetSubtitleAlignLeft(BOOL*) override { return E_NOTIMPL; }                         \
    STDMETHODIMP InvalidateSubtitle(REFERENCE_TIME) override { return E_NOTIMPL; }                  \
    STDMETHODIMP SetMessageVisible(BOOL) override { return E_NOTIMPL; }                             \
    STDMETHODIMP GetMessageVisible(BOOL*) override { return E_NOTIMPL; }                            \
    STDMETHODIMP SetMessageText(LPCWSTR) override { return E_NOTIMPL; }                             \
    STDMETHODIMP GetMessageText(LPWSTR*) override { return E_NOTIMPL; }                             \
    STDMETHODIMP SetMessageStyle(const SFontStyle*) override { return E_NOTIMPL; }                  \
    STDMETHODIMP GetMessageStyle(SFontStyle*) override { return E_NOTIMPL; }                        \
    STDMETHODIMP SetMessageXPercent(int) override { return E_NOTIMPL; }                             \
    STDMETHODIMP GetMessageXPercent(int*) override { return E_NOTIMPL; }                            \
    STDMETHODIMP SetMessageYPercent(int) override { return E_NOTIMPL; }                             \
    STDMETHODIMP GetMessageYPercent(int*) override { return E_NOTIMPL; }                            \
    STDMETHODIMP SetMessageMarginX(int) override { return E_NOTIMPL; }                              \
    STDMETHODIMP GetMessageMarginX(int*) override { return E_NOTIMPL; }                             \
    STDMETHODIMP SetMessageMarginY(int) override { return E_NOTIMPL; }                              \
    STDMETHODIMP GetMessageMarginY(int*) override { return E_NOTIMPL; }                             \
    STDMETHODIMP SetMessageCharSpacing(int) override { return E_NOTIMPL; }                          \
    STDMETHODIMP GetMessageCharSpacing(int*) override { return E_NOTIMPL; }                         \
    STDMETHODIMP SetMessageLineSpacing(int) override { return E_NOTIMPL; }                          \
    STDMETHODIMP GetMessageLineSpacing(int*) override { return E_NOTIMPL; }                         \
    STDMETHODIMP InvalidateMessage(REFERENCE_TIME) override { return E_NOTIMPL; }

// Null is written to *presenter first. E_POINTER for a null out pointer, E_OUTOFMEMORY when the
// object cannot be made, else the presenter's own result: E_INVALIDARG for a handle that is not a
// window, the VMR-9 filter's or Direct3D 9's failure, or the device creation's. On a failure the
// object still exists and *presenter points to it: the caller releases it.
HRESULT CreateVMR9AllocatorPresenter(HWND videoWindow, IVMRAllocatorPresenter** presenter);
