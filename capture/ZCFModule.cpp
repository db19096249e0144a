// The entry points of ZCF.ax and its factory table. Resources are found through the instance
// handle recorded at attach, so the module may ship under any file name.
#include "CAudioCapture_Filter.h"
#include "CAudioCapture_Prop.h"
#include "CVideoCapture_Filter.h"
#include "CVideoCapture_Prop.h"

#include <new>

namespace {

// Setup data: one output pin per filter, with no media types listed and CLSID_NULL as its
// connects-to filter.
const AMOVIESETUP_PIN kAudioPins[] = {
    {L"Audio Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 0, nullptr},
};
const AMOVIESETUP_FILTER kAudioSetup = {&CLSID_ZcfAudioCapture, L"Tavrex Audio Capture Filter", MERIT_NORMAL, 1, kAudioPins};
const AMOVIESETUP_PIN kVideoPins[] = {
    {L"Video Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 0, nullptr},
};
const AMOVIESETUP_FILTER kVideoSetup = {&CLSID_ZcfVideoCapture, L"Tavrex Video Capture Filter", MERIT_NORMAL, 1, kVideoPins};

// Each factory uses nothrow new, so running out of memory comes back as null with E_OUTOFMEMORY in
// *phr. A constructor's own failures reach the caller through the same phr.
CUnknown* CALLBACK CreateAudioFilter(LPUNKNOWN outer, HRESULT* phr)
{
    auto* filter = new (std::nothrow) CAudioCapture_Filter(outer, phr);
    if (!filter && phr)
        *phr = E_OUTOFMEMORY;
    return filter;
}

CUnknown* CALLBACK CreateAudioPage(LPUNKNOWN outer, HRESULT* phr)
{
    auto* page = new (std::nothrow) CAudioCapture_Prop(outer, g_hInst);
    if (!page && phr)
        *phr = E_OUTOFMEMORY;
    return page;
}

CUnknown* CALLBACK CreateVideoFilter(LPUNKNOWN outer, HRESULT* phr)
{
    auto* filter = new (std::nothrow) CVideoCapture_Filter(outer, phr, g_hInst);
    if (!filter && phr)
        *phr = E_OUTOFMEMORY;
    return filter;
}

CUnknown* CALLBACK CreateVideoPage(LPUNKNOWN outer, HRESULT* phr)
{
    auto* page = new (std::nothrow) CVideoCapture_Prop(outer, g_hInst);
    if (!page && phr)
        *phr = E_OUTOFMEMORY;
    return page;
}

} // namespace

// Only the filters carry setup data, so AMovieDllRegisterServer2 registers the two property pages
// just as COM classes.
CFactoryTemplate g_Templates[] = {
    {L"Tavrex Audio Capture Filter", &CLSID_ZcfAudioCapture, CreateAudioFilter, nullptr, &kAudioSetup},
    {L"Tavrex Audio Capture Property", &CLSID_ZcfAudioCaptureProp, CreateAudioPage, nullptr, nullptr},
    {L"Tavrex Video Capture Filter", &CLSID_ZcfVideoCapture, CreateVideoFilter, nullptr, &kVideoSetup},
    {L"Tavrex Video Capture Property", &CLSID_ZcfVideoCaptureProp, CreateVideoPage, nullptr, nullptr},
};
// The count is derived from the array, so adding a template needs no other change.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer()
{
    // TRUE registers every template and FALSE unregisters them.
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer()
{
    return AMovieDllRegisterServer2(FALSE);
}

// The C run-time's declaration (HANDLE, not HINSTANCE) makes this the entry it calls.
extern "C" BOOL WINAPI DllMain(HANDLE hModule, DWORD dwReason, LPVOID pv)
{
    // Thread attach and detach notices are switched off at process attach; every reason still
    // reaches the base classes' DllEntryPoint.
    const HINSTANCE instance = static_cast<HINSTANCE>(hModule);
    if (dwReason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(instance);
    return DllEntryPoint(instance, dwReason, pv);
}
