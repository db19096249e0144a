// zcfilters.dll: the system filters that Wine lacks, under the system's class ids. Registered only
// in test and demo prefixes; the product never registers it.
#include "ColorConverter.h"
#include "InfTee.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

const AMOVIESETUP_MEDIATYPE kAnyType[1] = {{&MEDIATYPE_NULL, &MEDIASUBTYPE_NULL}};
const AMOVIESETUP_PIN kTeePins[2] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kAnyType},
    {L"Output", FALSE, TRUE, FALSE, TRUE, &CLSID_NULL, nullptr, 1, kAnyType},
};
const AMOVIESETUP_MEDIATYPE kVideoType[1] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
const AMOVIESETUP_PIN kConverterPins[2] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kVideoType},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kVideoType},
};
const AMOVIESETUP_FILTER kTee = {&CLSID_ZcInfTee, L"Infinite Pin Tee Filter", MERIT_DO_NOT_USE, 2, kTeePins};
const AMOVIESETUP_FILTER kConverter = {&CLSID_ZcColorConverter, L"Color Space Converter", MERIT_UNLIKELY, 2,
                                       kConverterPins};

} // namespace

CFactoryTemplate g_Templates[] = {
    {L"Infinite Pin Tee Filter", &CLSID_ZcInfTee, CInfTee::CreateInstance, nullptr, &kTee},
    {L"Color Space Converter", &CLSID_ZcColorConverter, CColorConverter::CreateInstance, nullptr, &kConverter},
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

extern "C" BOOL WINAPI DllMain(HANDLE hModule, DWORD dwReason, LPVOID pv)
{
    const HINSTANCE instance = static_cast<HINSTANCE>(hModule);
    if (dwReason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        av_log_set_level(AV_LOG_QUIET);
    }
    return DllEntryPoint(instance, dwReason, pv);
}
