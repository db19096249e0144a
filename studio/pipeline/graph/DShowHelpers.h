// Free DirectShow helpers every graph of the studio uses: COM objects straight from module files
// (no registration needed), property pages from the module that made a filter, pins, filter
// classification by connection type, device filters from moniker names, and GUID texts.
//
// References: helpers that return an interface say whether they add a reference. A pin or filter
// returned "lent" has had its reference released already and stays valid only while its owner
// (the filter, or the graph holding the filter) lives.
#pragma once

#include "dsbase.h"
#include "framework.h"

#include <vector>

// ---------------------------------------------------------------------------------------------
// References

// The object's interface iid, or null (also for a null object); the caller releases it.
template <class I>
I* Ask(IUnknown* object, REFIID iid)
{
    I* itf = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&itf))))
        return nullptr;
    return itf;
}

// Releases the reference, if one is held, and forgets it.
template <class T>
void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Releases the caller's reference to a filter graph and forgets it. When it is the last one, the
// graph is stopped and gives its reference clock back before it goes, and the clock is released
// after the graph, and only once the clock's thread has served an advise given after the graph's
// filters left. Wine's system clock can otherwise hang its own final release: its thread checks
// for the stop request only after it wakes, so a request made while it goes round its loop (as it
// does when the leaving filters unadvise) is never seen. A clock that has not served the advise
// within a bound (5 s) is released by a thread of its own once it has; the debug trace says so.
// Elsewhere this is an ordinary release.
void ReleaseFilterGraph(IGraphBuilder*& graph);
// Tests shorten the bound.
void SetClockAdviseBound(DWORD ms);

// ---------------------------------------------------------------------------------------------
// Module loader

struct ModuleCacheEntry {
    WCHAR path[MAX_PATH]; // as the caller first gave it
    HMODULE module;
    CLSID clsid; // the first class created from the module
};

// Modules that have produced an object, one entry each. The studio keeps one for the whole
// process and never frees its modules; the viewer owns its own and frees it with its last object.
class ModuleCache {
public:
    ModuleCache() = default;
    ModuleCache(const ModuleCache&) = delete;
    ModuleCache& operator=(const ModuleCache&) = delete;

    int Count() const { return static_cast<int>(m_entries.size()); }
    const ModuleCacheEntry& Entry(int index) const { return m_entries[static_cast<size_t>(index)]; }
    // First entry whose path equals the given one without regard to case (user locale); or null.
    const ModuleCacheEntry* FindPath(LPCWSTR path) const;
    // First entry whose first class is clsid; or null.
    const ModuleCacheEntry* FindClsid(REFCLSID clsid) const;
    // CoFreeLibrary on every module, then empty (the viewer's FreeModuleCache).
    void FreeModules();
    // The same, except that a module whose DllCanUnloadNow answers S_FALSE stays loaded for good:
    // a filter still referenced by a graph in teardown would otherwise run in freed code.
    void FreeIdleModules();

    // The studio's cache.
    static ModuleCache& Process();

private:
    friend HRESULT CreateObjectFromModule(ModuleCache&, LPCWSTR, REFCLSID, REFIID, void**);
    std::vector<ModuleCacheEntry> m_entries;
};

// An object of class clsid from the module file at path, asked for iid (a reference is added).
// E_POINTER for a null out pointer, E_INVALIDARG for a null path or one of MAX_PATH units or more,
// E_FAIL when the module cannot be loaded or has no DllGetClassObject, E_OUTOFMEMORY when memory
// runs out, else the module's own failure. A module this call loaded is freed again on failure.
HRESULT CreateObjectFromModule(ModuleCache& cache, LPCWSTR path, REFCLSID clsid, REFIID iid, void** ppv);
// The same with the studio's process-wide cache.
HRESULT CreateObjectFromModule(LPCWSTR path, REFCLSID clsid, REFIID iid, void** ppv);

