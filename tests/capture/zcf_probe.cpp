// Looks at ZCF.ax from outside, as another DirectShow program would.
//   zcf_probe mapper [audio]       exit 0 when the filter mapper lists the screen-capture filter (the
//                                  audio capture filter) at MERIT_NORMAL, 3 when it does not
//   zcf_probe file <path of ZCF.ax>  exit 0 when the file's DllGetClassObject makes a filter that
//                                  answers IZcfVideo and initialises
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "ZCaptureFilters.h"

namespace {

// Returns 2 when the mapper cannot be created and 0 when any listed filter of merit MERIT_NORMAL
// or higher has the wanted CLSID in its property bag. It returns 3 otherwise, also when the
// enumeration fails. No pin media types are given, so the list is not narrowed by type.
int Mapper(REFCLSID wanted)
{
    IFilterMapper2* mapper = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper))))
        return 2;
    IEnumMoniker* found = nullptr;
    HRESULT hr = mapper->EnumMatchingFilters(&found, 0, FALSE, MERIT_NORMAL, FALSE, 0, nullptr, nullptr, nullptr,
                                             FALSE, FALSE, 0, nullptr, nullptr, nullptr);
    int result = 3;
    IMoniker* moniker = nullptr;
    // The loop goes through every moniker even after a match and prints the friendly name of each
    // match.
    while (SUCCEEDED(hr) && found && found->Next(1, &moniker, nullptr) == S_OK) {
        IPropertyBag* bag = nullptr;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
            VARIANT v;
            VariantInit(&v);
            if (SUCCEEDED(bag->Read(L"CLSID", &v, nullptr)) && v.vt == VT_BSTR) {
                CLSID clsid;
                if (SUCCEEDED(CLSIDFromString(v.bstrVal, &clsid)) && clsid == wanted) {
                    result = 0;
                    VARIANT name;
                    VariantInit(&name);
                    if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR)
                        std::printf("found: %ls\n", name.bstrVal);
                    VariantClear(&name);
                }
            }
            VariantClear(&v);
            bag->Release();
        }
        moniker->Release();
    }
    if (found)
        found->Release();
    mapper->Release();
    return result;
}

// Exit codes: 2 when the DLL does not load, 3 when it has no DllGetClassObject or no factory for
// CLSID_ZcfVideoCapture, 4 when the object does not answer IZcfVideo, and 5 when Initialize
// answers anything but ZCF_OK, ZCF_ADJUSTED included.
int FromFile(const wchar_t* path)
{
    HMODULE module = LoadLibraryW(path);
    if (!module)
        return 2;
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const FARPROC proc = GetProcAddress(module, "DllGetClassObject");
    GetClassObject get = nullptr;
    // memcpy moves the export into the typed pointer without a cast between function pointer
    // types. The assert requires both pointers to be the same size for that copy.
    static_assert(sizeof get == sizeof proc);
    std::memcpy(&get, &proc, sizeof get);
    IClassFactory* factory = nullptr;
    if (!get || FAILED(get(CLSID_ZcfVideoCapture, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return 3;
    IZcfVideo* video = nullptr;
    HRESULT hr = factory->CreateInstance(nullptr, IID_IZcfVideo, reinterpret_cast<void**>(&video));
    factory->Release();
    if (FAILED(hr))
        return 4;
    const LONG init = video->Initialize(320, 240, 25, 1, 10);
    video->Release();
    std::printf("Initialize: %ld\n", static_cast<long>(init));
    return init == ZCF_OK ? 0 : 5;
}

} // namespace

// Any argument list not matched below leaves the exit code at 1.
int wmain(int argc, wchar_t** argv)
{
    CoInitialize(nullptr);
    int result = 1;
    if (argc == 2 && !wcscmp(argv[1], L"mapper"))
        result = Mapper(CLSID_ZcfVideoCapture);
    else if (argc == 3 && !wcscmp(argv[1], L"mapper") && !wcscmp(argv[2], L"audio"))
        result = Mapper(CLSID_ZcfAudioCapture);
    else if (argc == 3 && !wcscmp(argv[1], L"file"))
        result = FromFile(argv[2]);
    CoUninitialize();
    return result;
}
