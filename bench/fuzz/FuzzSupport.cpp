#include <winsock2.h>
#include <windows.h>

#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>

#include "Utf8.h"

namespace {

char* g_notes = nullptr;
size_t g_notesSize = 0;

}  // namespace

void SetFuzzNotes(char* buffer, size_t size)
{
    g_notes = buffer;
    g_notesSize = size;
    if (g_notes && g_notesSize)
        g_notes[0] = 0;
}

void FuzzNote(const char* format, ...)
{
    if (!g_notes || g_notesSize < 2)
        return;
    const size_t used = strnlen(g_notes, g_notesSize - 1);
    if (used + 2 >= g_notesSize)
        return;
    va_list args;
    va_start(args, format);
    vsnprintf(g_notes + used, g_notesSize - used - 1, format, args);
    va_end(args);
    const size_t now = strnlen(g_notes, g_notesSize - 1);
    g_notes[now] = '\n';
    g_notes[now + 1] = 0;
}

namespace fuzz {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string Fixture(const char* relative)
{
    return ReadFile(std::string("Z:") + ZC_FIXTURES + "/" + relative);
}

std::string ProgramFile(const char* relative)
{
    char path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return std::string();
    std::string folder(path, n);
    folder.resize(folder.rfind('\\') + 1);
    return ReadFile(folder + relative);
}

void AddGenerated(std::vector<std::string>& seeds, const char* parser)
{
    const char* folder = getenv("ZC_FUZZ_SEEDS");
    if (!folder || !*folder)
        return;
    const std::string pattern = std::string(folder) + "\\" + parser + "\\*";
    WIN32_FIND_DATAA found;
    HANDLE find = ::FindFirstFileA(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            seeds.push_back(ReadFile(std::string(folder) + "\\" + parser + "\\" + found.cFileName));
    } while (::FindNextFileA(find, &found));
    ::FindClose(find);
}

std::vector<std::string> Generated(const char* parser)
{
    std::vector<std::string> seeds;
    AddGenerated(seeds, parser);
    return seeds;
}

std::wstring TempFolder()
{
    wchar_t folder[MAX_PATH];
    const DWORD given = ::GetEnvironmentVariableW(L"ZC_FUZZ_TEMP", folder, MAX_PATH - 1);
    if (given > 0 && given < MAX_PATH - 1) {
        if (folder[given - 1] != L'\\')
            wcscat(folder, L"\\");
    } else {
        ::GetTempPathW(MAX_PATH, folder);
    }
    return folder;
}

std::wstring TempPath(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%lszc-fuzz-%lu-%ls", TempFolder().c_str(), ::GetCurrentProcessId(), name);
    return path;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok && written == bytes.size();
}

std::wstring Wide(const std::string& bytes)
{
    const CStringW text = Utf8ToWide(bytes.c_str(), static_cast<int>(strnlen(bytes.data(), bytes.size())));
    return std::wstring(text.GetString(), text.GetLength());
}

std::string Utf8(const wchar_t* text)
{
    const CStringA bytes = WideToUtf8(text ? text : L"");
    return std::string(bytes.GetString(), bytes.GetLength());
}

std::vector<std::string> SplitParts(const std::string& input, const char* marker)
{
    std::vector<std::string> parts;
    const size_t length = strlen(marker);
    size_t from = 0;
    for (size_t at; (at = input.find(marker, from)) != std::string::npos; from = at + length)
        parts.push_back(input.substr(from, at - from));
    parts.push_back(input.substr(from));
    return parts;
}

unsigned long long HashBytes(const std::string& bytes)
{
    unsigned long long h = 1469598103934665603ULL;
    for (unsigned char c : bytes)
        h = (h ^ c) * 1099511628211ULL;
    return h;
}

void Le16(std::string& s, unsigned v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

void Le32(std::string& s, unsigned v)
{
    Le16(s, v & 0xFFFF);
    Le16(s, v >> 16);
}

void Be32(std::string& s, unsigned v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>((v >> shift) & 0xFF);
}

bool StartWinsock()
{
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

SOCKET ListenOnLoopback(int backlog, int& port)
{
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof at;
    if (listener == INVALID_SOCKET || ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listener, backlog) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        if (listener != INVALID_SOCKET)
            ::closesocket(listener);
        return INVALID_SOCKET;
    }
    port = ntohs(at.sin_port);
    return listener;
}

}  // namespace fuzz
