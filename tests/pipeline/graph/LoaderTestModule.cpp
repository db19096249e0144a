// zcloadertest.dll: a COM module written by hand, without the filter layer, that records what its
// DllGetClassObject is asked, so the loader's tests see which path an object took.
#include <windows.h>
#include <ocidl.h>

#include "LoaderTestIds.h"

namespace {

// DllGetClassObject stores at most this many interface ids; later calls are still counted but not
// stored.
constexpr int kMaxAsked = 64;
IID g_asked[kMaxAsked];
volatile LONG g_askedCount = 0;

// One object class serves all three ids: it answers IPersist for any of them, and IPropertyPage
// only when made for CLSID_LoaderPage.
class CLoaderObject : public IPersist, public IPropertyPage {
public:
    explicit CLoaderObject(REFCLSID clsid) : m_clsid(clsid) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // IUnknown goes through the IPersist base, so every query for it gives the same pointer.
        if (riid == IID_IUnknown || riid == IID_IPersist)
            *ppv = static_cast<IPersist*>(this);
        else if (riid == IID_IPropertyPage && m_clsid == CLSID_LoaderPage)
            *ppv = static_cast<IPropertyPage*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_ref); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG r = InterlockedDecrement(&m_ref);
        if (r == 0)
            delete this;
        return r;
    }
    STDMETHODIMP GetClassID(CLSID* pClassID) override
    {
        if (!pClassID)
            return E_POINTER;
        *pClassID = m_clsid;
        return S_OK;
    }
    // A page that shows nothing: the loader's tests only create it.
    STDMETHODIMP SetPageSite(IPropertyPageSite*) override { return S_OK; }
    STDMETHODIMP Activate(HWND, LPCRECT, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP Deactivate() override { return S_OK; }
    STDMETHODIMP GetPageInfo(PROPPAGEINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP SetObjects(ULONG, IUnknown**) override { return S_OK; }
    STDMETHODIMP Show(UINT) override { return S_OK; }
    STDMETHODIMP Move(LPCRECT) override { return S_OK; }
    STDMETHODIMP IsPageDirty() override { return S_FALSE; }
    STDMETHODIMP Apply() override { return S_OK; }
    STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

private:
    virtual ~CLoaderObject() = default;
    CLSID m_clsid;
    // Starts at one: the creator holds that reference and drops it after QueryInterface, so a
    // failed query frees the object at once.
    volatile LONG m_ref = 1;
};

class CLoaderFactory : public IClassFactory {
public:
    explicit CLoaderFactory(REFCLSID clsid) : m_clsid(clsid) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory)
            return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_ref); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG r = InterlockedDecrement(&m_ref);
        if (r == 0)
            delete this;
        return r;
    }
    // Aggregation is refused; the new object is queried for riid and the creator's reference
    // dropped, so on E_NOINTERFACE the object is freed and *ppv stays null.
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* object = new CLoaderObject(m_clsid);
        HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    virtual ~CLoaderFactory() = default;
    CLSID m_clsid;
    volatile LONG m_ref = 1;
};

} // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    // Recorded before any check, a null ppv included, so the tests see every request in order; the
    // slot is taken atomically.
    LONG slot = InterlockedIncrement(&g_askedCount) - 1;
    if (slot < kMaxAsked)
        g_asked[slot] = riid;
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // CLSID_LoaderDirect never hands out a factory: any other interface is queried on a new
    // object, so IUnknown or IPersist succeed and the rest give E_NOINTERFACE.
    if (rclsid == CLSID_LoaderDirect && riid != IID_IClassFactory) {
        auto* object = new CLoaderObject(rclsid);
        HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    // The two factory classes answer only IClassFactory; the new factory's starting reference is
    // the one handed to the caller.
    if ((rclsid == CLSID_LoaderFactory || rclsid == CLSID_LoaderPage) && riid == IID_IClassFactory) {
        *ppv = static_cast<IClassFactory*>(new CLoaderFactory(rclsid));
        return S_OK;
    }
    // Everything else is refused, CLSID_LoaderNever included, as well as a factory class asked for
    // anything but IClassFactory.
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    // Always S_FALSE, so COM never unloads the module and the recorded requests survive from one
    // test to the next.
    return S_FALSE;
}

extern "C" int WINAPI ZcLoaderAsked(IID* iids, int max)
{
    // Answers the number stored, capped at kMaxAsked even when max is smaller, but copies only as
    // many as max allows; 70 calls with max 10 answer 64 and copy 10.
    int count = g_askedCount < kMaxAsked ? g_askedCount : kMaxAsked;
    for (int i = 0; i < count && i < max; ++i)
        iids[i] = g_asked[i];
    return count;
}

extern "C" void WINAPI ZcLoaderReset()
{
    g_askedCount = 0;
}
