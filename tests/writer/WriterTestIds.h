// The class ids of the writer tests' own filters, shared by the test module and its probe.
#pragma once

#include <windows.h>

// The recording test format ("ZevCast Test Writer").
// {5E2C8F41-7A36-4B0D-9C1E-3F8A2D6B7C01}
inline constexpr CLSID CLSID_ZTestWriter = {0x5e2c8f41, 0x7a36, 0x4b0d, {0x9c, 0x1e, 0x3f, 0x8a, 0x2d, 0x6b, 0x7c, 0x01}};
// The sample pusher.
// {5E2C8F41-7A36-4B0D-9C1E-3F8A2D6B7C02}
inline constexpr CLSID CLSID_ZTestPusher = {0x5e2c8f41, 0x7a36, 0x4b0d, {0x9c, 0x1e, 0x3f, 0x8a, 0x2d, 0x6b, 0x7c, 0x02}};
#define ZTEST_WRITER_NAME L"ZevCast Test Writer"
