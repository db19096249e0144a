// Compiles each line of a UTF-16LE file as one script text and prints its outcome, one line each:
// "i <int>", "d <64-bit pattern in hex>", "s <text length>:<text>", "u" (undefined), "v" (void)
// or "e <code>". Doubles go out as bit patterns so nothing is lost to formatting.
#include "ZXScript.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    FILE* f = _wfopen(argv[1], L"rb");
    if (!f)
        return 3;
    std::vector<wchar_t> data;
    wchar_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, sizeof(wchar_t), 4096, f)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    fclose(f);
    std::wstring all(data.begin(), data.end());

    ZXScript engine;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(L'\n', start);
        if (end == std::wstring::npos)
            end = all.size();
        std::wstring line = all.substr(start, end - start);
        start = end + 1;
        ZXSVal result;
        int code = 0;
        if (!engine.Compile(line.c_str(), result, code)) {
            printf("e %d\n", code);
            continue;
        }
        switch (result.type) {
        case ZXS_INT: printf("i %d\n", result.num); break;
        case ZXS_DOUBLE: {
            uint64_t bits;
            memcpy(&bits, &result.dbl, sizeof bits);
            printf("d %016llx\n", static_cast<unsigned long long>(bits));
            break;
        }
        case ZXS_STRING: printf("s %d:%ls\n", result.text.GetLength(), result.text.GetString()); break;
        case ZXS_VOID: printf("v\n"); break;
        default: printf("u\n"); break;
        }
    }
    return 0;
}
