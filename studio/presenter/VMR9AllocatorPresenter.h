// The studio's VMR-9 allocator-presenter: it makes the VMR-9 renderer in renderless mode, owns the
// Direct3D 9 surfaces the renderer decodes into and presents them into the studio's video window.
// The graphs only create it, ask it for its renderer, hand it rectangles and read the video size.
#pragma once

#include <windows.h>
#include <strmif.h>

EXTERN_C const GUID DECLSPEC_SELECTANY IID_IVMRAllocatorPresenter =
    {0x70425b18, 0x30e3, 0x4008, {0x86, 0x5c, 0x0e, 0xcf, 0xe7, 0x54, 0x9b, 0xde}};

MIDL_INTERFACE("70425B18-30E3-4008-865C-0ECFE7549BDE")
IVMRAllocatorPresenter : public IUnknown {
public:
    // A new VMR-9 filter in renderless mode with this object as its allocator and presenter
    // (a reference is added); E_POINTER for a null out pointer, else the failing call's error.
    virtual HRESULT STDMETHODCALLTYPE CreateRenderer(IBaseFilter** renderer) = 0;
    // Where in the video window the picture goes (window and video rectangle, client coordinates).
    virtual HRESULT STDMETHODCALLTYPE SetRects(RECT windowRect, RECT videoRect) = 0;
    // The picture's size, its width corrected for the picture's aspect ratio; 0 x 0 before the first
    // format is known.
    virtual HRESULT STDMETHODCALLTYPE GetVideoSize(SIZE* size) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IVMRAllocatorPresenter, 0x70425b18, 0x30e3, 0x4008, 0x86, 0x5c, 0x0e, 0xcf, 0xe7, 0x54, 0x9b, 0xde)
#endif

// Null is written to *presenter first. E_POINTER for a null out pointer, E_OUTOFMEMORY when the
// object cannot be made, else the presenter's own result (Direct3D 9 on the window); on success the
// presenter holds one reference and draws into the window.
HRESULT CreateVMR9AllocatorPresenter(HWND videoWindow, IVMRAllocatorPresenter** presenter);
