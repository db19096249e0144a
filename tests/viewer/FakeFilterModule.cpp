// One module copied as ZVF.ax, ZAF.ax and ZNF.ax beside a copy of the viewer: it makes the filter
// its file name stands for, failing as "fakefilters.ini" in its folder says, under [filters],
// by module name: "nocreate" (the class cannot be made), "nopins" (the default: a filter without
// pins), "loadfail" (the network source's Load fails).
#include "dsbase.h"

#include "ZFilterControl.h"
#include "ZSourceFilters.h"

#include <new>
#include <string>

namespace {

// Reads this module's own key under [filters] in fakefilters.ini beside it, falling back to
// "nopins" when the key or file is absent; the buffer holds 31 characters, so a longer value comes
// back cut short.
std::wstring Behaviour(LPCWSTR module)
{
    WCHAR path[MAX_PATH] = {};
    // g_hInst names this module rather than the host executable, so each copy reads the ini in the
    // folder it sits in.
    GetModuleFileNameW(g_hInst, path, MAX_PATH);
    std::wstring ini(path);
    // With no backslash in the path, find_last_of gives npos and npos + 1 wraps to 0, leaving a
    // bare "fakefilters.ini".
    ini = ini.substr(0, ini.find_last_of(L'\\') + 1) + L"fakefilters.ini";
    WCHAR value[32] = {};
    GetPrivateProfileStringW(L"filters", module, L"nopins", value, 32, ini.c_str());
    return value;
}

class CFakeFilter : public CBaseFilter, public IFileSourceFilter {
public:
    DECLARE_IUNKNOWN
    CFakeFilter(LPUNKNOWN outer, REFCLSID clsid, bool source, bool loadFails, HRESULT* phr)
        : CBaseFilter(NAME("viewer fake filter"), outer, &m_lock, clsid, phr), m_source(source), m_loadFails(loadFails)
    {
    }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // Only the source flavour hands out IFileSourceFilter; the video and audio flavours answer
        // as a plain CBaseFilter.
        if (m_source && riid == IID_IFileSourceFilter)
            return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    // With zero pins the filter can take part in no connection, and GetPin returns null for any
    // index.
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }
    // The URL and media type are ignored; only the "loadfail" setting decides the result.
    STDMETHODIMP Load(LPCOLESTR, const AM_MEDIA_TYPE*) override { return m_loadFails ? E_FAIL : S_OK; }
    STDMETHODIMP GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE*) override
    {
        // Reports success with no file name and leaves the media type untouched.
        CheckPointer(name, E_POINTER);
        *name = nullptr;
        return S_OK;
    }

private:
    CCritSec m_lock;
    bool m_source;
    bool m_loadFails;
};

CUnknown* Create(LPUNKNOWN outer, HRESULT* phr, LPCWSTR module, REFCLSID clsid, bool source)
{
    const std::wstring behaviour = Behaviour(module);
    // "nocreate" fails before any object exists, reporting the class as not registered.
    if (behaviour == L"nocreate") {
        *phr = REGDB_E_CLASSNOTREG;
        return nullptr;
    }
    // Any value but "nocreate" and "loadfail" gives the pinless filter whose Load succeeds.
    auto* filter = new (std::nothrow) CFakeFilter(outer, clsid, source, behaviour == L"loadfail", phr);
    if (!filter)
        *phr = E_OUTOFMEMORY;
    return filter;
}

CUnknown* CALLBACK CreateVideo(LPUNKNOWN outer, HRESULT* phr) { return Create(outer, phr, L"ZVF", CLSID_ZVideoFilter, false); }
CUnknown* CALLBACK CreateAudio(LPUNKNOWN outer, HRESULT* phr) { return Create(outer, phr, L"ZAF", CLSID_ZAudioFilter, false); }
CUnknown* CALLBACK CreateSource(LPUNKNOWN outer, HRESULT* phr) { return Create(outer, phr, L"ZNF", CLSID_ZNetworkSource, true); }

}  // namespace

// The base classes' class factory looks CLSIDs up in this table, so every copy can make all three
// classes; the ini key each creator reads is fixed per class, not taken from the copy's file name.
CFactoryTemplate g_Templates[] = {
    {L"fake video", &CLSID_ZVideoFilter, CreateVideo, nullptr, nullptr},
    {L"fake audio", &CLSID_ZAudioFilter, CreateAudio, nullptr, nullptr},
    {L"fake source", &CLSID_ZNetworkSource, CreateSource, nullptr, nullptr},
};
// Must equal the number of entries in g_Templates.
int g_cTemplates = 3;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    // Thread attach and detach calls are switched off, but every reason still reaches
    // DllEntryPoint, which the base classes rely on for g_hInst and their own setup.
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(instance);
    return DllEntryPoint(instance, reason, reserved);
}
