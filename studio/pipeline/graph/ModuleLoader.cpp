// The module loader: COM objects from module files without the registry, and the caches of the
// modules they came from. Apart from the DirectShow helpers so that a module that needs only the
// loader (the launcher) links nothing else.
#include "DShowHelpers.h"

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
