// The viewer module's COM contract: the class "ZevCast Viewer", its IZCViewer and the host's
// IZCViewerSink. The launcher's viewer control loads "ZCViewer.dll" by path and speaks only this.
// The slot order is the contract; never reorder.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oaidl.h>

// {C906F6E3-6421-4B7E-B5DA-C8E58E13CE6F}
EXTERN_C const GUID DECLSPEC_SELECTANY CLSID_ZCViewer =
    {0xc906f6e3, 0x6421, 0x4b7e, {0xb5, 0xda, 0xc8, 0xe5, 0x8e, 0x13, 0xce, 0x6f}};
// {F47D498E-54D2-4565-BECD-B48A8530AE28}
EXTERN_C const GUID DECLSPEC_SELECTANY IID_IZCViewer =
    {0xf47d498e, 0x54d2, 0x4565, {0xbe, 0xcd, 0xb4, 0x8a, 0x85, 0x30, 0xae, 0x28}};
// {7D3E0AD1-C5C0-438F-9EE1-8D97B01F3D56}
EXTERN_C const GUID DECLSPEC_SELECTANY IID_IZCViewerSink =
    {0x7d3e0ad1, 0xc5c0, 0x438f, {0x9e, 0xe1, 0x8d, 0x97, 0xb0, 0x1f, 0x3d, 0x56}};

struct IZCViewer;

// Implemented by the host. Calls come on the host's thread, from the viewer window's messages.
MIDL_INTERFACE("7D3E0AD1-C5C0-438F-9EE1-8D97B01F3D56")
IZCViewerSink : public IUnknown {
public:
    // A playback failure: one of the viewer's error codes.
    virtual HRESULT STDMETHODCALLTYPE OnError(IZCViewer* sender, long code) = 0;
    // The end of the stream: 0 at its normal end, 0x80000E10 when playback aborted.
    virtual HRESULT STDMETHODCALLTYPE OnEOF(IZCViewer* sender, long code) = 0;
    // The playback state: 0 closed, 2 stopped, 3 paused, 4 playing, 5 buffering.
    virtual HRESULT STDMETHODCALLTYPE OnState(IZCViewer* sender, long state) = 0;
};

MIDL_INTERFACE("F47D498E-54D2-4565-BECD-B48A8530AE28")
IZCViewer : public IUnknown {
public:
    // S_FALSE when the window exists already; style 0 gives a visible clipping child.
    virtual HRESULT STDMETHODCALLTYPE Create(DWORD style, DWORD exStyle, int x, int y, int width, int height,
                                             HWND parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE Destroy() = 0;
    virtual HRESULT STDMETHODCALLTYPE Move(int x, int y, int width, int height, BOOL repaint) = 0;
    // Only network URLs play; failures reach the sink, the call still answers S_OK.
    virtual HRESULT STDMETHODCALLTYPE Open(BSTR url) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE Play() = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVolume(int* volume) = 0; // 0..100
    virtual HRESULT STDMETHODCALLTYPE SetVolume(int volume) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMute(int* mute) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMute(int mute) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPosition(LONGLONG* position) = 0; // 100-ns units
    virtual HRESULT STDMETHODCALLTYPE SetSink(IZCViewerSink* sink) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendCommand(BSTR command, BSTR argument1, BSTR argument2) = 0;
};
