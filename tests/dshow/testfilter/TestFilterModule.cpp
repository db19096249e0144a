// A filter module built the way the system's filter modules are: a factory table, the layer's
// DllGetClassObject / DllCanUnloadNow, registration through AMovieDllRegisterServer2 and a DllMain
// that hands over to DllEntryPoint.
#include "dsbase.h"

#include "TestFilterIds.h"

#include <new>

namespace {

// Incremented by CountInit with interlocked calls and read by ZcTestInitCounts.
volatile LONG g_loads = 0;
volatile LONG g_unloads = 0;

// No pins of its own: the module is checked for registration and creation, not for streaming.
class CTestFilter : public CBaseFilter {
public:
    CTestFilter(LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr)
        : CBaseFilter(NAME("ZC test filter"), pUnk, &m_lock, clsid, phr)
    {
    }
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }

private:
    // The filter's object lock, passed to CBaseFilter by address.
    CCritSec m_lock;
};

class CTestPlain : public CUnknown {
public:
    explicit CTestPlain(LPUNKNOWN pUnk) : CUnknown(NAME("ZC test plain object"), pUnk) {}
};

CUnknown* CALLBACK CreateSink(LPUNKNOWN pUnk, HRESULT* phr)
{
    // Both filter classes share CTestFilter and differ only in the class id they report through
    // GetClassID. A failed allocation returns null with E_OUTOFMEMORY.
    auto* f = new (std::nothrow) CTestFilter(pUnk, CLSID_ZcTestSink, phr);
    if (!f && phr)
        *phr = E_OUTOFMEMORY;
    return f;
}

CUnknown* CALLBACK CreateCapture(LPUNKNOWN pUnk, HRESULT* phr)
{
    auto* f = new (std::nothrow) CTestFilter(pUnk, CLSID_ZcTestCapture, phr);
    if (!f && phr)
        *phr = E_OUTOFMEMORY;
    return f;
}

CUnknown* CALLBACK CreatePlain(LPUNKNOWN pUnk, HRESULT* phr)
{
    auto* o = new (std::nothrow) CTestPlain(pUnk);
    if (!o && phr)
        *phr = E_OUTOFMEMORY;
    return o;
}

void CALLBACK CountInit(BOOL bLoading, const CLSID*)
{
    // A bLoading of TRUE counts a load and FALSE an unload. Only the sink template names this
    // routine.
    InterlockedIncrement(bLoading ? &g_loads : &g_unloads);
}

const AMOVIESETUP_MEDIATYPE kSinkTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_ZcTest}};
// An input pin taking video of MEDIASUBTYPE_ZcTest, the type by which the mapper searches find the
// sink.
const AMOVIESETUP_PIN kSinkPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"Output", 1, kSinkTypes},
};
const AMOVIESETUP_FILTER kSinkSetup = {&CLSID_ZcTestSink, ZC_TEST_SINK_NAME, MERIT_NORMAL, 1, kSinkPins};

const AMOVIESETUP_MEDIATYPE kCaptureTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
const AMOVIESETUP_PIN kCapturePins[] = {
    {L"Capture", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kCaptureTypes},
};
// MERIT_DO_NOT_USE keeps the capture filter out of searches with a higher merit floor. The
// category puts it in the video capture list that the device enumerator shows.
const AMOVIESETUP_FILTER kCaptureSetup = {&CLSID_ZcTestCapture, ZC_TEST_CAPTURE_NAME, MERIT_DO_NOT_USE, 1,
                                          kCapturePins, &CLSID_VideoInputDeviceCategory};

} // namespace

// The layer's DllGetClassObject serves exactly these classes, as ClassObjectsComeOnlyFromTheTable
// checks. The plain entry has neither an init routine nor setup data.
CFactoryTemplate g_Templates[] = {
    {ZC_TEST_SINK_NAME, &CLSID_ZcTestSink, CreateSink, CountInit, &kSinkSetup},
    {ZC_TEST_CAPTURE_NAME, &CLSID_ZcTestCapture, CreateCapture, nullptr, &kCaptureSetup},
    {ZC_TEST_PLAIN_NAME, &CLSID_ZcTestPlain, CreatePlain, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer()
{
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer()
{
    return AMovieDllRegisterServer2(FALSE);
}

// extern "C" keeps the name unmangled so GetProcAddress finds it as ZcTestInitCounts.
extern "C" void WINAPI ZcTestInitCounts(LONG* loads, LONG* unloads)
{
    *loads = g_loads;
    *unloads = g_unloads;
}

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pv)
{
    // Thread attach and detach notifications are turned off on process attach. Every remaining
    // notification goes to the layer's DllEntryPoint.
    if (dwReason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(hInstance);
    return DllEntryPoint(hInstance, dwReason, pv);
}
