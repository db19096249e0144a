/*
 * Helpers around a DirectShow graph: releasing its last reference together with its clock, mapping
 * a 0 to 100 level onto the audio volume scale, reading the video size, parenting a video window,
 * finding pins, classifying filters by the major types of their connections, and turning device
 * display names and GUID text into objects. Pin lookups return either an owned pointer or a lent
 * one, which carries no reference of its own, as each function states.
 */
#include "DShowHelpers.h"

#include <algorithm>
#include <cmath>

#include "ComPtr.h"
#include "DebugTrace.h"

#include <cwchar>
#include <new>

namespace {

// Milliseconds ReleaseFilterGraph waits for the clock to serve its advise before handing the
// release to a thread; changed through SetClockAdviseBound.
DWORD g_clockAdviseBoundMs = 5000;

// Owns one clock reference and the event handle; both are freed by ReleaseClockOnceServed, which
// also deletes this record.
struct SClockRelease {
    IReferenceClock* clock;
    HANDLE served;
};

DWORD WINAPI ReleaseClockOnceServed(void* context)
{
    auto* release = static_cast<SClockRelease*>(context);
    // Waits without limit, so the clock is released only after its thread has signalled the event,
    // however late.
    WaitForSingleObject(release->served, INFINITE);
    CloseHandle(release->served);
    release->clock->Release();
    delete release;
    return 0;
}

} // namespace

void SetClockAdviseBound(DWORD ms)
{
    g_clockAdviseBoundMs = ms;
}

void ReleaseFilterGraph(IGraphBuilder*& graph)
{
    if (!graph)
        return;
    // AddRef then Release reads the count: a result of 1 means the caller holds the last
    // reference, and only then is the graph stopped and its clock detached.
    IReferenceClock* clock = nullptr;
    graph->AddRef();
    if (graph->Release() == 1) {
        if (IMediaControl* control = Ask<IMediaControl>(graph, IID_IMediaControl)) {
            control->Stop();
            control->Release();
        }
        if (IMediaFilter* filter = Ask<IMediaFilter>(graph, IID_IMediaFilter)) {
            // GetSyncSource adds a reference to the clock, kept in clock for the rest of this
            // function; clearing the sync source drops the graph's own reference.
            if (SUCCEEDED(filter->GetSyncSource(&clock)) && clock)
                filter->SetSyncSource(nullptr);
            filter->Release();
        }
    }
    SafeRelease(graph);
    // With no clock taken, releasing the graph was all there was to do.
    if (!clock)
        return;
    // A filter's clock (an audio renderer's, a source's) is its own; only the graph's system
    // clock, which is no filter, has the thread in question.
    if (IBaseFilter* owner = Ask<IBaseFilter>(clock, IID_IBaseFilter)) {
        owner->Release();
        clock->Release();
        return;
    }
    // A one-shot advise for a time already past: the clock's thread signals it from inside its
    // loop and then goes to sleep, so a release after the signal finds it asleep. Before the signal
    // the release could come while the thread goes round, and the event must stay open for the
    // thread to signal it.
    HANDLE served = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    REFERENCE_TIME now = 0;
    DWORD_PTR cookie = 0;
    // AdviseTime at the current time with no offset, so the advise is due at once.
    if (!served || FAILED(clock->GetTime(&now)) ||
        FAILED(clock->AdviseTime(now, 0, reinterpret_cast<HEVENT>(served), &cookie))) {
        // Nothing was asked of the clock's thread, so nothing of ours can be signalled late.
        if (served)
            CloseHandle(served);
        clock->Release();
        return;
    }
    // Example: with the 5000 ms default, an event set within five seconds lets the clock be
    // released here, on this thread.
    if (WaitForSingleObject(served, g_clockAdviseBoundMs) == WAIT_OBJECT_0) {
        CloseHandle(served);
        clock->Release();
        return;
    }
    // With nothrow, a failed allocation falls through to keeping the clock instead of throwing.
    auto* release = new (std::nothrow) SClockRelease{clock, served};
    HANDLE thread = release ? CreateThread(nullptr, 0, ReleaseClockOnceServed, release, 0, nullptr) : nullptr;
    if (thread) {
        // The thread handle is not needed; the thread owns the release record.
        CloseHandle(thread);
        DebugTrace(L"Graph release: the graph's clock has not served an advise in %u ms; it is released on a "
                   L"thread of its own once it has",
                   static_cast<unsigned>(g_clockAdviseBoundMs));
        return;
    }
    // Kept, with its event: released now it could hang this thread, and a closed event could be
    // signalled after its handle went to something else.
    delete release;
    DebugTrace(L"Graph release: the graph's clock has not served an advise in %u ms and is kept",
               static_cast<unsigned>(g_clockAdviseBoundMs));
}