// A property page of class pageClsid from the module whose first created class is the object's
// class (a reference is added); E_FAIL when no cached module made that class first.
HRESULT CreatePropertyPageFromModule(ModuleCache& cache, IUnknown* object, REFCLSID pageClsid, IPropertyPage** ppPage);
HRESULT CreatePropertyPageFromModule(IUnknown* object, REFCLSID pageClsid, IPropertyPage** ppPage);

// ---------------------------------------------------------------------------------------------
// Volume

// IBasicAudio's attenuation in hundredths of a decibel for a level of 0..100 (clamped): 100 is 0,
// 50 about -903, 0 the floor of -10000.
long VolumeFromLevel(int level);
// Sets the graph's audio to that level; nothing when the graph has no audio to set.
void SetGraphVolume(IUnknown* graph, int level);

// ---------------------------------------------------------------------------------------------
// Video window

// The native size of the graph's video; 0 x 0 when the graph cannot tell (no video, or a renderer
// that does not say).
SIZE GraphVideoSize(IUnknown* graph);
// Makes the graph's video window a borderless child of `owner` that passes its mouse and keyboard
// messages there. It is left hidden: the caller places it, then shows it when it chooses to.
void OwnVideoWindow(IVideoWindow* window, HWND owner);

// ---------------------------------------------------------------------------------------------
// Pins

// Counts input pins (direction 0) and all others as outputs. The last pin's QueryDirection
// result, or E_FAIL when there is no pin or the pins cannot be enumerated; E_POINTER for nulls.
HRESULT CountPins(IBaseFilter* filter, int* inputs, int* outputs);
// The index-th pin of a direction, with a reference; E_FAIL when there are not that many.
HRESULT GetPin(IBaseFilter* filter, PIN_DIRECTION dir, int index, IPin** ppPin);
IPin* GetInputPin(IBaseFilter* filter, int index);  // with a reference, or null
IPin* GetOutputPin(IBaseFilter* filter, int index); // with a reference, or null
IPin* FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION dir); // lent, or null
IPin* FindUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION dir); // lent, or null
IBaseFilter* GetPinFilter(IPin* pin);                              // lent, or null
// The object's class from IPersist; all zero when it does not say.
CLSID GetFilterClsid(IUnknown* object);

// ---------------------------------------------------------------------------------------------
// Classification by the types on a filter's connections (major types compared as 16 bytes)

// A filter with inputs and outputs whose first input and first output connections both carry
// the major type (any major type when null).
bool IsFilterOfMajorType(IBaseFilter* filter, const GUID* majorType);
bool IsVideoFilter(IBaseFilter* filter);
bool IsAudioFilter(IBaseFilter* filter);
// A filter with inputs and no output whose first input connection carries the major type.
bool IsRendererOfMajorType(IBaseFilter* filter, const GUID* majorType);

// ---------------------------------------------------------------------------------------------
// Devices and text

// A text value of a property bag (a moniker's "FriendlyName", "CLSID"); false when missing.
bool ReadPropertyText(IPropertyBag* bag, LPCWSTR name, CString* text);

// Parses a device moniker's display name: only "@device:" names that parse whole into the system
// device moniker; false (and no moniker) for every other kind.
bool ParseDeviceMoniker(LPCWSTR displayName, IBindCtx* bindCtx, IMoniker** ppMoniker);

// Binds a device moniker display name (ParseDeviceMoniker) to a filter (*ppFilter gets a reference) and reads its friendly
// name (left empty when the moniker has none). False when the name does not parse or bind.
bool CreateFilterFromDisplayName(LPCWSTR displayName, IBaseFilter** ppFilter, CString& friendlyName);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" to a GUID; false and an all-zero GUID otherwise.
bool StringToGuid(LPCWSTR text, GUID* guid);
// The GUID in that form, upper case, into a buffer of cch units (39 needed). The length written
// (38), or 0 when the buffer is null or too small.
int GuidToString(REFGUID guid, LPWSTR buffer, int cch);
constexpr int kGuidStringChars = 39;
