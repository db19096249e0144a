// Drives the VobSub provider for the integration script; one JSON line per answer.
//   vobsub_probe open FILE...                what each file holds: settings, streams, entries, and
//                                            whether the loader opens it and with which kind
//   vobsub_probe render FILE W H OUT [ORD]   renders every entry of stream ORD (default: as opened)
//                                            into a W x H target on black; OUT "-" writes no picture,
//                                            else OUT<n>.ppm holds entry n composed on black
//   vobsub_probe findat FILE HINT MS...      FindAt's answer for each time
//   vobsub_probe stream FILE ORD             SetStream's answer, then GetStream and the entries
//   vobsub_probe threads FILE MS             SetStream on one thread while another renders
//   vobsub_probe fuzz BASE SEED RUNS SECS    byte flips of BASE.idx/.sub: opens and renders each
// Exit code 0 unless the arguments are wrong.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <vector>

#include "ProbeSay.h"
#include "SubtitleLoader.h"
#include "VobSubFile.h"

namespace {

// Reads each entry by position, with the positions taken as the integers 1 through the tail
// position, and lists them as "[start, duration]" in milliseconds. REFERENCE_TIME counts 100 ns
// units, so a start of 12345678 prints as 1234.
std::string Entries(ISubPicProvider* provider)
{
    std::string out = "[";
    // When the tail position is 0 the loop does not run and the result is "[]".
    const INT_PTR tail = reinterpret_cast<INT_PTR>(provider->GetTailPosition());
    for (INT_PTR p = 1; p <= tail; ++p) {
        REFERENCE_TIME start = 0, duration = 0;
        const POSITION pos = reinterpret_cast<POSITION>(p);
        provider->GetStart(pos, &start);
        provider->GetDuration(pos, &duration);
        char item[80];
        snprintf(item, sizeof(item), "%s[%lld, %lld]", p > 1 ? ", " : "", start / 10000, duration / 10000);
        out += item;
    }
    return out + "]";
}

// Lists one object per stream with its HRESULT, LCID and name. The LCID starts at 1, so a call
// that leaves it unwritten shows as 1. The name is freed with CoTaskMemFree, which accepts null.
std::string Streams(CVobSubFile* file)
{
    std::string out = "[";
    for (int i = 0; i < file->GetStreamCount(); ++i) {
        WCHAR* name = nullptr;
        LCID lcid = 1;
        const HRESULT hr = file->GetStreamInfo(i, &name, &lcid);
        char item[64];
        snprintf(item, sizeof(item), "%s{\"hr\": %ld, \"lcid\": %lu, \"name\": ", i ? ", " : "", long(hr),
                 static_cast<unsigned long>(lcid));
        out += item + JsonString(name) + "}";
        CoTaskMemFree(name);
    }
    return out + "]";
}

// Prints two JSON lines per file. The first comes from a CVobSubFile opened directly and is
// printed even when Open fails ("ok": false). The second comes from the loader, as the pipeline
// would open the file.
void Open(LPCWSTR path)
{
    CVobSubFile* file = new CVobSubFile;
    file->AddRef();
    const bool ok = file->Open(path);
    std::string ids = "[";
    // Only streams that have entries are listed. The separator depends on what ids already holds,
    // because the first stream listed need not be stream 0.
    for (int i = 0; i < CVobSubFile::kStreams; ++i) {
        const CVobSubFile::SubLang& lang = file->GetLang(i);
        if (lang.subpos.empty())
            continue;
        char item[96];
        snprintf(item, sizeof(item), "%s[%d, %u, ", ids.size() > 1 ? ", " : "", i, unsigned(lang.id));
        ids += item + JsonString(lang.name.c_str()) + "]";
    }
    ids += "]";
    std::string palette = "[";
    for (int k = 0; k < 16; ++k)
        palette += (k ? ", " : "") + std::to_string(file->m_orgPal[k]);
    palette += "]";
    std::string custom = "[";
    for (int k = 0; k < 4; ++k)
        custom += (k ? ", " : "") + std::to_string(file->m_cusPal[k]);
    custom += "]";
    Say("{\"ok\": %s, \"size\": [%ld, %ld], \"org\": [%d, %d], \"scale\": [%d, %d], \"alpha\": %d, \"smooth\": %d, "
        "\"fade\": [%d, %d], \"align\": [%d, %d, %d], \"offset\": %d, \"forced\": %d, \"custom\": %d, \"tridx\": %d, "
        "\"cuspal\": %s, \"palette\": %s, \"selected\": %d, \"stream\": %d, \"streams\": %s, \"ids\": %s, "
        "\"entries\": %s, \"sectors\": %llu}",
        ok ? "true" : "false", long(file->m_size.cx), long(file->m_size.cy), file->m_x, file->m_y, file->m_scaleX,
        file->m_scaleY, file->m_alpha, file->m_smooth, file->m_fadeIn, file->m_fadeOut, int(file->m_align),
        file->m_alignHor, file->m_alignVer, file->m_timeOffset, int(file->m_onlyShowForcedSubs),
        int(file->m_customPal), file->m_trIdx, custom.c_str(), palette.c_str(), file->GetSelectedStream(),
        file->GetStream(), Streams(file).c_str(), ids.c_str(), Entries(file).c_str(),
        static_cast<unsigned long long>(file->SectorsRead()));
    // The file was made with new and given one AddRef, so this Release balances that single
    // reference.
    file->Release();

    SSubOpenParam param = {0x00FFFFFF, 0, 0, 23976, 1000};
    ISubPicProvider* provider = nullptr;
    const HRESULT hr = LoadSubtitleProvider(&provider, path, &param);
    // The pipeline asks the loaded provider for its streams by interface.
    ISubStream* streams = nullptr;
    // The loader can fail and leave provider null; the kind and stream count then print as -1.
    if (provider)
        provider->QueryInterface(IID_ISubStream, reinterpret_cast<void**>(&streams));
    Say("{\"loader\": %ld, \"kind\": %d, \"substreams\": %d}", long(hr), provider ? provider->GetKind() : -1,
        streams ? streams->GetStreamCount() : -1);
    if (streams)
        streams->Release();
    if (provider)
        provider->Release();
}

// A 32-bit target whose BITMAP points into its own pixel vector. A copy of a Target would keep
// bmBits pointing at the source's pixels, so targets are only used in place.
struct Target {
    int width, height;
    std::vector<DWORD> pixels;
    BITMAP bitmap;

