#include "DShowHelpers.h"

#include <algorithm>
#include <cmath>

#include "ComPtr.h"

#include <cwchar>
#include <new>

// ---------------------------------------------------------------------------------------------
// Module loader

const ModuleCacheEntry* ModuleCache::FindPath(LPCWSTR path) const
{
    for (const ModuleCacheEntry& e : m_entries) {
        if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, e.path, -1, path, -1) == CSTR_EQUAL)
            return &e;
    }
    return nullptr;
}

const ModuleCacheEntry* ModuleCache::FindClsid(REFCLSID clsid) const
{
    for (const ModuleCacheEntry& e : m_entries) {
        if (IsEqualCLSID(e.clsid, clsid))
            return &e;
    }
    return nullptr;
}

void ModuleCache::FreeModules()
{
    for (const ModuleCacheEntry& e : m_entries)
        CoFreeLibrary(e.module);
    m_entries.clear();
}

void ModuleCache::FreeIdleModules()
{
    for (const ModuleCacheEntry& e : m_entries) {
        auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
            reinterpret_cast<void (*)()>(GetProcAddress(e.module, "DllCanUnloadNow")));
        if (canUnload && canUnload() == S_FALSE)
            continue;
        CoFreeLibrary(e.module);
    }
    m_entries.clear();
}

long VolumeFromLevel(int level)
{
    level = std::clamp(level, 0, 100);
    return static_cast<long>(std::max(-10000.0, 3000.0 * std::log10(1e-10 + level / 100.0 * (1 - 1e-10))));
}

void SetGraphVolume(IUnknown* graph, int level)
{
    if (IBasicAudio* audio = Ask<IBasicAudio>(graph, IID_IBasicAudio)) {
        audio->put_Volume(VolumeFromLevel(level));
        audio->Release();
    }
}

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

void OwnVideoWindow(IVideoWindow* window, HWND owner)
{
    const OAHWND handle = reinterpret_cast<OAHWND>(owner);
    window->put_MessageDrain(handle);
    window->put_Visible(OAFALSE);
    window->put_Owner(handle);
    window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    window->put_WindowStyleEx(0);
}

ModuleCache& ModuleCache::Process()
{
    // Never destroyed before the modules' own objects could be: the storage goes at exit only.
    static ModuleCache cache;
    return cache;
}

namespace {

typedef HRESULT(STDAPICALLTYPE* PFNDLLGETCLASSOBJECT)(REFCLSID, REFIID, void**);

HRESULT CreateFromLoadedModule(HMODULE module, REFCLSID clsid, REFIID iid, void** ppv)
{
    auto getClassObject = reinterpret_cast<PFNDLLGETCLASSOBJECT>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")));
    if (!getClassObject)
        return E_FAIL;
    // Some modules hand out their objects straight from DllGetClassObject.
    HRESULT hr = getClassObject(clsid, iid, ppv);
    if (SUCCEEDED(hr))
        return hr;
    IClassFactory* factory = nullptr;
    hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    if (!factory)
        return E_FAIL;
    hr = factory->CreateInstance(nullptr, iid, ppv);
    factory->Release();
    return hr;
}

} // namespace

HRESULT CreateObjectFromModule(ModuleCache& cache, LPCWSTR path, REFCLSID clsid, REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The entry keeps MAX_PATH units: a cut path could name, and later match, another module.
    if (!path || wcsnlen(path, MAX_PATH) >= MAX_PATH)
        return E_INVALIDARG;

    if (const ModuleCacheEntry* cached = cache.FindPath(path))
        return CreateFromLoadedModule(cached->module, clsid, iid, ppv);

    // Room for the entry first, so that a module whose object exists is always cached.
    try {
        cache.m_entries.reserve(cache.m_entries.size() + 1);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    BSTR pathCopy = SysAllocString(path);
    if (!pathCopy)
        return E_OUTOFMEMORY;
    HMODULE module = CoLoadLibrary(pathCopy, TRUE);
    SysFreeString(pathCopy);
    if (!module)
        return E_FAIL;

    HRESULT hr = CreateFromLoadedModule(module, clsid, iid, ppv);
    if (FAILED(hr)) {
        CoFreeLibrary(module);
        return hr;
    }
    ModuleCacheEntry entry{};
    wcscpy_s(entry.path, path);
    entry.module = module;
    entry.clsid = clsid;
    cache.m_entries.push_back(entry);
    return hr;
}

HRESULT CreateObjectFromModule(LPCWSTR path, REFCLSID clsid, REFIID iid, void** ppv)
{
    return CreateObjectFromModule(ModuleCache::Process(), path, clsid, iid, ppv);
}

HRESULT CreatePropertyPageFromModule(ModuleCache& cache, IUnknown* object, REFCLSID pageClsid, IPropertyPage** ppPage)
{
    if (!ppPage)
        return E_POINTER;
    *ppPage = nullptr;
    if (!object)
        return E_FAIL;
    CComPtr<IPersist> persist;
    CLSID clsid = CLSID_NULL;
    if (FAILED(object->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist))) || !persist ||
        FAILED(persist->GetClassID(&clsid)))
        return E_FAIL;
    const ModuleCacheEntry* entry = cache.FindClsid(clsid);
    if (!entry)
        return E_FAIL;
    return CreateObjectFromModule(cache, entry->path, pageClsid, IID_IPropertyPage, reinterpret_cast<void**>(ppPage));
}

HRESULT CreatePropertyPageFromModule(IUnknown* object, REFCLSID pageClsid, IPropertyPage** ppPage)
{
    return CreatePropertyPageFromModule(ModuleCache::Process(), object, pageClsid, ppPage);
}

// ---------------------------------------------------------------------------------------------
// Pins

HRESULT CountPins(IBaseFilter* filter, int* inputs, int* outputs)
{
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
    if (FAILED(pin->ConnectionMediaType(&mt)))
        return false;
    *major = mt.majortype;
    FreeMediaType(mt);
    return true;
}

bool SameGuid(const GUID& a, const GUID& b)
{
    return memcmp(&a, &b, sizeof(GUID)) == 0;
}

} // namespace

bool IsFilterOfMajorType(IBaseFilter* filter, const GUID* majorType)
{
    int inputs = 0, outputs = 0;
    if (FAILED(CountPins(filter, &inputs, &outputs)) || inputs < 1 || outputs < 1)
        return false;
    CComPtr<IPin> in, out;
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
    ULONG eaten = 0;
    if (MkParseDisplayName(bindCtx, displayName, &eaten, &moniker) != S_OK || !moniker)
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
    bool read = SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal;
    if (read)
        *text = v.bstrVal;
    VariantClear(&v);
    return read;
}

bool StringToGuid(LPCWSTR text, GUID* guid)
{
    if (!guid)
        return false;
    *guid = GUID_NULL;
    if (!text)
        return false;
    // %X stores a full unsigned int: scan into ints, never into the GUID's short fields.
    unsigned int f[11] = {};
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
    if (!buffer || cch < kGuidStringChars)
        return 0;
    return swprintf(buffer, static_cast<size_t>(cch), L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                    static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                    guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
}
