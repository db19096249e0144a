// Drives the registry and folder helpers for the integration test, which checks what they did
// with Wine's own reg tool.
//   win32_probe write KEY           writes test values under HKEY_CURRENT_USER\KEY
//   win32_probe read KEY OUTFILE    reads values the reg tool wrote; one "name=value" line each
//   win32_probe folders OUTFILE     the folder lookups against the prefix's Shell Folders
//   win32_probe find FOLDER OUTFILE every file FindFiles finds under FOLDER (recursing), a line each
// Output files are UTF-8. Exit status 0 on success.
#include "Win32Util.h"

#include <stdio.h>

#include <string>

namespace {

std::string Utf8(const CString& text)
{
    const CStringA bytes = WideToCodePage(text.GetString(), text.GetLength(), CP_UTF8);
    return std::string(bytes.GetString(), static_cast<size_t>(bytes.GetLength()));
}

bool WriteLines(const wchar_t* path, const std::string& text)
{
    FILE* file = _wfopen(path, L"wb");
    if (!file)
        return false;
    const bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    fclose(file);
    return ok;
}

int Write(const wchar_t* key)
{
    const BYTE times[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    bool ok = WriteRegistryString(HKEY_CURRENT_USER, key, L"sCastName", L"한국어 방송");
    ok = WriteRegistryString(HKEY_CURRENT_USER, key, L"", L"기본값") && ok;
    ok = WriteRegistryDword(HKEY_CURRENT_USER, key, L"nVideoBps", 800000) && ok;
    ok = WriteRegistryBinary(HKEY_CURRENT_USER, key, L"Times", times, sizeof(times)) && ok;
    return ok ? 0 : 1;
}

int Read(const wchar_t* key, const wchar_t* outFile)
{
    std::string out;
    CString text;
    if (ReadRegistryString(HKEY_CURRENT_USER, key, L"sFromReg", text))
        out += "sFromReg=" + Utf8(text) + "\n";
    DWORD number = 0;
    if (ReadRegistryDword(HKEY_CURRENT_USER, key, L"nFromReg", number, 0))
        out += "nFromReg=" + std::to_string(number) + "\n";
    LPBYTE data = nullptr;
    DWORD size = 0;
    if (ReadRegistryBinary(HKEY_CURRENT_USER, key, L"bFromReg", &data, &size)) {
        static const char hex[] = "0123456789abcdef";
        out += "bFromReg=";
        for (DWORD i = 0; i < size; ++i) {
            out += hex[data[i] >> 4];
            out += hex[data[i] & 15];
        }
        out += "\n";
        delete[] data;
    }
    return WriteLines(outFile, out) ? 0 : 1;
}

int Folders(const wchar_t* outFile)
{
    const CString product = L"Probe-" + CString(std::to_wstring(GetCurrentProcessId()).c_str());
    const CString appData = GetAppDataFolder(HKEY_CURRENT_USER, L"ZevCastTest", product);
    std::string out = "appdata=" + Utf8(appData) + "\n";
    out += std::string("appdata_created=") + (IsDirectory(appData) ? "1" : "0") + "\n";
    // Leave the prefix as it was.
    RemoveDirectoryW(appData);
    RemoveDirectoryW(GetParentFolder(appData));
    out += "documents=" + Utf8(GetDocumentsFolder(L"ZevCastTest", HKEY_CURRENT_USER, TRUE)) + "\n";
    WCHAR programFiles[MAX_PATH];
    GetProgramFilesFolder(programFiles);
    out += "programfiles=" + Utf8(programFiles) + "\n";
    return WriteLines(outFile, out) ? 0 : 1;
}

int Find(const wchar_t* folder, const wchar_t* outFile)
{
    CStringArray found;
    FindFiles(folder, found, TRUE, L"*.txt");
    std::string out;
    for (INT_PTR i = 0; i < found.GetSize(); ++i)
        out += Utf8(found[i]) + "\n";
    return WriteLines(outFile, out) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"write" && argc == 3)
        return Write(argv[2]);
    if (mode == L"read" && argc == 4)
        return Read(argv[2], argv[3]);
    if (mode == L"folders" && argc == 3)
        return Folders(argv[2]);
    if (mode == L"find" && argc == 4)
        return Find(argv[2], argv[3]);
    fprintf(stderr, "usage: win32_probe write KEY | read KEY OUTFILE | folders OUTFILE | find FOLDER OUTFILE\n");
    return 2;
}