    Target(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h))
    {
        // BITMAP fields in order: type 0, width, height, a stride of four bytes per pixel, one
        // plane, 32 bits, and the bits.
        bitmap = BITMAP{0, w, h, w * 4, 1, 32, pixels.data()};
    }
    void Clear()
    {
        // In the premultiplied layout, alpha 0xFF with colour 0 is a fully transparent pixel, the
        // state a render starts from.
        for (DWORD& p : pixels)
            p = 0xFF000000; // empty
    }
    // Composed on black: the premultiplied colour is the picture; rows top-down.
    bool WritePpm(const std::string& path) const
    {
        FILE* f = fopen(path.c_str(), "wb");
        if (!f)
            return false;
        fprintf(f, "P6\n%d %d\n255\n", width, height);
        std::vector<BYTE> row(size_t(width) * 3);
        for (int y = 0; y < height; ++y) {
            // Memory rows run bottom-up and PPM rows top-down, so file row y takes memory row
            // height-1-y. With height 480, file row 0 comes from memory row 479.
            const DWORD* src = pixels.data() + size_t(height - 1 - y) * size_t(width);
            for (int x = 0; x < width; ++x) {
                // Red is bits 16-23, green 8-15 and blue 0-7. The alpha byte is dropped, which
                // composes the pixel on black because the colour is already premultiplied.
                row[3 * x] = BYTE(src[x] >> 16);
                row[3 * x + 1] = BYTE(src[x] >> 8);
                row[3 * x + 2] = BYTE(src[x]);
            }
            fwrite(row.data(), 1, row.size(), f);
        }
        fclose(f);
        return true;
    }
};

