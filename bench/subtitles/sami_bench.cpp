// Times what the studio does on its UI thread when a file source with a subtitle file opens:
//   sami_bench FILE repeats [text]
// Prints "load milliseconds entries": the best of the repeats, and the merged track's entries
// (with "text": the SubRip/SSA/MicroDVD provider and its entries).
#include "SamiFile.h"
#include "TextSubFile.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

namespace {

// CPU milliseconds of this thread: the machine may be busy with other work.
double Now()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME& t) {
        return double((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: sami_bench FILE REPEATS [text]\n");
        return 2;
    }
    const int repeats = _wtoi(argv[2]) > 0 ? _wtoi(argv[2]) : 1;
    const bool text = argc > 3 && wcscmp(argv[3], L"text") == 0;
    double best = 1e300;
    int entries = 0;
    for (int i = 0; i < repeats; ++i) {
        ISubPicProviderImpl* file = nullptr;
        BOOL ok = FALSE;
        double start = 0;
        if (text) {
            auto* sub = new CTextSubFile;
            sub->AddRef();
            sub->SetCodePages(0, 949);
            file = sub;
            start = Now();
            ok = sub->Open(argv[1], 0x00FFFFFF, -1);
        } else {
            auto* sami = new CSamiFile;
            sami->AddRef();
            file = sami;
            start = Now();
            ok = sami->Open(argv[1], 0x00FFFFFF, FALSE, 949);
        }
        const double elapsed = Now() - start;
        if (!ok) {
            fprintf(stderr, "the file does not open\n");
            return 1;
        }
        entries = 0;
        for (POSITION pos = file->GetHeadPosition(); pos; pos = file->GetNext(pos))
            ++entries;
        file->Release();
        if (elapsed < best)
            best = elapsed;
    }
    printf("load %.2f %d\n", best, entries);
    return 0;
}
