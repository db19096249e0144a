// Looks at the test filter module's registration the way applications find filters: the class keys,
// the filter mapper's type search and the system device enumerator.
//   filter_registration_probe registered | unregistered
// Prints one line per check; the exit code is the number of failed checks.
#include <windows.h>
#include <ole2.h>
#ifndef NO_DSHOW_STRSAFE
#define NO_DSHOW_STRSAFE
#endif
#include <dshow.h>

#include "ProbeChecks.h"
#include "TestFilterIds.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// The module's expected path: zctestfilter.dll in this executable's directory, compared below with
// the registered InprocServer32 value.
std::wstring ModulePath()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    return dir + L"zctestfilter.dll";
}

// The moniker's CLSID and FriendlyName from its property bag.
void Describe(IMoniker* moniker, CLSID* clsid, std::wstring* name)
{
    *clsid = CLSID_NULL;
    // Outputs are reset first. A moniker whose bag cannot be bound or read then reports CLSID_NULL
    // and an empty name, and matches no test class.
    name->clear();
    IPropertyBag* bag = nullptr;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))))
        return;
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(bag->Read(L"CLSID", &v, nullptr)) && v.vt == VT_BSTR)
        CLSIDFromString(v.bstrVal, clsid);
    // Frees the BSTR from the first read before the VARIANT is reused.
    VariantClear(&v);
    if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR)
        *name = v.bstrVal;
    VariantClear(&v);
    bag->Release();
}

// How many monikers of the enumeration name clsid; the last one found is kept in *found.
int CountMonikers(IEnumMoniker* e, REFCLSID clsid, std::wstring* name, IMoniker** found)
{
    int count = 0;
    // A null enumerator, as an empty device category gives, counts as 0.
    if (!e)
        return 0;
    IMoniker* m = nullptr;
    // Next may take a null fetched count here because only one moniker is asked for. Anything but
    // S_OK ends the loop.
    while (e->Next(1, &m, nullptr) == S_OK) {
        CLSID c;
        std::wstring n;
        Describe(m, &c, &n);
        if (IsEqualCLSID(c, clsid)) {
            ++count;
            *name = n;
            // Each later match replaces the kept moniker: the old one is released and the new one
            // gains a reference. The caller therefore owns exactly one at the end.
            if (found) {
                if (*found)
                    (*found)->Release();
                m->AddRef();
                *found = m;
            }
        }
        // Drops the enumerator's reference to every moniker, whether kept or not.
        m->Release();
    }
    return count;
}

void CheckClassKeys(bool registered)
{
    const std::wstring path = ModulePath();
    const struct {
        const CLSID* clsid;
        const wchar_t* name;
    } classes[] = {
        {&CLSID_ZcTestSink, ZC_TEST_SINK_NAME},
        {&CLSID_ZcTestCapture, ZC_TEST_CAPTURE_NAME},
        {&CLSID_ZcTestPlain, ZC_TEST_PLAIN_NAME},
    };
    for (const auto& c : classes) {
        // Each class's key sits under the CLSID key of HKEY_CLASSES_ROOT, named by the GUID's
        // text. Values that are absent read as "<missing>", which fails the comparisons below.
        const std::wstring key = L"CLSID\\" + GuidText(*c.clsid);
        const std::wstring name = ReadString(key, nullptr);
        const std::wstring server = ReadString(key + L"\\InprocServer32", nullptr);
        const std::wstring model = ReadString(key + L"\\InprocServer32", L"ThreadingModel");
        if (registered) {
            Check(name == c.name, "class key names the class", name);
            // Compared without regard to case, as Windows paths are.
            Check(_wcsicmp(server.c_str(), path.c_str()) == 0, "InprocServer32 is the module path", server);
            Check(model == L"Both", "ThreadingModel is Both", model);
        } else {
            HKEY h = nullptr;
            // After unregistration the whole class key must be gone, not just emptied. A key that
            // still opens is closed again before the check.
            const bool gone = RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS;
            if (!gone)
                RegCloseKey(h);
            Check(gone, "class key removed", key);
        }
    }
}

