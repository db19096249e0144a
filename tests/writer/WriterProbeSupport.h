// What the probes that run a writer of zwriter.dll in a graph share: the writer from the module,
// its free input pin, and the wait for the graph's end.
#pragma once

#include <dsbase.h>
#include <wchar.h>

#include <initializer_list>
#include <string>

#include <ZWriter.h>

#include "ProbeSay.h"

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

// A writer of zwriter.dll beside the program, created as the studio creates it (DllGetClassObject).
inline IBaseFilter* CreateWriterFromModule(REFCLSID clsid)
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    *wcsrchr(path, L'\\') = L'\0';
    wcscat(path, L"\\zwriter.dll");
    return CreateFilterFromModule(path, clsid);
}

// A filter graph holding a writer of the module; the caller releases the four.
struct WriterGraphParts {
    IGraphBuilder* graph = nullptr;
    IBaseFilter* writer = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;

    // False (and a line said) when the writer or the graph could not be made.
    bool Make(REFCLSID clsid, LPCWSTR name) { return MakeWith(CreateWriterFromModule(clsid), name); }
    // With a writer made otherwise (its reference passes to the parts).
    bool MakeWith(IBaseFilter* made, LPCWSTR name)
    {
        writer = made;
        if (!writer || FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                               (void**)&graph))) {
            Say("no writer or no graph");
            return false;
        }
        graph->QueryInterface(IID_IMediaControl, (void**)&control);
        graph->QueryInterface(IID_IMediaEvent, (void**)&events);
        graph->AddFilter(writer, name);
        return control && events;
    }
};

// Connects `out` to the writer's free input pin with `type`: E_FAIL when no pin is free.
inline HRESULT ConnectToFreeInput(IGraphBuilder* graph, IBaseFilter* writer, IPin* out, const AM_MEDIA_TYPE* type)
{
    IPin* in = FreeInputPin(writer);
    const HRESULT hr = in ? graph->ConnectDirect(out, in, type) : E_FAIL;
    if (in)
        in->Release();
    return hr;
}

// The same, saying "connected KIND 0|1".
inline bool ConnectToWriter(IGraphBuilder* graph, IBaseFilter* writer, IPin* out, const AM_MEDIA_TYPE* type,
                            LPCWSTR kind)
{
    const bool connected = SUCCEEDED(ConnectToFreeInput(graph, writer, out, type));
    Say("connected %ls %d", kind, connected ? 1 : 0);
    return connected;
}

// Keeps the writer's preview window hidden: other tests own the desktop.
inline void HidePreview(IBaseFilter* writer)
{
    IVideoWindow* window = nullptr;
    if (SUCCEEDED(writer->QueryInterface(IID_IVideoWindow, (void**)&window))) {
        window->put_AutoShow(OAFALSE);
        window->Release();
    }
}

// The file's size, -1 when there is none.
inline LONGLONG FileBytes(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    return (LONGLONG)data.nFileSizeHigh << 32 | data.nFileSizeLow;
}

inline void ReleaseAll(std::initializer_list<IUnknown*> objects)
{
    for (IUnknown* object : objects)
        object->Release();
}

// Every event until the graph completes (bounded, generously: a graph on two starved cores can take
// half a minute and more): true when it completed without a writer error.
inline bool CompletedWithoutError(IMediaEvent* events, DWORD timeoutMs = 90000)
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
