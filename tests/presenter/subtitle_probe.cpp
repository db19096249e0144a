// Loads a subtitle file as the cast engine does and prints its entries as JSON lines:
//   subtitle_probe FILE [CODEPAGE]   ->   {"start": ms, "text": "..."} (null for an entry without text)
// Exit code 1 when no provider opens the file.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "ProbeSay.h"
#include "SubtitleLoader.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: subtitle_probe FILE [CODEPAGE]\n");
        return 2;
    }
    SSubOpenParam param = {0x00FFFFFF, 0, argc > 2 ? _wtoi(argv[2]) : 0, 23976, 1000};
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ISubPicProvider* provider = nullptr;
    if (FAILED(LoadSubtitleProvider(&provider, argv[1], &param))) {
        fprintf(stderr, "no provider opens the file\n");
        CoUninitialize();
        return 1;
    }
    for (POSITION pos = provider->GetHeadPosition(); pos; pos = provider->GetNext(pos)) {
        REFERENCE_TIME start = 0;
        LPCWSTR text = nullptr;
        provider->GetStart(pos, &start);
        provider->GetText(pos, &text);
        Say("{\"start\": %lld, \"text\": %s}", start / 10000, JsonString(text).c_str());
    }
    provider->Release();
    CoUninitialize();
    return 0;
}
