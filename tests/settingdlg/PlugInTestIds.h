// The classes and names of the plug-in test module (zcplugintest.dll), shared by the module and
// the tests that look for them.
#pragma once

#include <windows.h>

namespace plugintest {

// {7B3D0A11-5C2E-4F60-8A91-2D4E6F809A01} .. 06
inline constexpr CLSID kVideoPlugIn = {0x7b3d0a11, 0x5c2e, 0x4f60, {0x8a, 0x91, 0x2d, 0x4e, 0x6f, 0x80, 0x9a, 0x01}};
inline constexpr CLSID kAudioPlugIn = {0x7b3d0a11, 0x5c2e, 0x4f60, {0x8a, 0x91, 0x2d, 0x4e, 0x6f, 0x80, 0x9a, 0x02}};
inline constexpr CLSID kBrokenPlugIn = {0x7b3d0a11, 0x5c2e, 0x4f60, {0x8a, 0x91, 0x2d, 0x4e, 0x6f, 0x80, 0x9a, 0x03}};
inline constexpr CLSID kLowMeritPlugIn = {0x7b3d0a11, 0x5c2e, 0x4f60, {0x8a, 0x91, 0x2d, 0x4e, 0x6f, 0x80, 0x9a, 0x04}};
inline constexpr CLSID kVideoPage = {0x7b3d0a11, 0x5c2e, 0x4f60, {0x8a, 0x91, 0x2d, 0x4e, 0x6f, 0x80, 0x9a, 0x05}};
// The second category the video plug-in is registered in.
inline constexpr CLSID kSecondCategory = {0x7b3d0a11, 0x5c2e, 0x4f60, {0x8a, 0x91, 0x2d, 0x4e, 0x6f, 0x80, 0x9a, 0x06}};

inline constexpr wchar_t kVideoName[] = L"ZC Test Video Plug-In";
inline constexpr wchar_t kAudioName[] = L"ZC Test Audio Plug-In";
inline constexpr wchar_t kBrokenName[] = L"ZC Test Broken Plug-In";
inline constexpr wchar_t kLowMeritName[] = L"ZC Test Low Merit Plug-In";

// Resources of the video plug-in's page.
inline constexpr int kPageDialog = 100;
inline constexpr int kPageTitle = 101;

}  // namespace plugintest
