// What the writer probes share: the filter made from a module as an application makes it, its free
// pin, and the wait for the graph to complete.
#pragma once

#include <dsbase.h>

#include <ZWriter.h>

#include "ProbeSay.h"

// A filter of the module at `modulePath` (DllGetClassObject), or null (the failure said).
inline IBaseFilter* CreateFilterFromModule(LPCWSTR modulePath, REFCLSID clsid)
{
    HMODULE module = LoadLibraryW(modulePath);
    typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
    auto get = module ? reinterpret_cast<GetClassObject>(
                            reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")))
                      : nullptr;
    IClassFactory* factory = nullptr;
    IBaseFilter* filter = nullptr;
    HRESULT hr = get ? get(clsid, IID_IClassFactory, (void**)&factory) : HRESULT_FROM_WIN32(GetLastError());
    if (SUCCEEDED(hr)) {
        hr = factory->CreateInstance(nullptr, IID_IBaseFilter, (void**)&filter);
        factory->Release();
    }
    if (FAILED(hr))
        Say("no filter from %ls: 0x%08lx", modulePath, (unsigned long)hr);
    return filter;
}

// The first unconnected pin (with a reference), or null.
inline IPin* FreeInputPin(IBaseFilter* filter)
{
    IEnumPins* pins = nullptr;
    IPin* found = nullptr;
    if (FAILED(filter->EnumPins(&pins)))
        return nullptr;
    IPin* pin = nullptr;
    while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
        IPin* peer = nullptr;
        if (pin->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED)
            found = pin;
        else
            pin->Release();
        if (peer)
            peer->Release();
    }
    pins->Release();
    return found;
}

// Every event until the graph completes (bounded), each writer error said: true when it completed
// without one.
inline bool CompletedWithoutError(IMediaEvent* events, DWORD timeoutMs = 30000)
{
    int errors = 0;
    bool complete = false;
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!complete && GetTickCount64() < deadline) {
        long code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (events->GetEvent(&code, &p1, &p2, 1000) != S_OK)
            continue;
        if (code == EC_WRITER_ERROR) {
            Say("EC_WRITER_ERROR %ld", (long)p1);
            errors++;
        }
        complete = code == EC_COMPLETE;
        events->FreeEventParams(code, p1, p2);
    }
    Say("complete %d, writer errors %d", complete ? 1 : 0, errors);
    return complete && errors == 0;
}