void CheckMapper(bool registered)
{
    IFilterMapper2* mapper = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper)))) {
        Check(false, "filter mapper available");
        return;
    }
    const GUID types[2] = {MEDIATYPE_Video, MEDIASUBTYPE_ZcTest};
    IEnumMoniker* e = nullptr;
    // Searches for filters of merit above MERIT_DO_NOT_USE whose input takes video of
    // MEDIASUBTYPE_ZcTest, with inexact matching and no render or output demand. The sink, at
    // MERIT_NORMAL, clears that merit floor.
    const HRESULT hr = mapper->EnumMatchingFilters(&e, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE, 1, types, nullptr,
                                                   nullptr, FALSE, FALSE, 0, nullptr, nullptr, nullptr);
    std::wstring name;
    // A failed search counts -1, so neither count == 1 nor count == 0 can pass.
    const int count = SUCCEEDED(hr) ? CountMonikers(e, CLSID_ZcTestSink, &name, nullptr) : -1;
    if (e)
        e->Release();
    mapper->Release();
    if (registered) {
        Check(count == 1, "EnumMatchingFilters finds the sink once by its input type",
              std::to_wstring(count) + L" " + name);
        Check(name == ZC_TEST_SINK_NAME, "the mapper's entry has the filter's name", name);
    } else {
        Check(count == 0, "EnumMatchingFilters no longer finds the sink", std::to_wstring(count));
    }
}

void CheckDeviceCategory(bool registered)
{
    ICreateDevEnum* devEnum = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&devEnum)))) {
        Check(false, "system device enumerator available");
        return;
    }
    IEnumMoniker* e = nullptr;
    // The result is not checked, because a null enumerator simply counts 0.
    devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &e, 0);
    std::wstring name;
    IMoniker* moniker = nullptr;
    const int count = CountMonikers(e, CLSID_ZcTestCapture, &name, &moniker);
    if (e)
        e->Release();
    devEnum->Release();
    if (!registered) {
        Check(count == 0, "the video capture category no longer lists the capture filter", std::to_wstring(count));
        return;
    }
    Check(count == 1, "the video capture category lists the capture filter once", std::to_wstring(count));
    Check(name == ZC_TEST_CAPTURE_NAME, "its moniker carries the friendly name", name);
    // Binding needs the moniker kept by CountMonikers. With none found, the count check above has
    // already failed.
    if (!moniker)
        return;
    // The moniker makes the filter from our module through the class registration.
    IBaseFilter* filter = nullptr;
    // made stays CLSID_NULL when binding fails, and its text is printed as the check's detail.
    const HRESULT hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    CLSID made = CLSID_NULL;
    if (SUCCEEDED(hr)) {
        filter->GetClassID(&made);
        filter->Release();
    }
    Check(SUCCEEDED(hr) && IsEqualCLSID(made, CLSID_ZcTestCapture), "the moniker binds to the capture filter",
          GuidText(made));
    moniker->Release();
}

// Creation through the registry, run only after registration. The sink is asked for IBaseFilter
// and the plain class for IUnknown, since CTestPlain has no filter interface.
void CheckCreation()
{
    IBaseFilter* filter = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ZcTestSink, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&filter));
    Check(SUCCEEDED(hr), "CoCreateInstance makes the sink filter");
    if (filter)
        filter->Release();
    IUnknown* plain = nullptr;
    hr = CoCreateInstance(CLSID_ZcTestPlain, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                          reinterpret_cast<void**>(&plain));
    Check(SUCCEEDED(hr), "CoCreateInstance makes the plain object");
    if (plain)
        plain->Release();
}

} // namespace

int main(int argc, char** argv)
{
    // Exit codes 100 and 101 stay apart from failure counts: a registered run makes at most 16
    // checks, and an unregistered run at most 5.
    if (argc != 2 || (std::strcmp(argv[1], "registered") != 0 && std::strcmp(argv[1], "unregistered") != 0)) {
        std::printf("usage: filter_registration_probe registered|unregistered\n");
        return 100;
    }
    const bool registered = std::strcmp(argv[1], "registered") == 0;
    // Without COM no check can run, so the probe stops with its own code.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 101;
    CheckClassKeys(registered);
    CheckMapper(registered);
    CheckDeviceCategory(registered);
    // Creation is checked only when registered, because unregistered classes cannot be found by
    // CoCreateInstance.
    if (registered)
        CheckCreation();
    CoUninitialize();
    // Flushes the printed lines before exit so whoever reads the pipe sees them all.
    std::fflush(stdout);
    return g_failed;
}
