// Looks at a writer module's registration the way applications find filters: the class keys, the
// filter mapper's search by media type and merit, and creation through COM.
//   zwriter_registration_probe registered|unregistered MODULE MIN_CLASSES
// The module's classes are the writer class ids (and the test format's) that its DllGetClassObject
// offers; MIN_CLASSES is how many it must offer at least. One line per check; the exit code is the
// number of failed checks.
#include <windows.h>
#include <ole2.h>
#ifndef NO_DSHOW_STRSAFE
#define NO_DSHOW_STRSAFE
#endif
#include <dshow.h>

#include "ProbeChecks.h"
#include "WriterTestIds.h"
#include "ZWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Cuts each wide character down to a char, which keeps ASCII text as it is, for the check
// messages.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// A class id paired with the friendly name that its class key and its mapper entry must carry.
struct WriterClass {
    const CLSID* clsid;
    const wchar_t* name;
};

// The candidate classes. Only those whose factory the module hands out are checked further.
const WriterClass kClasses[] = {
    {&CLSID_ZAsfWriter, L"Tavrex Asf Writer"}, {&CLSID_ZAviWriter, L"Tavrex Avi Writer"},
    {&CLSID_ZMp4Writer, L"Tavrex Mp4 Writer"}, {&CLSID_ZOgmWriter, L"Tavrex Ogg Writer"},
    {&CLSID_ZFlvWriter, L"Tavrex Flv Writer"}, {&CLSID_ZTestWriter, ZTEST_WRITER_NAME},
};

// The signature of DllGetClassObject, used to call the export directly without going through the
// registry.
typedef HRESULT(STDAPICALLTYPE* PFNGETCLASSOBJECT)(REFCLSID, REFIID, void**);

// The classes the module's DllGetClassObject offers.
std::vector<const WriterClass*> OfferedClasses(const std::wstring& module)
{
    std::vector<const WriterClass*> offered;
    // The path given is the full path from main, so the module loaded here is the one named on the
    // command line.
    HMODULE h = LoadLibraryW(module.c_str());
    Check(h != nullptr, "the module loads", module);
    if (!h)
        return offered;
    auto getClassObject = reinterpret_cast<PFNGETCLASSOBJECT>(
        reinterpret_cast<void (*)()>(GetProcAddress(h, "DllGetClassObject")));
    Check(getClassObject != nullptr, "DllGetClassObject is exported by that name");
    for (const WriterClass& c : kClasses) {
        IClassFactory* factory = nullptr;
        // When the export is missing, every class gets E_FAIL, which then also fails the
        // plain-refusal check below.
        const HRESULT hr = getClassObject ? getClassObject(*c.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))
                                          : E_FAIL;
        // Only S_OK counts as offered. Other success codes are neither offered nor the plain
        // refusal.
        if (hr == S_OK) {
            offered.push_back(&c);
            // The factory only proves that the class is offered and is released at once.
            factory->Release();
        } else {
            // Any refusal other than CLASS_E_CLASSNOTAVAILABLE fails a check.
            Check(hr == CLASS_E_CLASSNOTAVAILABLE, "a class the module lacks is refused plainly: " + Narrow(c.name));
        }
    }
    // The module stays loaded: COM may hold it from here on.
    return offered;
}

// How often the mapper lists the class for an input of this major type, at or above the merit.
int FoundByMapper(REFCLSID clsid, const GUID& major, DWORD merit, std::wstring* name)
{
    // Returns -1 when the mapper cannot be created. Otherwise it returns the number of matching
    // entries whose CLSID is the class.
    IFilterMapper2* mapper = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper))))
        return -1;
    // One input type pair: the major type with the subtype GUID_NULL, which the mapper treats as
    // any subtype.
    const GUID types[2] = {major, GUID_NULL};
    IEnumMoniker* e = nullptr;
    int count = 0;
    // The arguments ask for no exact match, at least `merit`, an input pin, that one type pair,
    // and nothing about outputs, so the filter is found through its input pin alone.
    if (SUCCEEDED(mapper->EnumMatchingFilters(&e, 0, FALSE, merit, TRUE, 1, types, nullptr, nullptr, FALSE, FALSE, 0,
                                              nullptr, nullptr, nullptr)) &&
        e) {
        IMoniker* m = nullptr;
        while (e->Next(1, &m, nullptr) == S_OK) {
            IPropertyBag* bag = nullptr;
            if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
                VARIANT v;
                VariantInit(&v);
                CLSID found = CLSID_NULL;
                // A CLSID that cannot be read or parsed leaves CLSID_NULL, which never equals a
                // real class id.
                if (SUCCEEDED(bag->Read(L"CLSID", &v, nullptr)) && v.vt == VT_BSTR)
                    CLSIDFromString(v.bstrVal, &found);
                VariantClear(&v);
                if (IsEqualCLSID(found, clsid)) {
                    ++count;
                    // When several entries match, name ends up holding the last one's friendly
                    // name.
                    if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR && name)
                        *name = v.bstrVal;
                    VariantClear(&v);
                }
                bag->Release();
            }
            m->Release();
        }
        e->Release();
    }
    mapper->Release();
    return count;
}

