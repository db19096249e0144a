/*
 * Serves the viewer as an in-process COM server. The playback messages are registered by name
 * during static initialization, and interlocked counters track live objects, server locks and
 * viewers. A one-entry class table drives both object creation and registry registration.
 * GetClassObject hands out a new ZClassFactory per request, and ZBaseObject's constructor and
 * destructor keep the live-object count that CanUnloadNow reads.
 */
#include "ViewerModule.h"

#include "DShowHelpers.h"
#include "ViewerMessages.h"
#include "ViewerObject.h"
#include "ZCViewer.h"

#include <new>

// RegisterWindowMessageW returns the same number for the same name anywhere in the session.
const UINT WM_GRAPHNOTIFY = ::RegisterWindowMessageW(L"WM_GRAPHNOTIFY");
const UINT WM_ZM_PLAYBACK_READY = ::RegisterWindowMessageW(L"WM_ZM_PLAYBACK_READY");
const UINT WM_ZM_PLAYBACK_EOF = ::RegisterWindowMessageW(L"WM_ZM_PLAYBACK_EOF");
const UINT WM_ZM_PLAYBACK_STATE = ::RegisterWindowMessageW(L"WM_ZM_PLAYBACK_STATE");
const UINT WM_ZM_PLAYBACK_ERROR = ::RegisterWindowMessageW(L"WM_ZM_PLAYBACK_ERROR");

