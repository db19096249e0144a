// The first pin of a direction that nothing is connected to yet: the next input of a writer, the
// next output of a tee (with a reference, or null).
#pragma once

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

inline IPin* FindFreePin(IBaseFilter* filter, PIN_DIRECTION direction)
{
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)))
        return nullptr;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        IPin* peer = nullptr;
        if (d == direction && pin->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED)
            break;
        if (peer)
            peer->Release();
        pin->Release();
        pin = nullptr;
    }
    pins->Release();
    return pin;
}
