// Answers GetMediaKind (and the file stream's subtype) for each path on the command line, so the
// integration script can hold the tables of fixtures, URLs and expected codes.
//   media_kind_probe [--temp DIR] [--hold-for-write PATH] [--subtype] PATH...
// --temp makes DIR the process's temporary folder (the script checks that nothing lands there);
// --hold-for-write keeps PATH open for writing while the paths are probed, as a recorder would.
// Prints "kind <index> 0x<code>" per path, and "subtype <index> {GUID}" with --subtype.
#include "CSrcFileStream.h"
#include "MediaKind.h"

#include <cstdio>
#include <cwchar>
#include <vector>

int wmain(int argc, wchar_t** argv)
{
    bool subtypes = false;
    HANDLE hHeld = INVALID_HANDLE_VALUE;
    std::vector<const wchar_t*> paths;
    for (int i = 1; i < argc; ++i)
    {
        if (wcscmp(argv[i], L"--temp") == 0 && i + 1 < argc)
        {
            SetEnvironmentVariableW(L"TMP", argv[++i]);
            SetEnvironmentVariableW(L"TEMP", argv[i]);
        }
        else if (wcscmp(argv[i], L"--hold-for-write") == 0 && i + 1 < argc)
        {
            hHeld = CreateFileW(argv[++i], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
            if (hHeld == INVALID_HANDLE_VALUE)
            {
                fprintf(stderr, "cannot hold %ls open\n", argv[i]);
                return 2;
            }
        }
        else if (wcscmp(argv[i], L"--subtype") == 0)
        {
            subtypes = true;
        }
        else
        {
            paths.push_back(argv[i]);
        }
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (size_t i = 0; i < paths.size(); ++i)
    {
        printf("kind %u 0x%08X\n", (unsigned)i, (unsigned)GetMediaKind(paths[i]));
        if (subtypes)
        {
            CSrcFileStream stream;
            WCHAR szGuid[40] = L"(not opened)";
            if (SUCCEEDED(stream.Open(paths[i])))
                StringFromGUID2(stream.Subtype(), szGuid, ARRAYSIZE(szGuid));
            printf("subtype %u %ls\n", (unsigned)i, szGuid);
        }
        fflush(stdout);
    }
    if (hHeld != INVALID_HANDLE_VALUE)
        CloseHandle(hHeld);
    CoUninitialize();
    return 0;
}
