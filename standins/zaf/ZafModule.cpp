// ZAF.ax: the player's audio filter.
#include "ZAudioFilter.h"
#include "ZStandInModule.h"

namespace {
ZSTANDIN_TRANSFORM_PINS(kPins, MEDIATYPE_Audio);
// MERIT_DO_NOT_USE keeps automatic graph building from choosing this filter, so it is added by
// class ID.
const AMOVIESETUP_FILTER kSetup = {&CLSID_ZAudioFilter, L"Tavrex Audio", MERIT_DO_NOT_USE, 2, kPins};
} // namespace

CFactoryTemplate g_Templates[] = {
    {L"Tavrex Audio", &CLSID_ZAudioFilter, CZAudioFilter::CreateInstance, nullptr, &kSetup},
};
int g_cTemplates = 1;

// Nothing is registered or removed beyond the filter's own entries.
HRESULT ZStandInRegisterExtra(BOOL)
{
    return S_OK;
}
