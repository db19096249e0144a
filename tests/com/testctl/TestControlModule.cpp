// The test control's module: one class, its AppID and its type library.
#include "TestControl.h"

#include <initguid.h>

// {66B34426-9A83-4315-9F5B-AC7831F9C762}
DEFINE_GUID(APPID_ZcTestControl, 0x66b34426, 0x9a83, 0x4315, 0x9f, 0x5b, 0xac, 0x78, 0x31, 0xf9, 0xc7, 0x62);

namespace {

const CComClassEntry kClasses[] = {
    {&CLSID_TestControl, L"ZcTestControl Class", CTestControl::CreateInstance, L"ZcTest.TestControl.1",
     L"ZcTest.TestControl", L"Apartment", L"1.0", true, true, 103, CTestControl::kMiscStatus, true},
};

const CComServerInfo kServer = {&LIBID_ZcTestControlLib, &APPID_ZcTestControl, L"ZcTestControl"};

} // namespace

ZC_COM_SERVER_EXPORTS(kClasses, kServer)
