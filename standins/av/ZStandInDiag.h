// What our stand-ins for the player's filters tell a test about themselves: the calls their private
// interfaces got (one line each: slot, name, values) and, for the network source, its time-outs.
// Not part of any contract with the system.
#pragma once

#include <windows.h>
#include <objbase.h>

// {5A1C0E3E-2B7D-4C1F-9E51-3D2A7F1C8B01}
EXTERN_C const GUID DECLSPEC_SELECTANY IID_IZStandInDiag =
    {0x5a1c0e3e, 0x2b7d, 0x4c1f, {0x9e, 0x51, 0x3d, 0x2a, 0x7f, 0x1c, 0x8b, 0x01}};

MIDL_INTERFACE("5A1C0E3E-2B7D-4C1F-9E51-3D2A7F1C8B01")
IZStandInDiag : public IUnknown {
public:
    // The call log, lines separated by '\n', as CoTaskMem text the caller frees.
    virtual HRESULT STDMETHODCALLTYPE GetCallLog(LPWSTR* text) = 0;
    // Network source: how long Load may take to open the stream and how long a read may stall, in
    // milliseconds (0 keeps the current value). E_NOTIMPL elsewhere.
    virtual HRESULT STDMETHODCALLTYPE SetTimeouts(DWORD loadMs, DWORD stallMs) = 0;
};
