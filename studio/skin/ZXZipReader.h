// Reads the zip archive a skin ships in: entries are looked up by name and extracted into memory,
// into a file or into a folder. Skins come from outside, so every size, offset and name in the
// archive is treated as hostile.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class ZXZipReader {
public:
    struct SLocalFileHeader {
        WORD versionNeeded = 0;
        WORD flags = 0;
        WORD method = 0;
        WORD time = 0;
        WORD date = 0;
        DWORD crc32 = 0;
        DWORD compressedSize = 0;
        DWORD uncompressedSize = 0;
        WORD nameLength = 0;
        WORD extraLength = 0;
        std::string name;            // single-byte, every "/" turned into "\"
        std::vector<BYTE> extra;
        DWORD dataOffset = 0;
        BYTE encryptionHeader[12] = {};
        DWORD localHeaderOffset = 0;
        DWORD externalAttributes = 0xF000;
    };

    // Reader error codes.
    enum {
        kErrOpen = 1,
        kErrSignature = 2,
        kErrLocalHeader = 3,
        kErrNameMemory = 4,
        kErrNameRead = 5,
        kErrExtraMemory = 6,
        kErrExtraRead = 7,
        kErrCentralEntry = 8,
        kErrCentralNameMemory = 9,
        kErrEndMemory = 17,
        kErrEndRead = 18,
        kErrDataRead = 21,
        kErrInflate = 22,
        kErrCrc = 24,
        kErrMethod = 25,
        kErrEncrypted = 32,
        kErrOutputRefused = 48,
        kErrOutputCreate = 49,
        kErrUnsafeName = 50,
        kErrEntryTooLarge = 51,   // an entry declares more than kMaxEntrySize
        kErrOverlap = 52,         // entries share bytes, or reach past the file
        kErrTotalTooLarge = 53,   // a folder extraction would write more than kMaxTotalExtract
    };

    // No skin file comes near these; a hostile archive could otherwise claim gigabytes.
    static const DWORD kMaxEntrySize = 64 * 1024 * 1024;
    static const unsigned long long kMaxTotalExtract = 256ull * 1024 * 1024;

    ZXZipReader() = default;
    ~ZXZipReader() { Close(); }
    ZXZipReader(const ZXZipReader&) = delete;
    ZXZipReader& operator=(const ZXZipReader&) = delete;

    int Open(const wchar_t* path);
    void Close();
    int Locate(const wchar_t* name);
    // The caller frees the buffer with free().
    int ExtractToMemory(BYTE** buffer, DWORD* size);
    int ExtractToFile(const wchar_t* path);
    int ExtractToFolder(const wchar_t* folder, const wchar_t* relativeName = nullptr);
    int ExtractAllExcept(const wchar_t* folder, const wchar_t* extensions);

    int GetErrorCode() const { return m_error; }
    // What a reader error code means, in English; "unknown error" for a code not in the list.
    static const wchar_t* GetErrorText(int code);
    const std::vector<SLocalFileHeader>& GetEntries() const { return m_entries; }
    void SetNameCodePage(int codePage) { m_codePage = codePage; }

    // Creates every folder of the path up to its last separator; whether the full path is a folder.
    static bool CreateFolders(const std::wstring& path);
    // Whether a name from a skin may be joined to a folder: relative, no "..", no drive or stream,
    // no device name (CON, AUX.png, COM1.x ...), no piece of only dots and blanks.
    static bool IsSafeRelativeName(const std::wstring& name);

private:
    class Output;
    class MemoryOutput;
    class FileOutput;

    int Fail(int code)
    {
        m_error = code;
        return 0;
    }
    bool ReadAt(DWORD offset, void* buffer, DWORD size, DWORD* got);
    int ReadCentralDirectory(LONGLONG fileSize);
    int CheckLayout(DWORD fileSize);
    int Extract(Output& output);

    HANDLE m_file = INVALID_HANDLE_VALUE;
    std::vector<SLocalFileHeader> m_entries;
    int m_error = 0;
    int m_current = -1;
    int m_codePage = CP_ACP;
};
