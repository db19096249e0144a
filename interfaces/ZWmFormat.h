// What the ASF writer and our stand-in of the platform's Windows Media writer share: mingw's
// wmsdkidl.h declares most of the Windows Media Format interfaces, but not the video stream
// properties nor the two entry points' types (there is no import library for wmvcore.dll, so the
// writer binds them at run time).
#pragma once

#include <windows.h>
#include <objbase.h>
#include <wmsdkidl.h>

#include <string>
#include <vector>

#ifndef __IWMVideoMediaProps_INTERFACE_DEFINED__
#define __IWMVideoMediaProps_INTERFACE_DEFINED__
// The media properties of a video stream: the key-frame spacing in 100 ns and the quality
// (0 smoothest motion ... 100 sharpest pictures).
MIDL_INTERFACE("96406BCF-2B2B-11D3-B36B-00C04F6108FF")
IWMVideoMediaProps : public IWMMediaProps {
public:
    virtual HRESULT STDMETHODCALLTYPE GetMaxKeyFrameSpacing(LONGLONG* pllTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMaxKeyFrameSpacing(LONGLONG llTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetQuality(DWORD* pdwQuality) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetQuality(DWORD dwQuality) = 0;
};
#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IWMVideoMediaProps, 0x96406bcf, 0x2b2b, 0x11d3, 0xb3, 0x6b, 0x00, 0xc0, 0x4f, 0x61, 0x08, 0xff)
#endif
#endif

// The module's entry points, as GetProcAddress hands them out.
typedef HRESULT(WINAPI* PFN_WMCreateWriter)(IUnknown* pUnkCert, IWMWriter** ppWriter);
typedef HRESULT(WINAPI* PFN_WMCreateProfileManager)(IWMProfileManager** ppProfileManager);

// The module's file name.
#define ZWM_MODULE_NAME L"wmvcore.dll"

// The platform's two-call reads: the size first, then the bytes.
template <class Object>
inline HRESULT ZWmReadName(Object* object, HRESULT (STDMETHODCALLTYPE Object::*get)(WCHAR*, WORD*), std::wstring* name)
{
    WORD count = 0;
    HRESULT hr = (object->*get)(nullptr, &count);
    if (FAILED(hr))
        return hr;
    std::vector<WCHAR> buffer(count + 1u, L'\0');
    hr = (object->*get)(buffer.data(), &count);
    if (SUCCEEDED(hr))
        *name = buffer.data();
    return hr;
}

// The media type in *bytes, a WM_MEDIA_TYPE whose format block follows it.
inline HRESULT ZWmReadMediaType(IWMMediaProps* props, std::vector<BYTE>* bytes)
{
    DWORD size = 0;
    HRESULT hr = props->GetMediaType(nullptr, &size);
    if (SUCCEEDED(hr) && size < sizeof(WM_MEDIA_TYPE))
        hr = E_UNEXPECTED;
    if (FAILED(hr))
        return hr;
    bytes->assign(size, 0);
    hr = props->GetMediaType((WM_MEDIA_TYPE*)bytes->data(), &size);
    const WM_MEDIA_TYPE* type = (const WM_MEDIA_TYPE*)bytes->data();
    // The format block must lie inside what was handed back.
    if (SUCCEEDED(hr) && type->cbFormat &&
        (!type->pbFormat || type->pbFormat < bytes->data() || type->pbFormat + type->cbFormat > bytes->data() + bytes->size()))
        hr = E_UNEXPECTED;
    return hr;
}
