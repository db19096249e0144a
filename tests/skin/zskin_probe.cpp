// Drives the skin's archive reader and image loaders on files the integration script makes with
// outside tools. Commands come on stdin, one a line, fields separated by tabs; each answers one line.
//   zip-open PATH                 -> "rc error entries"
//   zip-mem NAME OUT              -> "rc error size", the bytes written to OUT
//   zip-file NAME PATH            -> "rc error"
//   zip-folder NAME FOLDER        -> "rc error"
//   zip-all FOLDER EXTENSIONS     -> "rc error"
//   image KIND PATH OUT           -> "rc width height depth empty decodes", OUT the pixels top-down
//                                    as RGB bytes (KIND bmp, bmp-mem, png, picture); decodes: the
//                                    calls that reached the system's picture decoder
//   cursor SOURCE NAME            -> "rc loads": a skin's cursor (SOURCE a folder or a zip); loads:
//                                    the calls that reached the system's cursor loader
//   decode PATH                   -> "hr type width height": the system's picture decoder alone on
//                                    the file's bytes, no bounds of ours (what it makes of them:
//                                    the picture's type and its size in pixels at 96 per inch)
//   region PATH                   -> "rc inside-count" and OUT-less check lines (see the script)
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <ole2.h>
#include <olectl.h>

#include "ImportHook.h"
#include "ProbeSay.h"
#include "ZDib.h"
#include "ZXWindowMain.h"
#include "ZXZipReader.h"

