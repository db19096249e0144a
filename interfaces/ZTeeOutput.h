// An output pin of our Infinite Pin Tee (zcfilters.dll) can be told that its branch may lose
// frames: a preview, which must never hold up the broadcast beside it. The system's tee has no such
// pins; asking its pins for this interface fails, and its branches then all wait for each other.
#pragma once

#include <unknwn.h>

// {D6E98768-7B55-468B-A96E-46562A13D5E4}
EXTERN_C const GUID DECLSPEC_SELECTANY IID_IZcTeeOutput =
    {0xd6e98768, 0x7b55, 0x468b, {0xa9, 0x6e, 0x46, 0x56, 0x2a, 0x13, 0xd5, 0xe4}};

struct IZcTeeOutput : public IUnknown {
    // TRUE: a frame that comes while this branch still has one waiting is not queued for it (the
    // branch drops it) instead of being copied or waited for. FALSE (the default): every frame.
    virtual HRESULT STDMETHODCALLTYPE SetDropWhenBehind(BOOL drop) = 0;
    // Frames this branch dropped since the filter last started; E_POINTER for null.
    virtual HRESULT STDMETHODCALLTYPE GetDropped(LONG* count) = 0;
};
