// ZCLauncher.dll: the classes web pages create, their AppID and the type library they share.
#include "Launcher.h"
#include "ViewerCtrl.h"
#include "resource.h"

#include <initguid.h>

DEFINE_GUID(APPID_ZCLauncher, 0x86ff9c98, 0x033f, 0x48fc, 0xb1, 0xbf, 0xf4, 0xee, 0xc7, 0x0b, 0x4a, 0x39);

namespace {

const CComClassEntry kClasses[] = {
    {&CLSID_Launcher, L"Launcher Class", CLauncher::CreateInstance, L"ZCLauncher.Launcher.1.0.0.1", nullptr,
     L"Apartment", L"1.0.0.1", true, false, 0, 0, true},
    {&CLSID_ViewerCtrl, L"ViewerCtrl Class", CViewerCtrl::CreateInstance, L"ZCLauncher.ViewerCtrl.1.0.0.0", nullptr,
     L"Apartment", L"1.0.0.0", true, true, IDB_VIEWERCTRL, CViewerCtrl::kMiscStatus, true},
};

const CComServerInfo kServer = {&LIBID_ZCLauncherLib, &APPID_ZCLauncher, L"ZCLauncher"};

} // namespace

ZC_COM_SERVER_EXPORTS(kClasses, kServer)
