// Reads every entry of a skin archive into memory, then decodes PNG files, and prints the process
// CPU time of each part in milliseconds.
//   skin_bench ARCHIVE PNG...
// Or loads and builds one skin document from a folder or an archive, and prints whether it built,
// the skin's error code and the process's peak working set in MB.
//   skin_bench --skin SOURCE DOCUMENT
#include <windows.h>

#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>

#include "ZDib.h"
#include "ZXWindowMain.h"
#include "ZXZipReader.h"

namespace {

double CpuMilliseconds()
{
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (ticks(kernel) + ticks(user)) / 10000.0;
}

}  // namespace

int BuildSkin(const wchar_t* source, const wchar_t* document)
{
    int built = 0;
    int code = 0;
    {
        ZXWindowMain window(nullptr);
        built = window.SetSkinSource(source) && window.LoadSkin(document, 0, FALSE) && window.BuildSkin(-1);
        code = window.m_nErrorCode;
    }
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
    printf("built %d code %d peak_mb %.1f\n", built, code, counters.PeakWorkingSetSize / 1048576.0);
    return 0;
}

int wmain(int argc, wchar_t** argv)
{
    if (argc == 4 && wcscmp(argv[1], L"--skin") == 0)
        return BuildSkin(argv[2], argv[3]);
    if (argc < 3) {
        fprintf(stderr, "usage: skin_bench ARCHIVE PNG...\n");
        return 2;
    }
    double start = CpuMilliseconds();
    ZXZipReader zip;
    if (!zip.Open(argv[1])) {
        fprintf(stderr, "open failed: %d\n", zip.GetErrorCode());
        return 1;
    }
    unsigned long long total = 0;
    for (const auto& entry : zip.GetEntries()) {
        wchar_t name[1024];
        ::MultiByteToWideChar(CP_ACP, 0, entry.name.c_str(), -1, name, 1024);
        BYTE* data = nullptr;
        DWORD size = 0;
        if (!zip.Locate(name) || !zip.ExtractToMemory(&data, &size)) {
            fprintf(stderr, "extraction failed: %d\n", zip.GetErrorCode());
            return 1;
        }
        total += size;
        free(data);
    }
    printf("zip_cpu_ms %.1f bytes %llu\n", CpuMilliseconds() - start, total);

    start = CpuMilliseconds();
    for (int i = 2; i < argc; ++i) {
        ZDib image;
        if (!image.LoadPngFile(argv[i])) {
            fprintf(stderr, "decoding failed\n");
            return 1;
        }
    }
    printf("png_cpu_ms %.1f files %d\n", CpuMilliseconds() - start, argc - 2);
    return 0;
}
