// Times what the video filter does for every broadcast frame while a sub-picture is shown: Render
// of the (already decoded) picture into the frame.
//   vobsub_bench FILE WIDTH HEIGHT SECONDS
// Prints "render calls-per-cpu-second picture-width picture-height".
#include "VobSubFile.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <vector>

namespace {

// CPU seconds of this thread: the machine may be busy with other work.
double Now()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto s = [](const FILETIME& t) { return double((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7; };
    return s(kernel) + s(user);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: vobsub_bench FILE WIDTH HEIGHT SECONDS\n");
        return 2;
    }
    const int width = _wtoi(argv[2]), height = _wtoi(argv[3]);
    const double seconds = _wtof(argv[4]);
    CVobSubFile* file = new CVobSubFile;
    file->AddRef();
    if (!file->Open(argv[1])) {
        fprintf(stderr, "the file does not open\n");
        return 1;
    }
    std::vector<DWORD> pixels(size_t(width) * size_t(height), 0xFF000000);
    BITMAP target = {0, width, height, width * 4, 1, 32, pixels.data()};
    const POSITION first = file->GetHeadPosition();
    RECT drawn;
    if (file->Render(first, &target, &drawn) != S_OK) {
        fprintf(stderr, "the first entry does not render\n");
        return 1;
    }
    long calls = 0;
    const double start = Now();
    double elapsed = 0;
    while (elapsed < seconds) {
        for (int i = 0; i < 20; ++i)
            file->Render(first, &target, &drawn);
        calls += 20;
        elapsed = Now() - start;
    }
    printf("render %.1f %ld %ld\n", calls / elapsed, long(drawn.right - drawn.left), long(drawn.bottom - drawn.top));
    file->Release();
    return 0;
}