namespace {

// Every call of the system's decoders is counted on its way through: a picture refused before
// them leaves the counts as they were.
int g_decodes = 0;
int g_cursorLoads = 0;
decltype(&::OleLoadPicture) g_oleLoadPicture = nullptr;
decltype(&::LoadCursorFromFileW) g_loadCursorFromFile = nullptr;

HRESULT WINAPI CountedOleLoadPicture(LPSTREAM stream, LONG size, BOOL runMode, REFIID iid, void** object)
{
    ++g_decodes;
    return g_oleLoadPicture(stream, size, runMode, iid, object);
}

HCURSOR WINAPI CountedLoadCursorFromFile(LPCWSTR path)
{
    ++g_cursorLoads;
    return g_loadCursorFromFile(path);
}

bool CountDecoders()
{
    g_oleLoadPicture = zctest::ReplaceImport(nullptr, "oleaut32.dll", "OleLoadPicture", &CountedOleLoadPicture);
    g_loadCursorFromFile = zctest::ReplaceImport(nullptr, "user32.dll", "LoadCursorFromFileW", &CountedLoadCursorFromFile);
    return g_oleLoadPicture && g_loadCursorFromFile;
}

std::wstring Wide(const std::string& text)
{
    std::wstring wide(text.size(), L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                        static_cast<int>(wide.size()));
    wide.resize(n > 0 ? n : 0);
    return wide;
}

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

bool WriteAll(const std::string& path, const BYTE* data, size_t size)
{
    FILE* file = _wfopen(Wide(path).c_str(), L"wb");
    if (!file)
        return false;
    const bool ok = fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && ok;
}

void RunZip(ZXZipReader& zip, const std::vector<std::string>& f)
{
    const std::string& command = f[0];
    if (command == "zip-open" && f.size() == 2) {
        const int rc = zip.Open(Wide(f[1]).c_str());
        Say("%d %d %u", rc, zip.GetErrorCode(), static_cast<unsigned>(zip.GetEntries().size()));
    } else if (command == "zip-mem" && f.size() == 3) {
        BYTE* data = nullptr;
        DWORD size = 0;
        int rc = zip.Locate(Wide(f[1]).c_str());
        if (rc)
            rc = zip.ExtractToMemory(&data, &size);
        if (rc && !WriteAll(f[2], data, size))
            rc = -1;
        free(data);
        Say("%d %d %lu", rc, zip.GetErrorCode(), static_cast<unsigned long>(size));
    } else if ((command == "zip-file" || command == "zip-folder") && f.size() == 3) {
        int rc = zip.Locate(Wide(f[1]).c_str());
        if (rc)
            rc = command == "zip-file" ? zip.ExtractToFile(Wide(f[2]).c_str()) : zip.ExtractToFolder(Wide(f[2]).c_str());
        Say("%d %d", rc, zip.GetErrorCode());
    } else if (command == "zip-all" && f.size() == 3) {
        const int rc = zip.ExtractAllExcept(Wide(f[1]).c_str(), Wide(f[2]).c_str());
        Say("%d %d", rc, zip.GetErrorCode());
    } else {
        Say("? %s", command.c_str());
    }
}

std::vector<BYTE> ReadAll(const std::string& path)
{
    std::vector<BYTE> data;
    FILE* file = _wfopen(Wide(path).c_str(), L"rb");
    if (!file)
        return data;
    BYTE buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
        data.insert(data.end(), buffer, buffer + got);
    fclose(file);
    return data;
}

// The pixels as the outside tools print them: rows from the top, bytes red, green, blue.
bool WriteRgb(ZDib& image, const std::string& path)
{
    if (!image.ConvertDepth(24) || image.GetBitCount() != 24)
        return false;
    std::vector<BYTE> rgb;
    rgb.reserve(static_cast<size_t>(image.GetWidth()) * image.GetHeight() * 3);
    for (int y = 0; y < image.GetHeight(); ++y) {
        const BYTE* p = image.GetPixelAddress(0, y);
        for (int x = 0; x < image.GetWidth(); ++x, p += 3)
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
    }
    return WriteAll(path, rgb.data(), rgb.size());
}

void RunImage(const std::vector<std::string>& f)
{
    if (f.size() != 4) {
        Say("? image");
        return;
    }
    ZDib image;
    const std::wstring path = Wide(f[2]);
    const int decodes = g_decodes;
    bool rc = false;
    if (f[1] == "bmp") {
        rc = image.LoadBmpFile(path.c_str());
    } else if (f[1] == "bmp-mem") {
        const std::vector<BYTE> data = ReadAll(f[2]);
        rc = image.LoadBmpFromMemory(data.data(), data.size());
    } else if (f[1] == "png") {
        rc = image.LoadPngFile(path.c_str());
    } else if (f[1] == "picture") {
        rc = image.LoadPictureFile(path.c_str());
    }
    const int depth = image.GetBitCount();
    if (rc && !WriteRgb(image, f[3]))
        rc = false;
    Say("%d %d %d %d %d %d", rc ? 1 : 0, image.GetWidth(), image.GetHeight(), depth, image.IsEmpty() ? 1 : 0,
        g_decodes - decodes);
}

void RunCursor(const std::vector<std::string>& f)
{
    if (f.size() != 3) {
        Say("? cursor");
        return;
    }
    ZXWindowMain window(nullptr);
    const int loads = g_cursorLoads;
    HCURSOR cursor = window.SetSkinSource(Wide(f[1]).c_str()) ? window.LoadSkinCursor(Wide(f[2]).c_str()) : nullptr;
    Say("%d %d", cursor ? 1 : 0, g_cursorLoads - loads);
    if (cursor)
        ::DestroyCursor(cursor);
}

// What the system's decoder makes of a file by itself: the reading the bounds must match.
void RunDecode(const std::vector<std::string>& f)
{
    if (f.size() != 2) {
        Say("? decode");
        return;
    }
    const std::vector<BYTE> data = ReadAll(f[1]);
    HGLOBAL block = ::GlobalAlloc(GMEM_FIXED, data.size() ? data.size() : 1);
    IStream* stream = nullptr;
    if (!block || FAILED(::CreateStreamOnHGlobal(block, TRUE, &stream))) {
        if (block)
            ::GlobalFree(block);
        Say("? memory");
        return;
    }
    memcpy(block, data.data(), data.size());
    IPicture* picture = nullptr;
    const HRESULT hr = g_oleLoadPicture(stream, static_cast<LONG>(data.size()), FALSE, IID_IPicture,
                                        reinterpret_cast<void**>(&picture));
    stream->Release();
    SHORT type = 0;
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    if (SUCCEEDED(hr) && picture) {
        picture->get_Type(&type);
        picture->get_Width(&width);
        picture->get_Height(&height);
        picture->Release();
    }
    Say("%08lx %d %d %d", static_cast<unsigned long>(hr), type, ::MulDiv(width, 96, 2540), ::MulDiv(height, 96, 2540));
}

}  // namespace

int main()
{
    if (!CountDecoders()) {
        fprintf(stderr, "the system's decoders are not imported where the probe can count them\n");
        return 1;
    }
    ZXZipReader zip;
    char buffer[4096];
    while (fgets(buffer, sizeof(buffer), stdin)) {
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.empty())
            continue;
        const std::vector<std::string> fields = Split(line);
        if (fields[0].rfind("zip-", 0) == 0)
            RunZip(zip, fields);
        else if (fields[0] == "image")
            RunImage(fields);
        else if (fields[0] == "cursor")
            RunCursor(fields);
        else if (fields[0] == "decode")
            RunDecode(fields);
        else
            Say("? %s", fields[0].c_str());
    }
    return 0;
}
