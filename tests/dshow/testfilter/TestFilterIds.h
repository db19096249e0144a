// Class ids and names of the test filter module, shared by the module and the programs that check
// its registration.
#pragma once

#include <windows.h>

// A filter in the DirectShow filters category, found by its input type.
constexpr CLSID CLSID_ZcTestSink = {0x7c1e5a40, 0x2f6b, 0x4d1a, {0xb3, 0x52, 0x19, 0x8e, 0x64, 0x0d, 0x71, 0x01}};
// A filter in the video capture category, listed by the system device enumerator.
constexpr CLSID CLSID_ZcTestCapture = {0x7c1e5a40, 0x2f6b, 0x4d1a, {0xb3, 0x52, 0x19, 0x8e, 0x64, 0x0d, 0x71, 0x02}};
// A plain COM class without filter data (as a property page would be).
constexpr CLSID CLSID_ZcTestPlain = {0x7c1e5a40, 0x2f6b, 0x4d1a, {0xb3, 0x52, 0x19, 0x8e, 0x64, 0x0d, 0x71, 0x03}};
// The sink's input subtype: no other filter in a prefix takes it.
constexpr GUID MEDIASUBTYPE_ZcTest = {0x7c1e5a40, 0x2f6b, 0x4d1a, {0xb3, 0x52, 0x19, 0x8e, 0x64, 0x0d, 0x71, 0x10}};

#define ZC_TEST_SINK_NAME L"ZC Test Sink Filter"
#define ZC_TEST_CAPTURE_NAME L"ZC Test Capture"
#define ZC_TEST_PLAIN_NAME L"ZC Test Plain Object"

// Export of the module: how many times the templates' init routine ran with TRUE and with FALSE.
typedef void(WINAPI* PFNZCTESTINITCOUNTS)(LONG* loads, LONG* unloads);
