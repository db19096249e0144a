// ZVF.ax: the player's video filter.
#include "ZStandInModule.h"
#include "ZVideoFilter.h"

namespace {
ZSTANDIN_TRANSFORM_PINS(kPins, MEDIATYPE_Video);
const AMOVIESETUP_FILTER kSetup = {&CLSID_ZVideoFilter, L"Tavrex Video", MERIT_DO_NOT_USE, 2, kPins};
} // namespace

CFactoryTemplate g_Templates[] = {
    {L"Tavrex Video", &CLSID_ZVideoFilter, CZVideoFilter::CreateInstance, nullptr, &kSetup},
};
int g_cTemplates = 1;

HRESULT ZStandInRegisterExtra(BOOL)
{
    return S_OK;
}
