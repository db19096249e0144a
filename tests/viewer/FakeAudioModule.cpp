// The registered form of the test audio sink (zcviewer_fakeaudio.ax), above the system's audio
// renderers for PCM. Only a process whose environment names a log file (ZC_VIEWER_FAKE_AUDIO)
// can make one, so no other test's graph ever gets it.
#include "FakeAudioRenderer.h"

#include <new>

namespace {

CUnknown* CALLBACK CreateFakeAudio(LPUNKNOWN outer, HRESULT* phr)
{
    WCHAR log[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"ZC_VIEWER_FAKE_AUDIO", log, MAX_PATH)) {
        *phr = E_FAIL;
        return nullptr;
    }
    auto* filter = new (std::nothrow) CViewerFakeAudio(outer, phr, log);
    if (!filter)
        *phr = E_OUTOFMEMORY;
    return filter;
}

const AMOVIESETUP_MEDIATYPE kTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
const AMOVIESETUP_PIN kPins[] = {{L"In", TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kTypes}};
const AMOVIESETUP_FILTER kSetup = {&CLSID_ViewerFakeAudio, L"ZC Viewer Test Audio", MERIT_PREFERRED + 0x100, 1, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"ZC Viewer Test Audio", &CLSID_ViewerFakeAudio, CreateFakeAudio, nullptr, &kSetup},
};
int g_cTemplates = 1;

STDAPI DllRegisterServer()
{
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer()
{
    return AMovieDllRegisterServer2(FALSE);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(instance);
    return DllEntryPoint(instance, reason, reserved);
}
