// What the targets share: where seeds come from, the files a parser that reads only from a path
// gets its input in, and the byte writers the made seeds use.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

namespace fuzz {

std::string ReadFile(const std::string& path);
// A file of tests/fixtures, by its path under that folder.
std::string Fixture(const char* relative);
// A file the build puts beside the programs (the studio's language and control-id files), read
// from the harness's own folder; empty when there is none.
std::string ProgramFile(const char* relative);
// Seeds the driver wrote for this parser (made by the tests' own generators), if any.
void AddGenerated(std::vector<std::string>& seeds, const char* parser);
std::vector<std::string> Generated(const char* parser);
// The folder the driver names for input files (ZC_FUZZ_TEMP, in memory), else the temp folder;
// ends with a backslash.
std::wstring TempFolder();
// A file in that folder, private to this process.
std::wstring TempPath(const wchar_t* name);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
// UTF-8 up to the first zero byte, as text.
std::wstring Wide(const std::string& bytes);
// Text as UTF-8, for notes.
std::string Utf8(const wchar_t* text);
// The parts of an input that carries several files, split at each marker line.
std::vector<std::string> SplitParts(const std::string& input, const char* marker);
// FNV-1a of the bytes: a choice made from an input alone (an extension, a URL scheme).
unsigned long long HashBytes(const std::string& bytes);

void Le16(std::string& s, unsigned v);
void Le32(std::string& s, unsigned v);
void Be32(std::string& s, unsigned v);

bool StartWinsock();
// A socket listening on 127.0.0.1 at a port of the system's choice; INVALID_SOCKET on failure.
SOCKET ListenOnLoopback(int backlog, int& port);

}  // namespace fuzz
