// What the viewer module keeps for all its objects: the counts behind DllCanUnloadNow, the modules
// its graphs loaded, and its instance handle.
#pragma once

#include <windows.h>
#include <unknwn.h>

class ModuleCache;

namespace zcviewer {

// Every object on ZBaseObject: the viewer objects and the class factories. Interlocked.
LONG LiveObjectCount();
// IClassFactory::LockServer.
LONG ServerLockCount();
// Viewer objects alive; the last one to go frees the module cache and the window class.
LONG LiveViewerCount();
LONG AddViewer();
// The count left; at 0 the caller has already destroyed its window.
LONG RemoveViewer();

ModuleCache& ViewerModuleCache();
HINSTANCE ModuleInstance();
void SetModuleInstance(HINSTANCE instance);

// S_OK when nothing holds the module, else S_FALSE.
HRESULT CanUnloadNow();
HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
HRESULT RegisterServer();
HRESULT UnregisterServer();

}  // namespace zcviewer

// Frees every cached filter module that can go (one still in use stays loaded), then the cache.
void FreeModuleCache();

// The module's own object base: counts itself among the live objects.
class ZBaseObject {
public:
    ZBaseObject();
    virtual ~ZBaseObject();
    ZBaseObject(const ZBaseObject&) = delete;
    ZBaseObject& operator=(const ZBaseObject&) = delete;
};

// The identity side of an object that may be aggregated: the same slots as IUnknown under other
// names, so that an object can also carry interfaces whose IUnknown part forwards to the outer one.
struct IZNonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class ZUnknown : public IZNonDelegatingUnknown, public ZBaseObject {
public:
    // outer: the aggregating object, or null for an object of its own.
    explicit ZUnknown(IUnknown* outer);

    // IID_IUnknown gives this non-delegating unknown; derived classes add their interfaces.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    // Deletes the object at 0.
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    IUnknown* GetOwner() const { return m_pOuter; }
    IUnknown* GetNonDelegatingUnknown() { return reinterpret_cast<IUnknown*>(static_cast<IZNonDelegatingUnknown*>(this)); }

protected:
    // Drops a reference without deleting at 0 (true then): the caller finishes the object.
    bool DropReferenceIsLast() { return InterlockedDecrement(&m_cRef) == 0; }

private:
    IUnknown* m_pOuter;
    volatile LONG m_cRef = 0;
};

typedef HRESULT (*PFNZCREATEINSTANCE)(IUnknown* outer, IUnknown** result);

struct ZClassEntry {
    const CLSID* clsid;
    LPCWSTR name;
    PFNZCREATEINSTANCE create; // gives the new object's non-delegating unknown, not yet referenced
};

class ZClassFactory : public IClassFactory, public ZBaseObject {
public:
    explicit ZClassFactory(const ZClassEntry& entry) : m_entry(entry) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    const ZClassEntry& m_entry;
    ULONG m_cRef = 0; // one thread per factory: not interlocked
};
