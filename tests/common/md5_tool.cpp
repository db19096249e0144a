// Prints the digest name of each file's text, one line per file; the files
// hold UTF-16LE code units without a byte-order mark.
#include "MD5.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: md5_tool file...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        FILE* f = std::fopen(argv[i], "rb");
        if (!f) {
            std::fprintf(stderr, "cannot open %s\n", argv[i]);
            return 1;
        }
        std::wstring text;
        int lo;
        while ((lo = std::fgetc(f)) != EOF) {
            int hi = std::fgetc(f);
            if (hi == EOF)
                break;
            text += static_cast<wchar_t>(lo | (hi << 8));
        }
        std::fclose(f);
        wchar_t name[33];
        GetMD5String(text.c_str(), name);
        std::string line(name, name + 32);
        std::printf("%s\n", line.c_str());
    }
    return 0;
}