void Render(LPCWSTR path, int w, int h, const std::string& out, int ordinal)
{
    CVobSubFile* file = new CVobSubFile;
    file->AddRef();
    if (!file->Open(path)) {
        Say("{\"ok\": false}");
        file->Release();
        return;
    }
    // An ordinal of -1 (the default from wmain) keeps the stream the file opened with.
    if (ordinal >= 0)
        file->SetStream(ordinal);
    Target target(w, h);
    const INT_PTR tail = reinterpret_cast<INT_PTR>(file->GetTailPosition());
    // Starts at position 0, one below the first entry that Entries lists, so the answer for
    // position 0 is reported too.
    for (INT_PTR p = 0; p <= tail; ++p) {
        target.Clear();
        // Preset to -1 so that a rectangle the call leaves unwritten shows as all -1.
        RECT drawn = {-1, -1, -1, -1};
        const HRESULT hr = file->Render(reinterpret_cast<POSITION>(p), &target.bitmap, &drawn);
        // A picture is written only for S_OK; any other answer still gets its JSON line.
        if (out != "-" && hr == S_OK)
            target.WritePpm(out + std::to_string(p) + ".ppm");
        Say("{\"pos\": %d, \"hr\": %ld, \"rect\": [%ld, %ld, %ld, %ld]}", int(p), long(hr), long(drawn.left),
            long(drawn.top), long(drawn.right), long(drawn.bottom));
    }
    // Targets the provider must refuse.
    RECT drawn;
    // Each probe copies the good bitmap and spoils one field, so each refusal has a single cause.
    BITMAP bad = target.bitmap;
    bad.bmBitsPixel = 24;
    const HRESULT depth = file->Render(reinterpret_cast<POSITION>(1), &bad, &drawn);
    bad = target.bitmap;
    // The stride is one pixel short of the width.
    bad.bmWidthBytes = w * 4 - 4;
    const HRESULT stride = file->Render(reinterpret_cast<POSITION>(1), &bad, &drawn);
    bad = target.bitmap;
    bad.bmBits = nullptr;
    const HRESULT bits = file->Render(reinterpret_cast<POSITION>(1), &bad, &drawn);
    // Position tail + 1 lies one past the last entry.
    const HRESULT outside = file->Render(reinterpret_cast<POSITION>(tail + 1), &target.bitmap, &drawn);
    Say("{\"refused\": [%ld, %ld, %ld, %ld]}", long(depth), long(stride), long(bits), long(outside));
    file->Release();
}

// The hint is passed as a raw position. Times arrive in milliseconds and become 100 ns units, so
// "250" becomes 2500000.
void FindAt(LPCWSTR path, INT_PTR hint, int count, wchar_t** times)
{
    CVobSubFile* file = new CVobSubFile;
    file->AddRef();
    // The result of Open is not checked, so FindAt is asked even of a file that failed to open.
    file->Open(path);
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        const REFERENCE_TIME t = _wtoi64(times[i]) * 10000;
        out += (i ? ", " : "") + std::to_string(reinterpret_cast<INT_PTR>(file->FindAt(reinterpret_cast<POSITION>(hint), t)));
    }
    Say("{\"found\": %s]}", out.c_str());
    file->Release();
}

void Stream(LPCWSTR path, int ordinal)
{
    CVobSubFile* file = new CVobSubFile;
    file->AddRef();
    file->Open(path);
    const HRESULT hr = file->SetStream(ordinal);
    Say("{\"hr\": %ld, \"stream\": %d, \"selected\": %d, \"entries\": %s}", long(hr), file->GetStream(),
        file->GetSelectedStream(), Entries(file).c_str());
    file->Release();
}

// Shared between the rendering thread and Switcher. The atomics let each side read the other's
// counters and the stop flag.
struct ThreadRun {
    CVobSubFile* file;
    std::atomic<bool> stop{false};
    std::atomic<long> renders{0}, switches{0}, drawn{0};
};

DWORD WINAPI Switcher(void* arg)
{
    ThreadRun* run = static_cast<ThreadRun*>(arg);
    // The stream count is read once, before the loop starts.
    const int count = run->file->GetStreamCount();
    for (int i = 0; !run->stop; ++i) {
        run->file->SetStream(i % count);
        ++run->switches;
    }
    return 0;
}

void Threads(LPCWSTR path, int ms)
{
    ThreadRun run;
    run.file = new CVobSubFile;
    run.file->AddRef();
    if (!run.file->Open(path)) {
        Say("{\"ok\": false}");
        run.file->Release();
        return;
    }
    // run lives on this stack frame; the wait below keeps it alive until the thread has ended.
    HANDLE thread = CreateThread(nullptr, 0, Switcher, &run, 0, nullptr);
    Target target(720, 480);
    // Both sides must really have run at once: a loaded machine can starve the switcher of the
    // file's lock for the whole period, so the renders go on (bounded) until it has switched.
    const DWORD until = GetTickCount() + DWORD(ms);
    // With ms = 500, rendering lasts at least 500 ms. It then goes on for up to 5000 ms more while
    // the switcher has made fewer than 2 switches.
    const DWORD latest = until + DWORD(ms) * 10;
    // The unsigned tick difference is read as a signed int, so the comparisons stay right across a
    // GetTickCount wrap.
    while (int(GetTickCount() - until) < 0 || (run.switches < 2 && int(GetTickCount() - latest) < 0)) {
        const INT_PTR tail = reinterpret_cast<INT_PTR>(run.file->GetTailPosition());
        for (INT_PTR p = 1; p <= tail; ++p) {
            RECT drawn;
            if (run.file->Render(reinterpret_cast<POSITION>(p), &target.bitmap, &drawn) == S_OK)
                ++run.drawn;
            ++run.renders;
        }
        // Yields so the switcher gets a chance at the processor between passes.
        SwitchToThread();
    }
    // Stop is set before the wait; waiting first would block forever, because the switcher loops
    // until stop is set.
    run.stop = true;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    Say("{\"ok\": true, \"renders\": %ld, \"drawn\": %ld, \"switches\": %ld}", run.renders.load(), run.drawn.load(),
        run.switches.load());
    run.file->Release();
}

