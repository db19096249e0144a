// The Flash stand-in's module: one class under the platform control's class id.
#include "FakeFlash.h"

#include <initguid.h>

// {0E7B54C4-91A2-4D36-B0F8-3C6A2E19D405}
DEFINE_GUID(APPID_ZcFakeFlash, 0x0e7b54c4, 0x91a2, 0x4d36, 0xb0, 0xf8, 0x3c, 0x6a, 0x2e, 0x19, 0xd4, 0x05);

namespace {

const CComClassEntry kClasses[] = {
    {&CLSID_ShockwaveFlash, L"ZcFakeFlash Class", CFakeFlash::CreateInstance, L"ZcTest.FakeFlash.1",
     L"ZcTest.FakeFlash", L"Apartment", L"1.0", true, true, 103, CFakeFlash::kMiscStatus, true},
};

const CComServerInfo kServer = {&LIBID_ZcFakeFlashLib, &APPID_ZcFakeFlash, L"ZcFakeFlash"};

}  // namespace

ZC_COM_SERVER_EXPORTS(kClasses, kServer)
