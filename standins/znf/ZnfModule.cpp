// ZNF.ax: the player's network source. A live stream over HTTP (http://, www., ogms://, avis://),
// read once and in order: it cannot seek, its Load is bounded, and a stream that drops or stalls
// ends the graph with an error rather than a hang.
#include "ZAvSource.h"
#include "ZStandInModule.h"

namespace {

const ZAvSourceKind kNetwork = {L"Tavrex Network Source", &CLSID_ZNetworkSource, ZAvSourceInput::Network};

CUnknown* WINAPI Create(LPUNKNOWN unk, HRESULT* phr)
{
    return new CZAvSource(kNetwork, unk, phr);
}

const AMOVIESETUP_MEDIATYPE kOutTypes[2] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}, {&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL}};
const AMOVIESETUP_PIN kPins[1] = {{L"Output", FALSE, TRUE, FALSE, TRUE, &CLSID_NULL, nullptr, 2, kOutTypes}};
const AMOVIESETUP_FILTER kSetup = {&CLSID_ZNetworkSource, kNetwork.name, MERIT_DO_NOT_USE, 1, kPins};

} // namespace

CFactoryTemplate g_Templates[] = {
    {kNetwork.name, &CLSID_ZNetworkSource, Create, nullptr, &kSetup},
};
int g_cTemplates = 1;

HRESULT ZStandInRegisterExtra(BOOL)
{
    return S_OK;
}