// Maps 0 to 100 onto IBasicAudio's scale in hundredths of a decibel, where 0 is full volume and
// -10000 is silence. Examples: 100 gives log10(1) = 0; 10 gives 3000 × log10(0.1) = -3000; 50
// gives about -903; 0 gives 3000 × log10(1e-10) = -30000, clamped to -10000. The 1e-10 keeps the
// logarithm finite at zero.
long VolumeFromLevel(int level)
{
    level = std::clamp(level, 0, 100);
    return static_cast<long>(std::max(-10000.0, 3000.0 * std::log10(1e-10 + level / 100.0 * (1 - 1e-10))));
}

// Does nothing when the graph does not expose IBasicAudio; the put_Volume result is ignored.
void SetGraphVolume(IUnknown* graph, int level)
{
    if (IBasicAudio* audio = Ask<IBasicAudio>(graph, IID_IBasicAudio)) {
        audio->put_Volume(VolumeFromLevel(level));
        audio->Release();
    }
}

// {0, 0} when there is no IBasicVideo or the size cannot be read.
SIZE GraphVideoSize(IUnknown* graph)
{
    SIZE size = {0, 0};
    if (IBasicVideo* video = Ask<IBasicVideo>(graph, IID_IBasicVideo)) {
        long width = 0, height = 0;
        if (SUCCEEDED(video->GetVideoSize(&width, &height)))
            size = {width, height};
        video->Release();
    }
    return size;
}

// The window is hidden before it is reparented and restyled as a child, and it is left hidden. Its
// mouse and keyboard messages go to the owner through the message drain.
void OwnVideoWindow(IVideoWindow* window, HWND owner)
{
    const OAHWND handle = reinterpret_cast<OAHWND>(owner);
    window->put_MessageDrain(handle);
    window->put_Visible(OAFALSE);
    window->put_Owner(handle);
    window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    window->put_WindowStyleEx(0);
}


// ---------------------------------------------------------------------------------------------
// Pins

HRESULT CountPins(IBaseFilter* filter, int* inputs, int* outputs)
{
    // Both counts are zeroed before the pins are read. The result is the last pin's QueryDirection
    // result, so a filter with no pins gives E_FAIL with both counts zero.
    if (!filter || !inputs || !outputs)
        return E_POINTER;
    *inputs = 0;
    *outputs = 0;
    CComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins)
        return E_FAIL;
    HRESULT hr = E_FAIL;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK && pin) {
        // A pin that does not answer counts as an output.
        PIN_DIRECTION dir = static_cast<PIN_DIRECTION>(3);
        hr = pin->QueryDirection(&dir);
        if (dir == PINDIR_INPUT)
            ++*inputs;
        else
            ++*outputs;
        pin->Release();
        pin = nullptr;
    }
    return hr;
}

// The index counts only pins of the direction asked for: index 1 with PINDIR_OUTPUT is the second
// output pin, whatever inputs lie between. On success the pin carries the enumerator's reference,
// owned by the caller; a negative index never matches.
HRESULT GetPin(IBaseFilter* filter, PIN_DIRECTION dir, int index, IPin** ppPin)
{
    if (!ppPin)
        return E_POINTER;
    *ppPin = nullptr;
    if (!filter)
        return E_POINTER;
    CComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr))
        return hr;
    if (!pins)
        return E_FAIL;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK && pin) {
        PIN_DIRECTION pinDir;
        if (SUCCEEDED(pin->QueryDirection(&pinDir)) && pinDir == dir && index-- == 0) {
            *ppPin = pin;
            return S_OK;
        }
        pin->Release();
        pin = nullptr;
    }
    return E_FAIL;
}

// Owned: the caller releases it; null when there is no such pin.
IPin* GetInputPin(IBaseFilter* filter, int index)
{
    IPin* pin = nullptr;
    GetPin(filter, PINDIR_INPUT, index, &pin);
    return pin;
}

IPin* GetOutputPin(IBaseFilter* filter, int index)
{
    IPin* pin = nullptr;
    GetPin(filter, PINDIR_OUTPUT, index, &pin);
    return pin;
}

