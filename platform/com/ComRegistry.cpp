/*
 * Writes and removes the HKEY_CLASSES_ROOT entries of in-process COM classes and their AppIDs.
 * Each key path is built from the GUID text, and every write or delete goes through the
 * ComRegSetString and ComRegDeleteTree wrappers. Registration queues its values first and writes
 * them in a fixed order. It and the extras and AppID writers all stop at the first failed write.
 * Unregistration keeps going after a failure and reports the first error. Before a ProgID key is
 * removed, it checks that the key's CLSID still names this class.
 */
#include "ComRegistry.h"

#include "ComModule.h"
#include "ComRegKeys.h"

#include <cwchar>

using zc::reg::GuidText;

namespace {

// Reads the default value of HKCR\<key>\CLSID; empty when there is none.
std::wstring ReadClsidOf(const std::wstring& key)
{
    const std::wstring sub = key + L"\\CLSID";
    wchar_t value[64] = {};
    // The byte count keeps the last character of the zeroed buffer out of reach, so the text stays
    // terminated. A value too long for the buffer makes the read fail, and the result is empty.
    DWORD cb = sizeof(value) - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_CLASSES_ROOT, sub.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &cb) != ERROR_SUCCESS)
        return std::wstring();
    return value;
}

// A null or empty progId needs nothing done. A ProgID whose CLSID differs from ours, compared
// without regard to case, is left alone. A key with no CLSID value is removed, and a missing key
// is no failure.
HRESULT RemoveProgId(const wchar_t* progId, const std::wstring& clsidText)
{
    if (!progId || !*progId)
        return S_OK;
    const std::wstring owner = ReadClsidOf(progId);
    if (!owner.empty() && _wcsicmp(owner.c_str(), clsidText.c_str()) != 0)
        return S_OK;
    return ComRegDeleteTree(HKEY_CLASSES_ROOT, progId);
}

// The file name of a module path, as AppID keys name modules.
std::wstring FileNameOf(const wchar_t* path)
{
    // A path without separators is its own file name; for example, "C:\\dir\\mod.dll" yields
    // "mod.dll". path must not be null.
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; ++p) {
        if (*p == L'\\' || *p == L'/')
            name = p + 1;
    }
    return name;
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
    // Rejected before anything is written, so no keys are left behind.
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
    // Ten slots hold the most that can be queued: two server values, ThreadingModel, three for the
    // ProgID and four for the version-independent ProgID with CurVer.
    int n = 0;
    // A null description becomes empty text, since a std::wstring cannot be built from a null
    // pointer.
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
        // CurVer points the version-independent ProgID at the versioned one, so it is written only
        // when both are given.
        if (hasProgId)
            values[n++] = {std::wstring(versionIndependentProgId) + L"\\CurVer", nullptr, progId};
    }
    // Values written before a failure stay in the registry.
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
    // The version-independent ProgID goes first. All three removals are tried, and the first
    // failure in that order is returned.
    HRESULT hr = RemoveProgId(versionIndependentProgId, clsidText);
    const HRESULT hrProg = RemoveProgId(progId, clsidText);
    if (SUCCEEDED(hr))
        hr = hrProg;
    const HRESULT hrClsid = ComRegDeleteTree(HKEY_CLASSES_ROOT, (L"CLSID\\" + clsidText).c_str());
    return SUCCEEDED(hr) ? hrClsid : hr;
}

HRESULT ComRegisterClassExtras(const CComClassEntry& entry, const wchar_t* modulePath, const GUID* plibid,
                               const GUID* pappid)
{
    const std::wstring clsidKey = L"CLSID\\" + GuidText(*entry.pclsid);
    HRESULT hr = S_OK;
    // Once hr has failed, later writes are skipped, so hr ends as the first failure.
    auto set = [&](const std::wstring& key, const wchar_t* name, const std::wstring& value) {
        if (SUCCEEDED(hr))
            hr = ComRegSetString(HKEY_CLASSES_ROOT, key.c_str(), name, value.c_str());
    };
    if (entry.version && *entry.version)
        set(clsidKey + L"\\Version", nullptr, entry.version);
    if (entry.programmable)
        set(clsidKey + L"\\Programmable", nullptr, L"");
    // A control gets an empty Control key, MiscStatus with default "0", and the entry's miscStatus
    // in decimal under MiscStatus\1.
    if (entry.control) {
        set(clsidKey + L"\\Control", nullptr, L"");
        set(clsidKey + L"\\MiscStatus", nullptr, L"0");
        set(clsidKey + L"\\MiscStatus\\1", nullptr, std::to_wstring(entry.miscStatus));
    }
    // The value is "<modulePath>, <id>"; for example, "C:\\x\\mod.dll, 101". modulePath must not
    // be null here.
    if (entry.toolboxBitmapId)
        set(clsidKey + L"\\ToolboxBitmap32", nullptr,
            std::wstring(modulePath) + L", " + std::to_wstring(entry.toolboxBitmapId));
    if (entry.typeLib && plibid)
        set(clsidKey + L"\\TypeLib", nullptr, GuidText(*plibid));
    // AppID is a named value on the CLSID key itself, not a subkey.
    if (pappid)
        set(clsidKey, L"AppID", GuidText(*pappid));
    return hr;
}

HRESULT ComRegisterAppId(REFGUID appid, const wchar_t* name, const wchar_t* modulePath)
{
    const std::wstring appidText = GuidText(appid);
    HRESULT hr = ComRegSetString(HKEY_CLASSES_ROOT, (L"AppID\\" + appidText).c_str(), nullptr, name);
    // The key named by the module file name points back to the appid. It is written only when the
    // first key succeeded.
    if (SUCCEEDED(hr))
        hr = ComRegSetString(HKEY_CLASSES_ROOT, (L"AppID\\" + FileNameOf(modulePath)).c_str(), L"AppID",
                             appidText.c_str());
    return hr;
}

HRESULT ComUnregisterAppId(REFGUID appid, const wchar_t* modulePath)
{
    // Both deletes are tried; the GUID key's error wins over the file-name key's.
    const HRESULT hr = ComRegDeleteTree(HKEY_CLASSES_ROOT, (L"AppID\\" + GuidText(appid)).c_str());
    const HRESULT hrFile = ComRegDeleteTree(HKEY_CLASSES_ROOT, (L"AppID\\" + FileNameOf(modulePath)).c_str());
    return FAILED(hr) ? hr : hrFile;
}
