#include "ComModule.h"

#include "ComObject.h"
#include "ComRegistry.h"

#include <string>

CComModule g_ComModule;

void CComModule::Init(const CComClassEntry* entries, int count, HINSTANCE hInstance)
{
    m_entries = entries;
    m_cEntries = entries ? count : 0;
    m_hInstance = hInstance;
}

void CComModule::Term()
{
    m_entries = nullptr;
    m_cEntries = 0;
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
    for (int i = 0; i < m_cEntries; ++i) {
        const CComClassEntry& e = m_entries[i];
        hr = ComRegisterClass(*e.pclsid, e.description, path.c_str(), e.threadingModel, e.progId,
                              e.versionIndependentProgId);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CComModule::UnregisterServer()
{
    HRESULT result = S_OK;
    for (int i = m_cEntries - 1; i >= 0; --i) {
        const CComClassEntry& e = m_entries[i];
        const HRESULT hr = ComUnregisterClass(*e.pclsid, e.progId, e.versionIndependentProgId);
        if (SUCCEEDED(result))
            result = hr;
    }
    return result;
}