// The first pin of the direction, connected or not.
IPin* FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION dir)
{
    IPin* pin = nullptr;
    if (!filter || FAILED(GetPin(filter, dir, 0, &pin)) || !pin)
        return nullptr;
    pin->Release(); // lent: the filter keeps it alive
    return pin;
}

IPin* FindUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION dir)
{
    if (!filter)
        return nullptr;
    CComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins)
        return nullptr;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK && pin) {
        PIN_DIRECTION pinDir;
        if (SUCCEEDED(pin->QueryDirection(&pinDir)) && pinDir == dir) {
            IPin* peer = nullptr;
            // A failing ConnectedTo means there is no peer, so the pin counts as free; any peer it
            // hands back is released at once.
            HRESULT connected = pin->ConnectedTo(&peer);
            if (peer)
                peer->Release();
            if (FAILED(connected)) {
                pin->Release(); // lent
                return pin;
            }
        }
        pin->Release();
        pin = nullptr;
    }
    return nullptr;
}

IBaseFilter* GetPinFilter(IPin* pin)
{
    if (!pin)
        return nullptr;
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info)))
        return nullptr;
    if (info.pFilter)
        info.pFilter->Release(); // lent: the pin's filter lives as long as the pin
    return info.pFilter;
}

// The class is read through IPersist; CLSID_NULL for a null object, for a missing IPersist or for
// a failed GetClassID.
CLSID GetFilterClsid(IUnknown* object)
{
    CLSID clsid = CLSID_NULL;
    if (!object)
        return clsid;
    CComPtr<IPersist> persist;
    if (SUCCEEDED(object->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist))) && persist) {
        if (FAILED(persist->GetClassID(&clsid)))
            clsid = CLSID_NULL;
    }
    return clsid;
}

// ---------------------------------------------------------------------------------------------
// Classification

namespace {

// The major type of the pin's connection; false when it cannot be read.
bool ConnectionMajorType(IPin* pin, GUID* major)
{
    if (!pin)
        return false;
    AM_MEDIA_TYPE mt{};
    // ConnectionMediaType fails on an unconnected pin, so only connected pins give a type; the
    // format block is freed.
    if (FAILED(pin->ConnectionMediaType(&mt)))
        return false;
    *major = mt.majortype;
    FreeMediaType(mt);
    return true;
}

// Byte comparison of the two GUIDs, equivalent to IsEqualGUID.
bool SameGuid(const GUID& a, const GUID& b)
{
    return memcmp(&a, &b, sizeof(GUID)) == 0;
}

} // namespace

// True only for a filter with at least one input and one output whose first input and first output
// are both connected, each with the given major type. A null majorType accepts any types, as long
// as both pins are connected.
bool IsFilterOfMajorType(IBaseFilter* filter, const GUID* majorType)
{
    int inputs = 0, outputs = 0;
    if (FAILED(CountPins(filter, &inputs, &outputs)) || inputs < 1 || outputs < 1)
        return false;
    CComPtr<IPin> in, out;
    // Attach takes over the references GetInputPin and GetOutputPin return.
    in.Attach(GetInputPin(filter, 0));
    out.Attach(GetOutputPin(filter, 0));
    GUID inMajor, outMajor;
    if (!ConnectionMajorType(in, &inMajor) || !ConnectionMajorType(out, &outMajor))
        return false;
    return !majorType || (SameGuid(inMajor, *majorType) && SameGuid(outMajor, *majorType));
}

bool IsVideoFilter(IBaseFilter* filter)
{
    return IsFilterOfMajorType(filter, &MEDIATYPE_Video);
}

bool IsAudioFilter(IBaseFilter* filter)
{
    return IsFilterOfMajorType(filter, &MEDIATYPE_Audio);
}

// A renderer here is a filter with inputs and no outputs. A null majorType asks nothing more;
// otherwise the first input must be connected with that major type.
bool IsRendererOfMajorType(IBaseFilter* filter, const GUID* majorType)
{
    int inputs = 0, outputs = 0;
    if (FAILED(CountPins(filter, &inputs, &outputs)) || inputs < 1 || outputs != 0)
        return false;
    if (!majorType)
        return true;
    CComPtr<IPin> in;
    in.Attach(GetInputPin(filter, 0));
    GUID major;
    return ConnectionMajorType(in, &major) && SameGuid(major, *majorType);
}

