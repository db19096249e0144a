// Times the two jobs of bench/regexp/run on the files it writes (UTF-16LE, no byte-order mark):
//   regexp_bench style.txt text.txt repeats
// style: the subtitle style pattern, ignoring case, on every line of a STYLE block;
// literal: a plain word searched in a long text.
// Prints "name milliseconds result" lines: the best of the repeats, and what was found.
#include "regexp/RegExp.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring ReadUtf16(const char* path)
{
    std::wstring text;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return text;
    std::fseek(f, 0, SEEK_END);
    const long bytes = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    text.resize(bytes / 2);
    const size_t got = std::fread(&text[0], 2, text.size(), f);
    text.resize(got);
    std::fclose(f);
    return text;
}

double Now()
{
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1000.0 * t.QuadPart / frequency.QuadPart;
}

// Matches every line as the subtitle parser does; the number of lines with a language rule.
int StyleLines(CRegExp& re, const std::wstring& block)
{
    int found = 0;
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find(L'\n', start);
        if (end == std::wstring::npos)
            end = block.size();
        if (re.Match(CString(block.data() + start, static_cast<int>(end - start))) && re.GetGroupCount() == 2)
            ++found;
        start = end + 1;
    }
    return found;
}

int FindWord(CRegExp& re, const CString& text)
{
    return re.Match(text) ? re.GetGroupOffset(0) : -1;
}

template <class F>
void Report(const char* name, int repeats, F job)
{
    double best = 1e300;
    long long result = 0;
    for (int i = 0; i < repeats; ++i) {
        const double t0 = Now();
        result = job();
        const double ms = Now() - t0;
        if (ms < best)
            best = ms;
    }
    std::printf("%s %.3f %lld\n", name, best, result);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: regexp_bench style.txt text.txt repeats\n");
        return 2;
    }
    const std::wstring style = ReadUtf16(argv[1]);
    const std::wstring text = ReadUtf16(argv[2]);
    const int repeats = std::atoi(argv[3]);
    if (style.empty() || text.empty() || repeats < 1) {
        std::fprintf(stderr, "cannot read the input files\n");
        return 1;
    }
    const CString textString(text.data(), static_cast<int>(text.size()));
    // Compiled once, as a caller keeps its expressions; each match still copies its subject.
    CRegExp styleRule(L"[^.]*\\.([.a-zA-Z_]*) *{ *Name *:[ ]*([^;]*);", true);
    CRegExp word(L"Zanzibar");
    Report("style", repeats, [&] { return StyleLines(styleRule, style); });
    Report("literal", repeats, [&] { return FindWord(word, textString); });
    return 0;
}
