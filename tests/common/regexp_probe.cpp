// Matches cases from a file and prints one result line per case, for the Python oracle.
// A case is one UTF-8 line: flags ("-" or "i" for ignore case), a tab, the pattern, a tab, the
// subject. Results: "E <code>" when the pattern does not compile, "N" for no match, or
// "M <group count>" followed by start and end of groups 0 to 9 (-1 -1 for a group not set).
#include "regexp/RegExp.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

CString FromUtf8(const std::string& text)
{
    return CodePageToWide(text.data(), static_cast<int>(text.size()), CP_UTF8);
}

void RunCase(const std::string& line)
{
    const size_t tab1 = line.find('\t');
    const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) {
        std::printf("?\n");
        return;
    }
    const bool ignoreCase = line.compare(0, tab1, "i") == 0;
    const CString pattern = FromUtf8(line.substr(tab1 + 1, tab2 - tab1 - 1));
    const CString subject = FromUtf8(line.substr(tab2 + 1));

    CRegExp re(pattern, ignoreCase);
    if (re.GetErrorCode()) {
        std::printf("E %d\n", re.GetErrorCode());
        return;
    }
    if (!re.Match(subject)) {
        if (re.GetErrorCode())
            std::printf("E %d\n", re.GetErrorCode());
        else
            std::printf("N\n");
        return;
    }
    std::string out = "M " + std::to_string(re.GetGroupCount());
    for (int n = 0; n < REG_GROUPS; ++n) {
        const int start = re.GetGroupOffset(n);
        const int end = start < 0 ? -1 : start + re.GetGroupLength(n);
        out += " " + std::to_string(start) + " " + std::to_string(end);
    }
    std::printf("%s\n", out.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: regexp_probe cases.txt\n");
        return 2;
    }
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    std::string line;
    int ch;
    while ((ch = std::fgetc(f)) != EOF) {
        if (ch != '\n') {
            line += static_cast<char>(ch);
            continue;
        }
        RunCase(line);
        line.clear();
    }
    std::fclose(f);
    return 0;
}