// ---------------------------------------------------------------------------------------------
// Devices and text

bool ParseDeviceMoniker(LPCWSTR displayName, IBindCtx* bindCtx, IMoniker** ppMoniker)
{
    if (!ppMoniker)
        return false;
    *ppMoniker = nullptr;
    // A name read back from the registry could name any moniker kind (a script, a new object, a
    // URL): only the device enumerator's own names are parsed at all.
    static const wchar_t kPrefix[] = L"@device:";
    const size_t prefix = ARRAYSIZE(kPrefix) - 1;
    // The prefix test ignores case and stops after its eight characters.
    if (!displayName || !bindCtx || _wcsnicmp(displayName, kPrefix, prefix) != 0)
        return false;
    CComPtr<IMoniker> moniker;
    ULONG eaten = 0;
    // Only S_OK counts, and the whole name must be consumed, so trailing text after a valid device
    // name is refused.
    if (MkParseDisplayName(bindCtx, displayName, &eaten, &moniker) != S_OK || !moniker ||
        eaten != wcslen(displayName))
        return false;
    CLSID kind = GUID_NULL;
    // The parsed moniker must itself be a device moniker.
    if (FAILED(moniker->GetClassID(&kind)) || !IsEqualCLSID(kind, CLSID_CDeviceMoniker))
        return false;
    *ppMoniker = moniker.Detach();
    return true;
}

// friendlyName is emptied first and stays empty when the property bag or its FriendlyName entry is
// missing. Success depends only on binding the filter, whose reference goes to the caller.
bool CreateFilterFromDisplayName(LPCWSTR displayName, IBaseFilter** ppFilter, CString& friendlyName)
{
    friendlyName.Empty();
    if (!ppFilter)
        return false;
    *ppFilter = nullptr;
    if (!displayName)
        return false;
    CComPtr<IBindCtx> bindCtx;
    if (FAILED(CreateBindCtx(0, &bindCtx)) || !bindCtx)
        return false;
    CComPtr<IMoniker> moniker;
    if (!ParseDeviceMoniker(displayName, bindCtx, &moniker))
        return false;
    IBaseFilter* filter = nullptr;
    if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))) || !filter)
        return false;
    *ppFilter = filter;

    CComPtr<IPropertyBag> bag;
    if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) && bag)
        ReadPropertyText(bag, L"FriendlyName", &friendlyName);
    return true;
}

bool ReadPropertyText(IPropertyBag* bag, LPCWSTR name, CString* text)
{
    VARIANT v;
    VariantInit(&v);
    // Only a non-null BSTR counts; any other variant type leaves text as it was.
    bool read = SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal;
    if (read)
        *text = v.bstrVal;
    // VariantClear frees the BSTR in every case, after it has been copied.
    VariantClear(&v);
    return read;
}

bool StringToGuid(LPCWSTR text, GUID* guid)
{
    if (!guid)
        return false;
    *guid = GUID_NULL;
    // The GUID is already GUID_NULL here, so every failure leaves it null.
    if (!text)
        return false;
    // %X stores a full unsigned int: scan into ints, never into the GUID's short fields.
    unsigned int f[11] = {};
    // The text must open with a brace and hold 11 hex fields in the 8-4-4-4-12 digit layout. f[0]
    // fills Data1, f[1] and f[2] fill Data2 and Data3, and f[3] to f[10] fill the eight Data4
    // bytes.
    int read = swscanf(text, L"{%8X-%4X-%4X-%2X%2X-%2X%2X%2X%2X%2X%2X}", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
                       &f[6], &f[7], &f[8], &f[9], &f[10]);
    if (read != 11)
        return false;
    guid->Data1 = f[0];
    guid->Data2 = static_cast<unsigned short>(f[1]);
    guid->Data3 = static_cast<unsigned short>(f[2]);
    for (int i = 0; i < 8; ++i)
        guid->Data4[i] = static_cast<unsigned char>(f[3 + i]);
    return true;
}

int GuidToString(REFGUID guid, LPWSTR buffer, int cch)
{
    // A buffer shorter than kGuidStringChars is refused with 0; otherwise the result is the
    // swprintf count for the upper-case, zero-padded form in braces.
    if (!buffer || cch < kGuidStringChars)
        return 0;
    return swprintf(buffer, static_cast<size_t>(cch), L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                    static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                    guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
}
