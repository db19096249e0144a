#include "ComRegistry.h"

#include "ComRegKeys.h"

#include <cwchar>

using zc::reg::GuidText;

namespace {

// Reads the default value of HKCR\<key>\CLSID; empty when there is none.
std::wstring ReadClsidOf(const std::wstring& key)
{
    const std::wstring sub = key + L"\\CLSID";
    wchar_t value[64] = {};
    DWORD cb = sizeof(value) - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_CLASSES_ROOT, sub.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &cb) != ERROR_SUCCESS)
        return std::wstring();
    return value;
}

HRESULT RemoveProgId(const wchar_t* progId, const std::wstring& clsidText)
{
    if (!progId || !*progId)
        return S_OK;
    const std::wstring owner = ReadClsidOf(progId);
    if (!owner.empty() && _wcsicmp(owner.c_str(), clsidText.c_str()) != 0)
        return S_OK;
    return ComRegDeleteTree(HKEY_CLASSES_ROOT, progId);
}

} // namespace

HRESULT ComGetModulePath(HMODULE hModule, std::wstring& path)
{
    return zc::reg::ModulePath(hModule, path);
}

HRESULT ComRegSetString(HKEY hRoot, const wchar_t* subKey, const wchar_t* name, const wchar_t* value)
{
    return zc::reg::SetString(hRoot, subKey, name, value);
}

HRESULT ComRegDeleteTree(HKEY hRoot, const wchar_t* subKey)
{
    return zc::reg::DeleteTree(hRoot, subKey);
}

HRESULT ComRegisterClass(REFCLSID clsid, const wchar_t* description, const wchar_t* modulePath,
                         const wchar_t* threadingModel, const wchar_t* progId,
                         const wchar_t* versionIndependentProgId)
{
    if (!modulePath || !*modulePath)
        return E_INVALIDARG;
    const std::wstring clsidText = GuidText(clsid);
    const std::wstring clsidKey = L"CLSID\\" + clsidText;
    const std::wstring serverKey = clsidKey + L"\\InprocServer32";
    const bool hasProgId = progId && *progId;
    const bool hasViProgId = versionIndependentProgId && *versionIndependentProgId;

    struct Value {
        std::wstring key;
        const wchar_t* name;
        std::wstring value;
    };
    // In this order, so a failure leaves at most a CLSID key without its ProgIDs behind.
    Value values[10];
    int n = 0;
    values[n++] = {clsidKey, nullptr, description ? description : L""};
    values[n++] = {serverKey, nullptr, modulePath};
    if (threadingModel && *threadingModel)
        values[n++] = {serverKey, L"ThreadingModel", threadingModel};
    if (hasProgId) {
        values[n++] = {clsidKey + L"\\ProgID", nullptr, progId};
        values[n++] = {progId, nullptr, description ? description : L""};
        values[n++] = {std::wstring(progId) + L"\\CLSID", nullptr, clsidText};
    }
    if (hasViProgId) {
        values[n++] = {clsidKey + L"\\VersionIndependentProgID", nullptr, versionIndependentProgId};
        values[n++] = {versionIndependentProgId, nullptr, description ? description : L""};
        values[n++] = {std::wstring(versionIndependentProgId) + L"\\CLSID", nullptr, clsidText};
        if (hasProgId)
            values[n++] = {std::wstring(versionIndependentProgId) + L"\\CurVer", nullptr, progId};
    }
    for (int i = 0; i < n; ++i) {
        const HRESULT hr = ComRegSetString(HKEY_CLASSES_ROOT, values[i].key.c_str(), values[i].name,
                                           values[i].value.c_str());
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT ComUnregisterClass(REFCLSID clsid, const wchar_t* progId, const wchar_t* versionIndependentProgId)
{
    const std::wstring clsidText = GuidText(clsid);
    HRESULT hr = RemoveProgId(versionIndependentProgId, clsidText);
    const HRESULT hrProg = RemoveProgId(progId, clsidText);
    if (SUCCEEDED(hr))
        hr = hrProg;
    const HRESULT hrClsid = ComRegDeleteTree(HKEY_CLASSES_ROOT, (L"CLSID\\" + clsidText).c_str());
    return SUCCEEDED(hr) ? hrClsid : hr;
}
