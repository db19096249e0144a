// zcplugintest.dll: transform filters the plug-in dialog finds through the filter mapper. A video
// one with a property page, registered in a second category as well; an audio one; one whose class
// cannot be made; one whose merit is too low to be offered.
#include "dsbase.h"
#include "DsPropertyPage.h"

#include "PlugInTestIds.h"

#include <uuids.h>

namespace plugintest {
namespace {

// Passes samples through untouched; takes one major type (and, when given, one subtype).
class PassFilter : public CTransInPlaceFilter, public ISpecifyPropertyPages {
public:
    // Keeps the name pointer itself rather than a copy, so it must outlive the filter; each
    // factory below passes one of the module's constant names. `pages` decides whether the filter
    // admits to having property pages at all.
    PassFilter(LPUNKNOWN pUnk, HRESULT* phr, const CLSID& clsid, const wchar_t* name, const GUID& major,
               const GUID& subtype, bool pages)
        : CTransInPlaceFilter(name, pUnk, clsid, phr), m_name(name), m_major(major), m_subtype(subtype), m_pages(pages)
    {
    }
    DECLARE_IUNKNOWN

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // Only a filter built with `pages` set answers for ISpecifyPropertyPages. The others fall
        // through to the base class, so to the dialog they have no pages to show.
        if (m_pages && riid == IID_ISpecifyPropertyPages)
            return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
        return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    // Out of a graph the filter answers with its own name, as the dialog captions its pages with it.
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override
    {
        const HRESULT hr = CTransInPlaceFilter::QueryFilterInfo(pInfo);
        // The base call leaves achName empty while the filter has not joined a graph. Only that
        // case is filled with the filter's own name, truncated to MAX_FILTER_NAME characters
        // including the terminator.
        if (SUCCEEDED(hr) && !pInfo->achName[0])
            lstrcpynW(pInfo->achName, m_name, MAX_FILTER_NAME);
        return hr;
    }
    STDMETHODIMP GetPages(CAUUID* pPages) override
    {
        CheckPointer(pPages, E_POINTER);
        // The array comes from the COM task allocator, because the caller of GetPages frees it
        // with CoTaskMemFree. On a failed allocation, cElems is left as the caller passed it.
        pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
        if (!pPages->pElems)
            return E_OUTOFMEMORY;
        pPages->cElems = 1;
        pPages->pElems[0] = kVideoPage;
        return S_OK;
    }

