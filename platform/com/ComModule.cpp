/*
 * Implements the module object's class lookup, type library cache and registration. Init records
 * the class table and server information; GetTypeLib loads the library from the module file once,
 * under an SRW lock, and hands each caller its own reference. GetTypeInfo and the registration
 * methods go through GetTypeLib, and Term drops the cached library. Registration walks the table
 * forward and stops at the first failure; unregistration walks it backward, tries every step and
 * keeps the first failure.
 */
#include "ComModule.h"

#include "ComObject.h"
#include "ComRegistry.h"

#include <oleauto.h>

#include <string>

CComModule g_ComModule;

void CComModule::Init(const CComClassEntry* entries, int count, HINSTANCE hInstance, const CComServerInfo* server)
{
    m_entries = entries;
    // A null table forces the count to zero, so the loops over the table never index through a
    // null pointer.
    m_cEntries = entries ? count : 0;
    m_hInstance = hInstance;
    // The server information is copied, so the caller's struct need not outlive Init; null leaves
    // every member null, which skips AppID and type library work.
    m_server = server ? *server : CComServerInfo{};
}

void CComModule::Term()
{
    m_entries = nullptr;
    m_cEntries = 0;
    ::AcquireSRWLockExclusive(&m_typeLock);
    // The pointer is taken out under the lock and released after it, so Release never runs while
    // the lock is held.
    ITypeLib* typeLib = m_pTypeLib;
    m_pTypeLib = nullptr;
    ::ReleaseSRWLockExclusive(&m_typeLock);
    if (typeLib)
        typeLib->Release();
}

HRESULT CComModule::GetTypeLib(ITypeLib** ppTypeLib)
{
    if (!ppTypeLib)
        return E_POINTER;
    *ppTypeLib = nullptr;
    ::AcquireSRWLockExclusive(&m_typeLock);
    HRESULT hr = S_OK;
    // The library stays cached until Term; a failed load leaves nothing cached, so a later call
    // tries again.
    if (!m_pTypeLib) {
        std::wstring path;
        hr = ComGetModulePath(m_hInstance, path);
        // The library travels in the module's own resources, so nothing needs to be registered
        // for the module to describe itself.
        if (SUCCEEDED(hr))
            hr = ::LoadTypeLibEx(path.c_str(), REGKIND_NONE, &m_pTypeLib);
    }
    if (m_pTypeLib) {
        m_pTypeLib->AddRef();
        *ppTypeLib = m_pTypeLib;
    }
    ::ReleaseSRWLockExclusive(&m_typeLock);
    return hr;
}

HRESULT CComModule::GetTypeInfo(REFGUID guid, ITypeInfo** ppTypeInfo)
{
    if (!ppTypeInfo)
        return E_POINTER;
    *ppTypeInfo = nullptr;
    ITypeLib* typeLib = nullptr;
    HRESULT hr = GetTypeLib(&typeLib);
    if (FAILED(hr))
        return hr;
    // The reference from GetTypeLib is only needed for the lookup; the cache keeps the library.
    hr = typeLib->GetTypeInfoOfGuid(guid, ppTypeInfo);
    typeLib->Release();
    return hr;
}

HINSTANCE CComModule::GetResourceInstance() const
{
    return m_hInstance ? m_hInstance : ::GetModuleHandleW(nullptr);
}

HRESULT CComModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // A linear search: for a duplicated CLSID the first entry wins, and entries without a CLSID
    // are skipped. Each call builds a new factory.
    for (int i = 0; i < m_cEntries; ++i) {
        if (m_entries[i].pclsid && IsEqualCLSID(*m_entries[i].pclsid, rclsid))
            return CComClassFactory::Create(m_entries[i].pfnCreateInstance, riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CComModule::RegisterServer()
{
    std::wstring path;
    HRESULT hr = ComGetModulePath(m_hInstance, path);
    if (FAILED(hr))
        return hr;
    // The class key is written before its extras; a failure returns at once and leaves the earlier
    // classes registered.
    for (int i = 0; i < m_cEntries; ++i) {
        const CComClassEntry& e = m_entries[i];
        hr = ComRegisterClass(*e.pclsid, e.description, path.c_str(), e.threadingModel, e.progId,
                              e.versionIndependentProgId);
        if (SUCCEEDED(hr))
            hr = ComRegisterClassExtras(e, path.c_str(), m_server.plibid, m_server.pappid);
        if (FAILED(hr))
            return hr;
    }
    if (m_server.pappid) {
        hr = ComRegisterAppId(*m_server.pappid, m_server.appName, path.c_str());
        if (FAILED(hr))
            return hr;
    }
    if (m_server.plibid) {
        ITypeLib* typeLib = nullptr;
        hr = GetTypeLib(&typeLib);
        if (SUCCEEDED(hr)) {
            // data() of the non-const string gives the writable pointer RegisterTypeLib's
            // parameter type takes.
            hr = ::RegisterTypeLib(typeLib, path.data(), nullptr);
            typeLib->Release();
        }
    }
    // The last step's result: without a library id, that of the AppID or the last class, or of
    // ComGetModulePath when the table is empty.
    return hr;
}

HRESULT CComModule::UnregisterServer()
{
    HRESULT result = S_OK;
    // Each class is tried even after a failure; result keeps only the first one. Example: class 2
    // fails with E_ACCESSDENIED and class 1 succeeds, and result stays E_ACCESSDENIED.
    for (int i = m_cEntries - 1; i >= 0; --i) {
        const CComClassEntry& e = m_entries[i];
        const HRESULT hr = ComUnregisterClass(*e.pclsid, e.progId, e.versionIndependentProgId);
        if (SUCCEEDED(result))
            result = hr;
    }
    if (m_server.pappid) {
        std::wstring path;
        const HRESULT hr = ComGetModulePath(m_hInstance, path);
        // A failure to find the module path counts as the AppID step's failure.
        const HRESULT hrApp = SUCCEEDED(hr) ? ComUnregisterAppId(*m_server.pappid, path.c_str()) : hr;
        if (SUCCEEDED(result))
            result = hrApp;
    }
    if (m_server.plibid) {
        ITypeLib* typeLib = nullptr;
        if (SUCCEEDED(GetTypeLib(&typeLib))) {
            TLIBATTR* attr = nullptr;
            if (SUCCEEDED(typeLib->GetLibAttr(&attr))) {
                // A library that was never registered is no failure.
                const HRESULT hr = ::UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                                                       attr->syskind);
                if (SUCCEEDED(result) && FAILED(hr) && hr != TYPE_E_REGISTRYACCESS &&
                    hr != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
                    result = hr;
                typeLib->ReleaseTLibAttr(attr);
            }
            typeLib->Release();
        }
    }
    return result;
}