void CheckRegistered(const WriterClass& c, const std::wstring& module)
{
    const std::string tag = Narrow(c.name);
    // The class key is checked with three rules: its default value is the name, its InprocServer32
    // default is the module path (case ignored), and its ThreadingModel is Both.
    const std::wstring key = L"CLSID\\" + GuidText(*c.clsid);
    Check(ReadString(key, nullptr) == c.name, tag + ": the class key names it", ReadString(key, nullptr));
    const std::wstring server = ReadString(key + L"\\InprocServer32", nullptr);
    Check(_wcsicmp(server.c_str(), module.c_str()) == 0, tag + ": InprocServer32 is the module", server);
    Check(ReadString(key + L"\\InprocServer32", L"ThreadingModel") == L"Both", tag + ": ThreadingModel Both");

    // One pin that takes any video or audio, at MERIT_NORMAL exactly.
    for (const GUID* major : {&MEDIATYPE_Video, &MEDIATYPE_Audio}) {
        // Compares addresses, which works because the loop walks these same two constants.
        const char* kind = major == &MEDIATYPE_Video ? "video" : "audio";
        std::wstring name;
        const int found = FoundByMapper(*c.clsid, *major, MERIT_NORMAL, &name);
        Check(found == 1, tag + ": the mapper finds it once for " + kind + " input", std::to_wstring(found));
        Check(name == c.name, tag + ": the mapper's entry has its name", name);
        // Found at MERIT_NORMAL but not at MERIT_NORMAL + 1 pins the merit to exactly
        // MERIT_NORMAL.
        Check(FoundByMapper(*c.clsid, *major, MERIT_NORMAL + 1, nullptr) == 0,
              tag + ": its merit is MERIT_NORMAL, not more (" + kind + ")");
    }

    IBaseFilter* filter = nullptr;
    const HRESULT hr = CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                        reinterpret_cast<void**>(&filter));
    // Creation goes through CoCreateInstance, so it uses the registry entries that were checked
    // above.
    Check(hr == S_OK, tag + ": COM creates it from the registration");
    if (!filter)
        return;
    IZWriterSettings* settings = nullptr;
    Check(SUCCEEDED(filter->QueryInterface(IID_IZWriterSettings, reinterpret_cast<void**>(&settings))),
          tag + ": it answers IZWriterSettings");
    if (settings)
        settings->Release();
    IEnumPins* pins = nullptr;
    IPin* pin = nullptr;
    ULONG got = 0;
    if (SUCCEEDED(filter->EnumPins(&pins))) {
        // Only the first pin is looked at. A filter with no pins leaves pin null and fails the
        // check below.
        pins->Next(1, &pin, &got);
        pins->Release();
    }
    PIN_INFO info = {};
    if (pin && SUCCEEDED(pin->QueryPinInfo(&info))) {
        Check(wcscmp(info.achName, L"Input 1") == 0 && info.dir == PINDIR_INPUT, tag + ": its pin is \"Input 1\"",
              info.achName);
        // QueryPinInfo adds a reference to pFilter, so it is released here.
        if (info.pFilter)
            info.pFilter->Release();
    } else {
        Check(false, tag + ": it has a pin");
    }
    if (pin)
        pin->Release();
    filter->Release();
}

// Passes when the class key cannot be opened and the mapper lists the class at no merit above
// MERIT_DO_NOT_USE, for video or for audio.
void CheckUnregistered(const WriterClass& c)
{
    const std::string tag = Narrow(c.name);
    const std::wstring key = L"CLSID\\" + GuidText(*c.clsid);
    HKEY h = nullptr;
    const bool gone = RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS;
    if (!gone)
        RegCloseKey(h);
    Check(gone, tag + ": the class key is removed");
    for (const GUID* major : {&MEDIATYPE_Video, &MEDIATYPE_Audio})
        Check(FoundByMapper(*c.clsid, *major, MERIT_DO_NOT_USE + 1, nullptr) == 0, tag + ": the mapper no longer finds it");
}

} // namespace

int main(int argc, char** argv)
{
    // Usage errors return 100 and a COM start-up failure returns 101, apart from the small counts
    // of failed checks.
    if (argc != 4 || (std::strcmp(argv[1], "registered") != 0 && std::strcmp(argv[1], "unregistered") != 0)) {
        std::printf("usage: zwriter_registration_probe registered|unregistered MODULE MIN_CLASSES\n");
        return 100;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 101;
    const bool registered = std::strcmp(argv[1], "registered") == 0;
    wchar_t module[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, argv[2], -1, module, MAX_PATH);
    wchar_t full[MAX_PATH] = {};
    // An absolute path is used for LoadLibraryW and for the InprocServer32 comparison alike.
    GetFullPathNameW(module, MAX_PATH, full, nullptr);
    // atoi gives 0 for text that is not a number, and then any count of offered classes passes.
    const size_t minimum = static_cast<size_t>(std::atoi(argv[3]));

    const std::vector<const WriterClass*> offered = OfferedClasses(full);
    Check(offered.size() >= minimum, "the module offers its classes",
          std::to_wstring(offered.size()) + L" of at least " + std::to_wstring(minimum));
    // Classes that the module does not offer are not checked in either mode.
    for (const WriterClass* c : offered) {
        if (registered)
            CheckRegistered(*c, full);
        else
            CheckUnregistered(*c);
    }
    CoUninitialize();
    std::fflush(stdout);
    // The exit code is the number of failed checks, so 0 means every check passed.
    return g_failed;
}