    HRESULT CheckInputType(const CMediaType* mt) override
    {
        // GUID_NULL as subtype accepts any subtype of the major type. The low-merit filter takes
        // every video type this way, while the video filter takes only YUY2.
        if (*mt->Type() != m_major || (m_subtype != GUID_NULL && *mt->Subtype() != m_subtype))
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    // Samples go downstream unchanged, because the in-place transform does nothing to them.
    HRESULT Transform(IMediaSample*) override { return S_OK; }

private:
    const wchar_t* m_name;
    GUID m_major, m_subtype;
    bool m_pages;
};

class TestPage : public CBasePropertyPage {
public:
    // g_hInst is filled by DllEntryPoint in DllMain, so the dialog resource is loaded from this
    // module.
    TestPage(LPUNKNOWN pUnk, HRESULT*) : CBasePropertyPage(L"Test page", pUnk, g_hInst, kPageDialog, kPageTitle) {}
};

CUnknown* CALLBACK NewVideo(LPUNKNOWN pUnk, HRESULT* phr)
{
    return new PassFilter(pUnk, phr, kVideoPlugIn, kVideoName, MEDIATYPE_Video, MEDIASUBTYPE_YUY2, true);
}
CUnknown* CALLBACK NewAudio(LPUNKNOWN pUnk, HRESULT* phr)
{
    return new PassFilter(pUnk, phr, kAudioPlugIn, kAudioName, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, false);
}
CUnknown* CALLBACK NewLowMerit(LPUNKNOWN pUnk, HRESULT* phr)
{
    return new PassFilter(pUnk, phr, kLowMeritPlugIn, kLowMeritName, MEDIATYPE_Video, GUID_NULL, false);
}
// Sets E_FAIL and returns no object, so creating this class through its factory always fails.
CUnknown* CALLBACK NewBroken(LPUNKNOWN, HRESULT* phr)
{
    *phr = E_FAIL;
    return nullptr;
}
CUnknown* CALLBACK NewPage(LPUNKNOWN pUnk, HRESULT* phr)
{
    return new TestPage(pUnk, phr);
}

// These media types and pins feed the mapper registration. The broken and low-merit filters reuse
// the video pins.
const AMOVIESETUP_MEDIATYPE kVideoType = {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2};
const AMOVIESETUP_MEDIATYPE kAudioType = {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM};
const AMOVIESETUP_PIN kVideoPins[] = {
    {L"In", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kVideoType},
    {L"Out", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kVideoType},
};
const AMOVIESETUP_PIN kAudioPins[] = {
    {L"In", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAudioType},
    {L"Out", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAudioType},
};
const AMOVIESETUP_FILTER kVideoSetup = {&kVideoPlugIn, kVideoName, MERIT_DO_NOT_USE, 2, kVideoPins};
const AMOVIESETUP_FILTER kAudioSetup = {&kAudioPlugIn, kAudioName, MERIT_DO_NOT_USE, 2, kAudioPins};
const AMOVIESETUP_FILTER kBrokenSetup = {&kBrokenPlugIn, kBrokenName, MERIT_DO_NOT_USE, 2, kVideoPins};
// Registered one step below the merit the other three share, which is what puts it on the far side
// of any cut made at MERIT_DO_NOT_USE.
const AMOVIESETUP_FILTER kLowMeritSetup = {&kLowMeritPlugIn, kLowMeritName, MERIT_DO_NOT_USE - 1, 2, kVideoPins};

// Registers the video filter a second time, under a category of its own, so it appears in two
// categories; `bRegister` false takes that entry away again.
HRESULT RegisterSecondCategory(BOOL bRegister)
{
    IFilterMapper2* mapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(&mapper));
    if (FAILED(hr))
        return hr;
    if (bRegister) {
        // The filter is registered only once the category exists; a failure of either call is what
        // this function returns.
        hr = mapper->CreateCategory(kSecondCategory, MERIT_NORMAL, L"ZC Test Plug-In Category");
        REGFILTER2 rf2 = {};
        rf2.dwVersion = 1;
        rf2.dwMerit = MERIT_DO_NOT_USE;
        rf2.cPins = 2;
        // The pin table is passed in the mapper's REGFILTERPINS layout, which is the layout
        // dwVersion 1 announces.
        rf2.rgPins = reinterpret_cast<const REGFILTERPINS*>(kVideoPins);
        if (SUCCEEDED(hr))
            hr = mapper->RegisterFilter(kVideoPlugIn, kVideoName, nullptr, &kSecondCategory, nullptr, &rf2);
    } else {
        // Unregistering reports S_OK whatever the mapper answers, so a category that was never
        // made does not stop DllUnregisterServer.
        mapper->UnregisterFilter(&kSecondCategory, nullptr, kVideoPlugIn);
        hr = S_OK;
    }
    mapper->Release();
    return hr;
}

}  // namespace
}  // namespace plugintest

using namespace plugintest;

// The base classes' class factory finds each constructor by its CLSID here.
// AMovieDllRegisterServer2 registers every entry as a COM class and hands the ones with a setup
// record to the mapper. The page has no setup record, so it is a COM class only.
CFactoryTemplate g_Templates[] = {
    {kVideoName, &kVideoPlugIn, NewVideo, nullptr, &kVideoSetup},
    {kAudioName, &kAudioPlugIn, NewAudio, nullptr, &kAudioSetup},
    {kBrokenName, &kBrokenPlugIn, NewBroken, nullptr, &kBrokenSetup},
    {kLowMeritName, &kLowMeritPlugIn, NewLowMerit, nullptr, &kLowMeritSetup},
    {L"ZC Test Plug-In Page", &kVideoPage, NewPage, nullptr, nullptr},
};
// The entry count, computed from the array so that adding a template keeps it right.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer()
{
    const HRESULT hr = AMovieDllRegisterServer2(TRUE);
    // The second category is registered only after the base registration succeeded, because it
    // re-registers a CLSID that must already exist.
    return FAILED(hr) ? hr : RegisterSecondCategory(TRUE);
}

STDAPI DllUnregisterServer()
{
    // The second category's entry is removed first, and its result is ignored; the base
    // unregistration decides the return value.
    RegisterSecondCategory(FALSE);
    return AMovieDllRegisterServer2(FALSE);
}

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pv)
{
    // Thread attach and detach notifications are switched off before the base entry point runs.
    if (dwReason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(hInstance);
    return DllEntryPoint(hInstance, dwReason, pv);
}
