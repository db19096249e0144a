/*
 * Helpers that let tests reach the fake capture devices through DirectShow and COM.
 * DeviceDisplayName walks a device category's monikers and reads each one's CLSID from its
 * property bag, to find a given class or the first class that is not a fake. FindFakeDevice walks
 * a graph's filters for one of a class that answers IZcFakeDevice, and FakeDeviceLog splits that
 * device's log into lines. The Set functions write or delete values under HKCR\CLSID\{class},
 * which a filter reads when it is made, so they must run before the filter is created.
 * RegisterUncreatableAudioInput adds or removes a filter-mapper entry.
 */
#include "FakeDeviceSupport.h"

#include <sstream>

namespace {

// True only for the five listed classes; anything else, CLSID_NULL included, is taken for a system
// device.
bool IsFakeClass(REFCLSID clsid)
{
    for (const CLSID* fake : {&CLSID_ZcFakeCamera, &CLSID_ZcFakeCameraAudio, &CLSID_ZcFakeTvCapture, &CLSID_ZcFakeLineIn,
                              &CLSID_ZcFakeUncreatable})
        if (IsEqualCLSID(clsid, *fake))
            return true;
    return false;
}

// Parses the moniker's "CLSID" property. CLSID_NULL comes back when there is no property bag, or
// the property is missing or not a string, so DeviceDisplayName with a null class treats such a
// moniker as a system device.
CLSID MonikerClass(IMoniker* moniker)
{
    CLSID clsid = CLSID_NULL;
    IPropertyBag* bag = nullptr;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))))
        return clsid;
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(bag->Read(L"CLSID", &v, nullptr)) && v.vt == VT_BSTR)
        CLSIDFromString(v.bstrVal, &clsid);
    VariantClear(&v);
    bag->Release();
    return clsid;
}

} // namespace

std::wstring DeviceDisplayName(REFCLSID category, const CLSID* clsid)
{
    ICreateDevEnum* devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&devices))))
        return {};
    IEnumMoniker* monikers = nullptr;
    std::wstring found;
    // Compared with S_OK rather than SUCCEEDED because an empty category answers S_FALSE and gives
    // no enumerator.
    if (devices->CreateClassEnumerator(category, &monikers, 0) == S_OK) {
        IMoniker* moniker = nullptr;
        // Stops at the first match; every moniker fetched is released at the end of its own pass.
        while (found.empty() && monikers->Next(1, &moniker, nullptr) == S_OK) {
            const CLSID made = MonikerClass(moniker);
            // A null class picks the first moniker whose class is none of the fakes', that is, the
            // system's own device if there is one.
            if (clsid ? IsEqualCLSID(made, *clsid) : !IsFakeClass(made)) {
                IBindCtx* ctx = nullptr;
                LPOLESTR name = nullptr;
                CreateBindCtx(0, &ctx);
                // The name comes from the COM task allocator, so it is copied into found before
                // being freed.
                if (SUCCEEDED(moniker->GetDisplayName(ctx, nullptr, &name)) && name) {
                    found = name;
                    CoTaskMemFree(name);
                }
                if (ctx)
                    ctx->Release();
            }
            moniker->Release();
        }
        monikers->Release();
    }
    devices->Release();
    return found;
}

IZcFakeDevice* FindFakeDevice(IFilterGraph* graph, REFCLSID clsid)
{
    IEnumFilters* filters = nullptr;
    if (!graph || FAILED(graph->EnumFilters(&filters)))
        return nullptr;
    IZcFakeDevice* device = nullptr;
    IBaseFilter* filter = nullptr;
    // Stops at the first filter of the class that yields the interface. A filter of the class that
    // refuses it leaves device null, and the walk goes on.
    while (!device && filters->Next(1, &filter, nullptr) == S_OK) {
        CLSID made = CLSID_NULL;
        if (SUCCEEDED(filter->GetClassID(&made)) && IsEqualCLSID(made, clsid) &&
            FAILED(filter->QueryInterface(IID_IZcFakeDevice, reinterpret_cast<void**>(&device))))
            device = nullptr;
        filter->Release();
    }
    filters->Release();
    return device;
}

