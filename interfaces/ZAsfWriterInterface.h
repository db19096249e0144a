// The configuration interface of "Tavrex Asf Writer": the Windows Media profile the filter writes
// by. The filter fills in what the profile lacks from its connected pins and keeps it across runs.
#pragma once

#include "ZWmFormat.h"

EXTERN_C const IID DECLSPEC_SELECTANY IID_IZAsfWriter =
    {0xd68ccb8e, 0xd1a2, 0x40b7, {0x92, 0x5e, 0x52, 0xc3, 0x26, 0x7b, 0x2a, 0x6a}};

MIDL_INTERFACE("D68CCB8E-D1A2-40B7-925E-52C3267B2A6A")
IZAsfWriter : public IUnknown {
public:
    // Only while the filter is stopped (E_FAIL otherwise). Null clears it: the next run starts
    // from an empty profile.
    virtual HRESULT STDMETHODCALLTYPE SetProfile(IWMProfile* profile) = 0;
    // The stored profile with a reference added, null when there is none.
    virtual HRESULT STDMETHODCALLTYPE GetProfile(IWMProfile** profile) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IZAsfWriter, 0xd68ccb8e, 0xd1a2, 0x40b7, 0x92, 0x5e, 0x52, 0xc3, 0x26, 0x7b, 0x2a, 0x6a)
#endif