bool ReadAll(const std::wstring& path, std::vector<BYTE>& out)
{
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f)
        return false;
    // Reads in 64 KiB chunks and appends each one, so a file of any size ends up whole in out.
    BYTE buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    fclose(f);
    return true;
}

bool WriteAll(const std::wstring& path, const std::vector<BYTE>& bytes)
{
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f)
        return false;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return true;
}

void Fuzz(const std::wstring& base, unsigned seed, int runs, int seconds)
{
    std::vector<BYTE> idx, sub;
    // sub must be non-empty because the flips pick a byte in it by taking a number modulo its
    // size.
    if (!ReadAll(base + L".idx", idx) || !ReadAll(base + L".sub", sub) || sub.empty()) {
        Say("{\"ok\": false}");
        return;
    }
    const std::wstring fuzzed = base + L"-fuzz";
    // This is a xorshift generator with shifts 13, 17 and 5. A state of zero would stay zero
    // forever, so seed 0 is replaced by 1.
    unsigned state = seed ? seed : 1;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    Target target(720, 480);
    const DWORD until = GetTickCount() + DWORD(seconds) * 1000;
    int done = 0, opened = 0, drawn = 0;
    // The loop stops at the run count or the time limit, whichever comes first. done counts the
    // runs that were started.
    for (; done < runs && int(GetTickCount() - until) < 0; ++done) {
        // Copies are taken fresh from the originals each run, so the flips of one run never carry
        // into the next.
        std::vector<BYTE> i2 = idx, s2 = sub;
        // Each run makes between 1 and 16 flips.
        const int flips = 1 + int(next() % 16);
        for (int f = 0; f < flips; ++f) {
            // Mostly the sub-pictures; now and then the index.
            if (next() % 8 == 0)
                i2[next() % i2.size()] = BYTE(next());
            else
                s2[next() % s2.size()] ^= BYTE(1u << (next() % 8));
        }
        // The same -fuzz pair is overwritten each run, before it is opened.
        WriteAll(fuzzed + L".idx", i2);
        WriteAll(fuzzed + L".sub", s2);
        CVobSubFile* file = new CVobSubFile;
        file->AddRef();
        if (file->Open((fuzzed + L".idx").c_str())) {
            ++opened;
            // Every stream is selected in turn and every entry of it rendered, so the damaged data
            // is reached along each stream.
            for (int s = 0; s < file->GetStreamCount(); ++s) {
                file->SetStream(s);
                const INT_PTR tail = reinterpret_cast<INT_PTR>(file->GetTailPosition());
                for (INT_PTR p = 1; p <= tail; ++p) {
                    RECT r;
                    if (file->Render(reinterpret_cast<POSITION>(p), &target.bitmap, &r) == S_OK)
                        ++drawn;
                }
            }
        }
        file->Release();
    }
    Say("{\"ok\": true, \"runs\": %d, \"opened\": %d, \"drawn\": %d}", done, opened, drawn);
}

} // namespace

// Dispatches on the command name. The render output name goes through Utf8 because WritePpm opens
// it with narrow fopen.
int wmain(int argc, wchar_t** argv)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring command = argc > 1 ? argv[1] : L"";
    int code = 0;
    if (command == L"open" && argc >= 3) {
        for (int i = 2; i < argc; ++i)
            Open(argv[i]);
    }
    else if (command == L"render" && argc >= 6)
        Render(argv[2], _wtoi(argv[3]), _wtoi(argv[4]), Utf8(argv[5]), argc > 6 ? _wtoi(argv[6]) : -1);
    else if (command == L"findat" && argc >= 4)
        FindAt(argv[2], _wtoi(argv[3]), argc - 4, argv + 4);
    else if (command == L"stream" && argc == 4)
        Stream(argv[2], _wtoi(argv[3]));
    else if (command == L"threads" && argc == 4)
        Threads(argv[2], _wtoi(argv[3]));
    else if (command == L"fuzz" && argc == 6)
        Fuzz(argv[2], unsigned(_wtoi(argv[3])), _wtoi(argv[4]), _wtoi(argv[5]));
    else {
        // Code 2 is returned only for a wrong command or argument count; every command that runs
        // ends with 0.
        fprintf(stderr, "usage: see the source\n");
        code = 2;
    }
    CoUninitialize();
    return code;
}