std::vector<std::wstring> FakeDeviceLog(IZcFakeDevice* device, const std::wstring& prefix)
{
    std::vector<std::wstring> lines;
    LPWSTR text = nullptr;
    // No device, a failed call or a null text all give an empty list.
    if (!device || FAILED(device->GetLog(&text)) || !text)
        return lines;
    // The stream holds its own copy of the text, so the buffer can be freed right away.
    std::wistringstream all(text);
    CoTaskMemFree(text);
    // An empty prefix keeps every line; a line shorter than the prefix never matches.
    for (std::wstring line; std::getline(all, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line);
    return lines;
}

namespace {

// Sets (data non-null) or removes a value under HKCR\CLSID\{class}; a value already missing is
// removed.
bool SetClassValue(REFCLSID clsid, LPCWSTR name, DWORD type, const void* data, DWORD size)
{
    // "CLSID\\" is six characters, so the GUID string is written right after it; 40 characters is
    // room for the 38-character braced form plus its terminator.
    wchar_t key[80] = L"CLSID\\";
    StringFromGUID2(clsid, key + 6, 40);
    HKEY hkey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_SET_VALUE, &hkey) != ERROR_SUCCESS)
        return false;
    LONG result;
    if (!data) {
        result = RegDeleteValueW(hkey, name);
        // Deleting a value that is already gone counts as success, so removing a setting twice is
        // harmless.
        if (result == ERROR_FILE_NOT_FOUND)
            result = ERROR_SUCCESS;
    } else {
        result = RegSetValueExW(hkey, name, 0, type, static_cast<const BYTE*>(data), size);
    }
    RegCloseKey(hkey);
    return result == ERROR_SUCCESS;
}

} // namespace

bool SetLineInInputNames(const std::vector<std::wstring>& names)
{
    if (names.empty())
        return SetClassValue(CLSID_ZcFakeLineIn, kLineInNamesValue, REG_MULTI_SZ, nullptr, 0);
    std::wstring multi;
    for (const std::wstring& name : names) {
        multi += name;
        multi += L'\0';
    }
    // Each name ends in its own NUL and the list in one more: {"A", "B"} becomes A\0B\0\0, which
    // is five characters or ten bytes.
    multi += L'\0';
    return SetClassValue(CLSID_ZcFakeLineIn, kLineInNamesValue, REG_MULTI_SZ, multi.data(),
                         static_cast<DWORD>(multi.size() * sizeof(wchar_t)));
}

bool SetDevicePauseResult(REFCLSID clsid, HRESULT result)
{
    const DWORD value = static_cast<DWORD>(result);
    // Any success code deletes the value instead of storing it, so only a failure is ever written.
    return SetClassValue(clsid, kPauseResultValue, REG_DWORD, SUCCEEDED(result) ? nullptr : &value, sizeof(value));
}

bool SetDeviceSwitch(REFCLSID clsid, LPCWSTR name, const DWORD* value)
{
    return SetClassValue(clsid, name, REG_DWORD, value, sizeof(DWORD));
}

bool RegisterUncreatableAudioInput(bool bRegister)
{
    IFilterMapper2* mapper = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper))))
        return false;
    HRESULT hr;
    if (bRegister) {
        REGFILTER2 filter = {};
        filter.dwVersion = 1;
        // Listed in the audio-input category with no pins and MERIT_DO_NOT_USE, so only
        // enumeration of the category sees it.
        filter.dwMerit = MERIT_DO_NOT_USE;
        hr = mapper->RegisterFilter(CLSID_ZcFakeUncreatable, kFakeUncreatableName, nullptr,
                                    &CLSID_AudioInputDeviceCategory, nullptr, &filter);
    } else {
        hr = mapper->UnregisterFilter(&CLSID_AudioInputDeviceCategory, nullptr, CLSID_ZcFakeUncreatable);
    }
    mapper->Release();
    return SUCCEEDED(hr);
}
