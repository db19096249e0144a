// Saves a member's settings with values in every kind of registry value, for the script that reads
// the key back with Wine's reg tool: setting_probe.exe save USERID
#include <windows.h>

#include <objbase.h>

#include "GlobalSetting.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 || wcscmp(argv[1], L"save") != 0)
        return 2;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CGlobalSetting s;
    if (!s.Startup(argv[2]))
        return 1;
    s.CastInfo.sCastName = L"한국어 방송 제목";
    s.CastInfo.sCastPwd = L"비밀번호 secret-42";
    s.CastInfo.nVideoCodec = kFourCC_H264;
    s.ActivePlugIn.AddVideo({0x12345678, 0x9abc, 0xdef0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}});
    s.MsgOption.sMsg = L"안녕하세요";
    s.MsgOption.outlineWidth = 2.5;
    auto* file = new CZevCastFile;
    file->sPath = L"C:\\영화\\clip.avi";
    file->rtStart = 0x0102030405060708LL;
    auto* entry = new CSourceInfo;
    entry->pSource = file;
    s.SrcList.Add(entry);
    s.SaveAll();
    CoUninitialize();
    return 0;
}
