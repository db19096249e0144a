// Compiles a skin script (a UTF-16LE file) into a fresh engine, then compiles and runs each line
// of an event file (UTF-16LE, one event text a line) in it; repeats and prints the best times in
// milliseconds: "script <ms> events <ms>". Exit 1 when any text fails.
#include "ZXScript.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring ReadUtf16(const wchar_t* path)
{
    std::wstring text;
    FILE* f = _wfopen(path, L"rb");
    if (!f)
        return text;
    wchar_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, sizeof(wchar_t), 4096, f)) > 0)
        text.append(buffer, n);
    fclose(f);
    return text;
}

double Now()
{
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    const int repeats = argc > 3 ? _wtoi(argv[3]) : 3;
    const std::wstring script = ReadUtf16(argv[1]);
    const std::wstring all = ReadUtf16(argv[2]);
    std::vector<std::wstring> events;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find(L'\n', start);
        if (end == std::wstring::npos)
            end = all.size();
        events.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    double bestScript = 1e300, bestEvents = 1e300;
    for (int r = 0; r < repeats; ++r) {
        ZXScript engine;
        ZXSVal result;
        int code = 0;
        double t0 = Now();
        if (!engine.Compile(script.c_str(), result, code)) {
            fprintf(stderr, "script failed: %d at %d:%d\n", code, engine.m_errorLine, engine.m_errorColumn);
            return 1;
        }
        double t1 = Now();
        for (const std::wstring& e : events) {
            if (!engine.Compile(e.c_str(), result, code)) {
                fprintf(stderr, "event failed: %d\n", code);
                return 1;
            }
        }
        double t2 = Now();
        bestScript = std::min(bestScript, t1 - t0);
        bestEvents = std::min(bestEvents, t2 - t1);
    }
    printf("script %.2f events %.2f\n", bestScript, bestEvents);
    return 0;
}
