#include "ComRegistry.h"

#include <objbase.h>

#include <cwchar>

namespace {

std::wstring GuidText(REFGUID guid)
{
    wchar_t text[64] = {};
    ::StringFromGUID2(guid, text, 64);
    return text;
}

HRESULT FromWin32(LONG err)
{
    return err == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(err));
}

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
    // Grows until the whole path fits: paths may exceed MAX_PATH.
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        path.assign(size, L'\0');
        const DWORD got = ::GetModuleFileNameW(hModule, path.data(), size);
        if (got == 0) {
            path.clear();
            return HRESULT_FROM_WIN32(::GetLastError());
        }
        if (got < size) {
            path.resize(got);
            return S_OK;
        }
    }
    path.clear();
    return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
}

HRESULT ComRegSetString(HKEY hRoot, const wchar_t* subKey, const wchar_t* name, const wchar_t* value)
{
    HKEY key = nullptr;
    LONG err = ::RegCreateKeyExW(hRoot, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                                 nullptr);
    if (err != ERROR_SUCCESS)
        return FromWin32(err);
    const wchar_t* text = value ? value : L"";
    const DWORD cb = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t));
    err = ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), cb);
    ::RegCloseKey(key);
    return FromWin32(err);
}

HRESULT ComRegDeleteTree(HKEY hRoot, const wchar_t* subKey)
{
    LONG err = ::RegDeleteTreeW(hRoot, subKey);
    if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND)
        return FromWin32(err);
    // Only the subkeys and values are promised gone; the emptied key itself goes here.
    err = ::RegDeleteKeyW(hRoot, subKey);
    if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND)
        return FromWin32(err);
    return S_OK;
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