namespace {

volatile LONG g_cObjects = 0;
volatile LONG g_cLocks = 0;
volatile LONG g_cViewers = 0;
HINSTANCE g_hInstance = nullptr;

const ZClassEntry g_classTable[] = {
    {&CLSID_ZCViewer, L"ZevCast Viewer", CViewerMain::CreateInstance},
};
constexpr int kClassCount = static_cast<int>(sizeof(g_classTable) / sizeof(g_classTable[0]));

HRESULT FromWin32(LONG error)
{
    return HRESULT_FROM_WIN32(static_cast<unsigned long>(error));
}

LONG SetText(HKEY key, LPCWSTR name, LPCWSTR text)
{
    // Size in bytes, including the terminating null that REG_SZ needs: "Both" is 5 characters, so
    // 10 bytes.
    const DWORD bytes = static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
}

HRESULT RegisterClassEntry(const ZClassEntry& entry)
{
    WCHAR clsid[kGuidStringChars] = {};
    GuidToString(*entry.clsid, clsid, kGuidStringChars);
    WCHAR keyPath[64];
    wsprintfW(keyPath, L"CLSID\\%ls", clsid);
    // The path as UTF-16: an ANSI file name loses every character outside the code page.
    WCHAR modulePath[MAX_PATH + 1] = {};
    // A return of MAX_PATH + 1 means the name was cut to fit the buffer, so only 1..MAX_PATH is a
    // whole path. A return of 0 means the call failed, and GetLastError says why.
    const DWORD length = GetModuleFileNameW(g_hInstance, modulePath, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return FromWin32(length ? ERROR_FILENAME_EXCED_RANGE : static_cast<LONG>(GetLastError()));

    HKEY key = nullptr;
    // Creates the key or opens an existing one; the values below overwrite what is there.
    LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, keyPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS)
        return FromWin32(rc);
    rc = SetText(key, nullptr, entry.name);
    HKEY server = nullptr;
    // rc keeps the first failure: each later step runs only while every earlier one succeeded. The
    // subkey is closed inside the branch that opened it, and the outer key is closed on every
    // path.
    if (rc == ERROR_SUCCESS)
        rc = RegCreateKeyExW(key, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &server, nullptr);
    if (rc == ERROR_SUCCESS) {
        rc = SetText(server, nullptr, modulePath);
        if (rc == ERROR_SUCCESS)
            rc = SetText(server, L"ThreadingModel", L"Both");
        RegCloseKey(server);
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? S_OK : FromWin32(rc);
}

}  // namespace

namespace zcviewer {

LONG LiveObjectCount() { return g_cObjects; }
LONG ServerLockCount() { return g_cLocks; }
LONG LiveViewerCount() { return g_cViewers; }
LONG AddViewer() { return InterlockedIncrement(&g_cViewers); }
LONG RemoveViewer() { return InterlockedDecrement(&g_cViewers); }

ModuleCache& ViewerModuleCache()
{
    // Built on first use and shared by every graph in the module; FreeModuleCache empties it when
    // the last viewer goes.
    static ModuleCache cache;
    return cache;
}

HINSTANCE ModuleInstance() { return g_hInstance; }
void SetModuleInstance(HINSTANCE instance) { g_hInstance = instance; }

HRESULT CanUnloadNow()
{
    // The module stays held while any lock is outstanding or any ZBaseObject still lives, class
    // factories included.
    return (g_cLocks > 0 || g_cObjects != 0) ? S_FALSE : S_OK;
}

HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IClassFactory && riid != IID_IUnknown)
        return E_NOINTERFACE;
    for (const ZClassEntry& entry : g_classTable) {
        if (*entry.clsid != rclsid)
            continue;
        // A fresh factory per request. Being a ZBaseObject, it keeps the module loaded until it is
        // released.
        auto* factory = new (std::nothrow) ZClassFactory(entry);
        if (!factory)
            return E_OUTOFMEMORY;
        // The count goes from 0 to 1, and the caller owns that single reference.
        factory->AddRef();
        *ppv = static_cast<IClassFactory*>(factory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT RegisterServer()
{
    for (const ZClassEntry& entry : g_classTable) {
        const HRESULT hr = RegisterClassEntry(entry);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT UnregisterServer()
{
    // Removes each CLSID key and its subkeys in reverse table order. Failures, including an absent
    // key, are ignored, so the result is always S_OK.
    for (int i = kClassCount - 1; i >= 0; --i) {
        WCHAR clsid[kGuidStringChars] = {};
        GuidToString(*g_classTable[i].clsid, clsid, kGuidStringChars);
        WCHAR keyPath[64];
        wsprintfW(keyPath, L"CLSID\\%ls", clsid);
        RegDeleteTreeW(HKEY_CLASSES_ROOT, keyPath);
    }
    return S_OK;
}

}  // namespace zcviewer

void FreeModuleCache()
{
    zcviewer::ViewerModuleCache().FreeIdleModules();
}

ZBaseObject::ZBaseObject()
{
    InterlockedIncrement(&g_cObjects);
}

ZBaseObject::~ZBaseObject()
{
    InterlockedDecrement(&g_cObjects);
}

// Without an outer object, the owner is this object's own non-delegating unknown, so GetOwner
// never yields null.
ZUnknown::ZUnknown(IUnknown* outer) : m_pOuter(outer ? outer : GetNonDelegatingUnknown()) {}

HRESULT STDMETHODCALLTYPE ZUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown) {
        *ppv = GetNonDelegatingUnknown();
        NonDelegatingAddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ZUnknown::NonDelegatingAddRef()
{
    const LONG count = InterlockedIncrement(&m_cRef);
    return static_cast<ULONG>(count > 1 ? count : 1);
}

ULONG STDMETHODCALLTYPE ZUnknown::NonDelegatingRelease()
{
    const LONG count = InterlockedDecrement(&m_cRef);
    // The object is gone after this; a caller must not touch it once 0 comes back.
    if (count == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(count > 1 ? count : 1);
}

HRESULT STDMETHODCALLTYPE ZClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ZClassFactory::AddRef()
{
    return ++m_cRef;
}

ULONG STDMETHODCALLTYPE ZClassFactory::Release()
{
    const ULONG count = --m_cRef;
    if (count == 0)
        delete this;
    return count;
}

HRESULT STDMETHODCALLTYPE ZClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // An aggregated object hands out only its identity: anything else would lose the outer one.
    if (outer && riid != IID_IUnknown)
        return E_NOINTERFACE;
    IUnknown* object = nullptr;
    // The created object has no reference yet. AddRef, then QueryInterface, then Release leaves
    // exactly the caller's reference on success. On a failed query, the Release takes the count to
    // 0 and deletes the object.
    HRESULT hr = m_entry.create(outer, &object);
    if (FAILED(hr))
        return hr;
    // A success that yields no object is reported as out of memory.
    if (!object)
        return E_OUTOFMEMORY;
    object->AddRef();
    hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

HRESULT STDMETHODCALLTYPE ZClassFactory::LockServer(BOOL lock)
{
    if (lock)
        InterlockedIncrement(&g_cLocks);
    else
        InterlockedDecrement(&g_cLocks);
    return S_OK;
}
