/*
 * Reads a ZIP archive through a Windows file handle and extracts its entries to memory, to files
 * or under a folder. Open reads the end record and the central directory into m_entries, taking
 * sizes and checksums from central records and data offsets from each local header, then
 * CheckLayout rejects entries that overlap or run past the file's end. Locate selects m_current by
 * a case-insensitive name match in m_codePage, and each Extract method needs that selection.
 * Output objects cap the written bytes at the entry's declared size while Extract inflates and
 * checks CRC-32 and length, and every failure is reported through Fail with a code that
 * GetErrorText turns into text.
 */
#include "ZXZipReader.h"

#include <algorithm>
#include <cwctype>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zlib.h>

namespace {

// Record signatures of the ZIP format, compared against little-endian reads of the first four
// bytes of each record.
constexpr DWORD kLocalSignature = 0x04034B50;
constexpr DWORD kCentralSignature = 0x02014B50;
constexpr DWORD kEndSignature = 0x06054B50;
constexpr DWORD kLocalHeaderSize = 30;
constexpr DWORD kCentralHeaderSize = 46;
constexpr DWORD kEndRecordSize = 22;
// An end record may be followed by a comment of at most this many bytes, which bounds how far back
// from the file's end the search runs.
constexpr DWORD kMaxCommentSize = 0xFFFF;
constexpr DWORD kStoredPiece = 8192;
constexpr DWORD kDeflatedPiece = 4096;
// Bit 0 of the general-purpose flags marks an entry as encrypted.
constexpr WORD kFlagEncrypted = 0x0001;
// MS-DOS directory bit in the low byte of the external attributes; entries with it set become
// folders instead of files.
constexpr DWORD kFolderAttribute = 0x10;

// Little-endian assembly: bytes 0x34, 0x12 give 0x1234.
WORD Le16(const BYTE* p)
{
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

DWORD Le32(const BYTE* p)
{
    // The top byte is widened to DWORD before the shift so that it is not shifted into the sign
    // bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// Windows opens these names as devices in every folder and with any extension.
bool IsDeviceName(const std::wstring& piece)
{
    // Only the part before the first dot counts, and trailing blanks are dropped: "con.txt" gives
    // "CON", and "nul .log" gives "nul " and then "NUL".
    std::wstring stem = piece.substr(0, piece.find(L'.'));
    while (!stem.empty() && stem.back() == L' ')
        stem.pop_back();
    for (wchar_t& c : stem)
        c = static_cast<wchar_t>(towupper(c));
    static const wchar_t* const kNames[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* name : kNames)
        if (stem == name)
            return true;
    // COM or LPT followed by exactly one character from the accepted set is refused, while longer
    // stems such as "COM10" pass.
    if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0)) {
        const wchar_t digit = stem[3];
        return (digit >= L'0' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    }
    return false;
}

}  // namespace

// Entry names decide where files land: anything that could leave the target folder, or open
// something other than a file in it, is refused.
bool ZXZipReader::IsSafeRelativeName(const std::wstring& name)
{
    // A leading separator would make the name rooted, and a colon would name a drive or a stream.
    if (name.empty() || IsSeparator(name[0]) || name.find(L':') != std::wstring::npos)
        return false;
    size_t start = 0;
    // The `<=` makes the loop check the last piece as well, including the empty piece after a
    // trailing separator; empty pieces from doubled separators and "." pass.
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end]))
            ++end;
        const std::wstring piece = name.substr(start, end - start);
        // Windows drops trailing dots and blanks, so "..." or ". ." could mean "..".
        if (!piece.empty() && piece != L"." && piece.find_first_not_of(L". ") == std::wstring::npos)
            return false;
        if (IsDeviceName(piece))
            return false;
        start = end + 1;
    }
    return true;
}

namespace {

bool IsFolder(const std::wstring& path)
{
    // A missing path yields INVALID_FILE_ATTRIBUTES and counts as no folder.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// Where extracted bytes go. Both kinds refuse anything past the entry's declared size, so a small
// deflated entry cannot grow without bound before its checksum is compared.
class ZXZipReader::Output {
public:
    explicit Output(DWORD capacity) : m_capacity(capacity) {}
    virtual ~Output() = default;
    bool Write(const BYTE* data, DWORD size)
    {
        // Written as a subtraction because m_written never exceeds m_capacity, so nothing can
        // wrap: with capacity 100, written 96 and size 8, 8 > 4 is refused.
        if (size > m_capacity - m_written)
            return false;
        if (!Put(data, size))
            return false;
        // Counted only after Put succeeds, so MemoryOutput, which writes at Written(), always
        // appends right after the last accepted byte.
        m_written += size;
        return true;
    }
    DWORD Written() const { return m_written; }

protected:
    virtual bool Put(const BYTE* data, DWORD size) = 0;

private:
    DWORD m_capacity;
    DWORD m_written = 0;
};

class ZXZipReader::MemoryOutput : public Output {
public:
    MemoryOutput(BYTE* buffer, DWORD capacity) : Output(capacity), m_buffer(buffer) {}

protected:
    bool Put(const BYTE* data, DWORD size) override
    {
        memcpy(m_buffer + Written(), data, size);
        return true;
    }

private:
    BYTE* m_buffer;
};

class ZXZipReader::FileOutput : public Output {
public:
    FileOutput(FILE* file, DWORD capacity) : Output(capacity), m_file(file) {}

protected:
    // A short fwrite counts as failure, and Write then leaves the count unchanged.
    bool Put(const BYTE* data, DWORD size) override { return fwrite(data, 1, size, m_file) == size; }

private:
    FILE* m_file;
};

int ZXZipReader::Open(const wchar_t* path)
{
    // Close drops the previous handle and entries, so a failed Open leaves no stale entries
    // behind.
    Close();
    m_file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (m_file == INVALID_HANDLE_VALUE)
        return Fail(kErrOpen);
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(m_file, &size))
        return Fail(kErrOpen);
    // An empty file holds no entries, as a scan from the front would find.
    if (size.QuadPart == 0)
        return 1;
    return ReadCentralDirectory(size.QuadPart);
}

// Succeeds only when exactly size bytes arrive; got receives the count even on a short read, and 0
// if seeking or reading fails.
bool ZXZipReader::ReadAt(DWORD offset, void* buffer, DWORD size, DWORD* got)
{
    LARGE_INTEGER position;
    position.QuadPart = offset;
    DWORD read = 0;
    if (!::SetFilePointerEx(m_file, position, nullptr, FILE_BEGIN) ||
        !::ReadFile(m_file, buffer, size, &read, nullptr))
        read = 0;
    if (got)
        *got = read;
    return read == size;
}

// Sizes and checksums come from the central directory: local headers of streamed archives carry
// zeros there and put the real values in a descriptor behind the data.
int ZXZipReader::ReadCentralDirectory(LONGLONG fileSize)
{
    // Offsets here are 32-bit fields, so files of 0xFFFFFFFF bytes or more are refused.
    if (fileSize >= 0xFFFFFFFFLL)
        return Fail(kErrCentralEntry);
    const DWORD size = static_cast<DWORD>(fileSize);
    // Only the last 22 + 65535 bytes can hold the end record, or the whole file if it is smaller.
    const DWORD tailSize = size < kEndRecordSize + kMaxCommentSize ? size : kEndRecordSize + kMaxCommentSize;
    std::vector<BYTE> tail(tailSize);
    // A file shorter than one end record has nowhere to hold it.
    if (tailSize < kEndRecordSize || !ReadAt(size - tailSize, tail.data(), tailSize, nullptr))
        return Fail(kErrCentralEntry);
    const BYTE* end = nullptr;
    // Scans backward from the last position where a full record fits, so the signature nearest the
    // end wins: with tailSize 30, i runs from 8 down to 0.
    for (DWORD i = tailSize - kEndRecordSize + 1; i-- > 0;) {
        if (Le32(&tail[i]) == kEndSignature) {
            end = &tail[i];
            break;
        }
    }
    if (!end)
        return Fail(kErrCentralEntry);
    // The end record holds the entry count at offset 10, the directory size at 12 and the
    // directory offset at 16.
    const WORD count = Le16(end + 10);
    const DWORD directorySize = Le32(end + 12);
    const DWORD directoryOffset = Le32(end + 16);
    // The second test uses subtraction so that a huge size cannot wrap past the check.
    if (directoryOffset > size || directorySize > size - directoryOffset)
        return Fail(kErrCentralEntry);
    std::vector<BYTE> directory(directorySize);
    if (!ReadAt(directoryOffset, directory.data(), directorySize, nullptr))
        return Fail(kErrCentralEntry);

    DWORD at = 0;
    for (WORD n = 0; n < count; ++n) {
        // Each record must have its 46 fixed bytes left in the directory and must start with the
        // central signature.
        if (directorySize - at < kCentralHeaderSize || Le32(&directory[at]) != kCentralSignature)
            return Fail(kErrCentralEntry);
        const BYTE* c = &directory[at];
        // Name, extra and comment lengths at offsets 28, 30 and 32; widening the first keeps the
        // sum from wrapping in a WORD.
        const DWORD variable = static_cast<DWORD>(Le16(c + 28)) + Le16(c + 30) + Le16(c + 32);
        if (directorySize - at - kCentralHeaderSize < variable)
            return Fail(kErrCentralEntry);

        SLocalFileHeader entry;
        entry.flags = Le16(c + 8);
        entry.method = Le16(c + 10);
        entry.time = Le16(c + 12);
        entry.date = Le16(c + 14);
        entry.crc32 = Le32(c + 16);
        entry.compressedSize = Le32(c + 20);
        entry.uncompressedSize = Le32(c + 24);
        entry.externalAttributes = Le32(c + 38);
        entry.localHeaderOffset = Le32(c + 42);
        // Name bytes are kept undecoded; Locate and ExtractToFolder convert through m_codePage.
        entry.name.assign(reinterpret_cast<const char*>(c + kCentralHeaderSize), Le16(c + 28));
        // Backslashes throughout let Locate match either separator and let the names be used
        // directly as Windows paths.
        for (char& ch : entry.name) {
            if (ch == '/')
                ch = '\\';
        }
        at += kCentralHeaderSize + variable;

        // The local header's name and extra lengths can differ from the central ones, so the data
        // offset is computed from the local values.
        BYTE local[kLocalHeaderSize];
        if (!ReadAt(entry.localHeaderOffset, local, kLocalHeaderSize, nullptr) ||
            Le32(local) != kLocalSignature)
            return Fail(kErrLocalHeader);
        entry.versionNeeded = Le16(local + 4);
        entry.nameLength = Le16(local + 26);
        entry.extraLength = Le16(local + 28);
        // Summed in 64 bits so that an offset near the 32-bit limit cannot wrap below size.
        const LONGLONG dataOffset = static_cast<LONGLONG>(entry.localHeaderOffset) + kLocalHeaderSize +
                                    entry.nameLength + entry.extraLength;
        if (dataOffset > size)
            return Fail(kErrLocalHeader);
        if (entry.extraLength) {
            entry.extra.resize(entry.extraLength);
            // The extra field ends where the data begins, hence the read just before dataOffset.
            if (!ReadAt(static_cast<DWORD>(dataOffset) - entry.extraLength, entry.extra.data(),
                        entry.extraLength, nullptr))
                return Fail(kErrExtraRead);
        }
        entry.dataOffset = static_cast<DWORD>(dataOffset);
        // The encryption header is moved out of the span so that dataOffset and compressedSize
        // describe only the payload; an entry too short to hold it is refused.
        if (entry.flags & kFlagEncrypted) {
            if (entry.compressedSize < sizeof(entry.encryptionHeader) ||
                !ReadAt(entry.dataOffset, entry.encryptionHeader, sizeof(entry.encryptionHeader), nullptr))
                return Fail(kErrLocalHeader);
            entry.dataOffset += sizeof(entry.encryptionHeader);
            entry.compressedSize -= sizeof(entry.encryptionHeader);
        }
        m_entries.push_back(std::move(entry));
    }
    return CheckLayout(size);
}

// Each entry's header and data must lie inside the file and apart from every other entry's: many
// entries over the same deflated bytes would multiply what one small archive extracts to.
int ZXZipReader::CheckLayout(DWORD fileSize)
{
    // Each span runs from the local header's start to the end of the data.
    std::vector<std::pair<ULONGLONG, ULONGLONG>> spans;
    spans.reserve(m_entries.size());
    for (const SLocalFileHeader& entry : m_entries) {
        const ULONGLONG end = static_cast<ULONGLONG>(entry.dataOffset) + entry.compressedSize;
        if (end > fileSize)
            return Fail(kErrOverlap);
        spans.emplace_back(entry.localHeaderOffset, end);
    }
    // After sorting by start, any overlap shows between neighbours: [0,50) and [40,90) fail on 40
    // < 50, while touching spans such as [0,50) and [50,90) pass.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second)
            return Fail(kErrOverlap);
    return 1;
}

const wchar_t* ZXZipReader::GetErrorText(int code)
{
    static const struct {
        int code;
        const wchar_t* text;
    } kTexts[] = {
        {0, L"no error"},
        {kErrOpen, L"the archive cannot be opened"},
        {kErrSignature, L"a signature cannot be read"},
        {kErrLocalHeader, L"a local header is missing or damaged"},
        {kErrNameMemory, L"no memory for an entry name"},
        {kErrNameRead, L"an entry name is cut short"},
        {kErrExtraMemory, L"no memory for an extra field"},
        {kErrExtraRead, L"an extra field is cut short"},
        {kErrCentralEntry, L"no end record or a damaged central directory"},
        {kErrCentralNameMemory, L"no memory for a central directory name"},
        {kErrEndMemory, L"no memory for the end record"},
        {kErrEndRead, L"the end record is cut short"},
        {kErrDataRead, L"entry data cannot be read"},
        {kErrInflate, L"the deflated data is damaged"},
        {kErrCrc, L"checksum or length mismatch"},
        {kErrMethod, L"compression other than stored or deflated"},
        {kErrEncrypted, L"the entry is encrypted"},
        {kErrOutputRefused, L"more data than the entry declares"},
        {kErrOutputCreate, L"the output file cannot be created"},
        {kErrUnsafeName, L"an entry name that would leave the target folder"},
        {kErrEntryTooLarge, L"an entry declares more than a skin file may hold"},
        {kErrOverlap, L"entries share bytes or reach past the end of the file"},
        {kErrTotalTooLarge, L"the entries would extract to more than a skin may hold"},
    };
    // Linear search; a code missing from the table gets the generic text.
    for (const auto& t : kTexts) {
        if (t.code == code)
            return t.text;
    }
    return L"unknown error";
}

void ZXZipReader::Close()
{
    // Also usable on a reader that was never opened; resetting m_current makes the Extract methods
    // refuse until the next Locate.
    if (m_file != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    m_entries.clear();
    m_error = 0;
    m_current = -1;
}

int ZXZipReader::Locate(const wchar_t* name)
{
    // Cleared first so that a failed lookup leaves no entry selected.
    m_current = -1;
    if (!name)
        return 0;
    const int length = lstrlenW(name);
    // Room for four bytes per wide character plus a terminator.
    std::string wanted(static_cast<size_t>(length) * 4 + 1, '\0');
    const int bytes = ::WideCharToMultiByte(m_codePage, 0, name, length, wanted.data(),
                                            static_cast<int>(wanted.size()), nullptr, nullptr);
    // An empty name converts to an empty string and can only match an empty entry name.
    if (bytes <= 0 && length > 0)
        return 0;
    wanted.resize(bytes);
    for (char& ch : wanted) {
        if (ch == '/')
            ch = '\\';
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
        // Case-insensitive, and with duplicate names the first entry wins.
        if (lstrcmpiA(m_entries[i].name.c_str(), wanted.c_str()) == 0) {
            m_current = static_cast<int>(i);
            return 1;
        }
    }
    return 0;
}

int ZXZipReader::Extract(Output& output)
{
    // Needs a valid m_current; every public caller checks it before getting here.
    const SLocalFileHeader& entry = m_entries[m_current];
    if (entry.flags & kFlagEncrypted)
        return Fail(kErrEncrypted);
    if (entry.method != 0 && entry.method != Z_DEFLATED)
        return Fail(kErrMethod);
    LARGE_INTEGER position;
    position.QuadPart = entry.dataOffset;
    if (!::SetFilePointerEx(m_file, position, nullptr, FILE_BEGIN))
        return Fail(kErrDataRead);

    // crc32 with a null buffer yields the initial checksum value.
    uLong crc = crc32(0, nullptr, 0);
    DWORD left = entry.compressedSize;
    if (entry.method == 0) {
        std::vector<BYTE> piece(kStoredPiece);
        while (left > 0) {
            DWORD got = 0;
            // A read that fails or returns nothing ends the loop, and the final length check then
            // catches the missing bytes.
            if (!::ReadFile(m_file, piece.data(), left < kStoredPiece ? left : kStoredPiece, &got, nullptr) ||
                got == 0)
                break;  // a short entry shows in its checksum
            crc = crc32(crc, piece.data(), got);
            if (!output.Write(piece.data(), got))
                return Fail(kErrOutputRefused);
            left -= got;
        }
    } else {
        z_stream stream = {};
        // Negative window bits select raw deflate without a zlib header, the form ZIP stores.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return Fail(kErrInflate);
        std::vector<BYTE> input(kDeflatedPiece), window(kDeflatedPiece);
        int error = 0;
        bool ended = false;
        while (!error && !ended && left > 0) {
            const DWORD want = left < kDeflatedPiece ? left : kDeflatedPiece;
            DWORD got = 0;
            // Deflated input must arrive in full, unlike stored data.
            if (!::ReadFile(m_file, input.data(), want, &got, nullptr) || got != want) {
                error = kErrDataRead;
                break;
            }
            left -= got;
            stream.next_in = input.data();
            stream.avail_in = got;
            // A completely filled window means inflate may hold more output, so the inner loop
            // runs again on the same input.
            do {
                stream.next_out = window.data();
                stream.avail_out = kDeflatedPiece;
                const int result = inflate(&stream, Z_SYNC_FLUSH);
                // Z_BUF_ERROR only signals no progress possible, which ends the inner loop through
                // avail_out and is not treated as damage.
                if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                    error = kErrInflate;
                    break;
                }
                const DWORD produced = kDeflatedPiece - stream.avail_out;
                crc = crc32(crc, window.data(), produced);
                if (!output.Write(window.data(), produced)) {
                    error = kErrOutputRefused;
                    break;
                }
                // Stream end stops inflation even if declared compressed bytes remain unread.
                if (result == Z_STREAM_END) {
                    ended = true;
                    break;
                }
            } while (stream.avail_out == 0);
        }
        // Runs on every path after a successful init, error or not.
        inflateEnd(&stream);
        if (error)
            return Fail(error);
    }
    // A short result with a matching checksum is still short.
    if (crc != entry.crc32 || output.Written() != entry.uncompressedSize)
        return Fail(kErrCrc);
    return 1;
}

int ZXZipReader::ExtractToMemory(BYTE** buffer, DWORD* size)
{
    // Empty entries return without allocating, so a caller never gets a zero-byte buffer.
    if (m_current < 0 || !buffer || !size || m_entries[m_current].uncompressedSize == 0)
        return 0;
    const DWORD capacity = m_entries[m_current].uncompressedSize;
    if (capacity > kMaxEntrySize)
        return Fail(kErrEntryTooLarge);
    // Allocated with malloc and, on success, handed to the caller, who must release it with free.
    auto* data = static_cast<BYTE*>(malloc(capacity));
    if (!data)
        return Fail(kErrOutputRefused);
    MemoryOutput output(data, capacity);
    if (!Extract(output)) {
        free(data);
        return 0;
    }
    *buffer = data;
    *size = capacity;
    return 1;
}

int ZXZipReader::ExtractToFile(const wchar_t* path)
{
    if (m_current < 0 || !path)
        return 0;
    const SLocalFileHeader& entry = m_entries[m_current];
    std::wstring target = path;
    // Folder entries only create the folder, and success means the folder exists afterwards.
    if (entry.externalAttributes & kFolderAttribute) {
        if (target.empty() || !IsSeparator(target.back()))
            target += L'\\';
        CreateFolders(target);
        return IsFolder(target) ? 1 : 0;
    }
    if (entry.uncompressedSize > kMaxEntrySize)
        return Fail(kErrEntryTooLarge);
    // Opening is tried first; on failure the parent folders are created and the open is tried once
    // more.
    FILE* file = _wfopen(target.c_str(), L"wb");
    if (!file) {
        CreateFolders(target);
        file = _wfopen(target.c_str(), L"wb");
    }
    if (!file)
        return Fail(kErrOutputCreate);
    FileOutput output(file, entry.uncompressedSize);
    const int result = Extract(output);
    // A close error is reported only when extraction itself succeeded, so an earlier error code is
    // kept.
    if (fclose(file) != 0 && result)
        return Fail(kErrOutputRefused);
    return result;
}

int ZXZipReader::ExtractToFolder(const wchar_t* folder, const wchar_t* relativeName)
{
    if (m_current < 0 || !folder)
        return 0;
    std::wstring name;
    if (relativeName) {
        name = relativeName;
    } else {
        const std::string& stored = m_entries[m_current].name;
        const int length = static_cast<int>(stored.size());
        name.resize(stored.size());
        // A conversion never yields more wide characters than there are bytes, so a buffer of
        // length characters suffices; a failed conversion leaves an empty name, which the check
        // below refuses.
        const int chars = ::MultiByteToWideChar(m_codePage, 0, stored.data(), length, name.data(), length);
        name.resize(chars > 0 ? chars : 0);
    }
    std::wstring path = folder;
    if (path.empty() || path.back() != L'\\')
        path += L'\\';
    // The name is trimmed to fit MAX_PATH: with a 250-character folder and a 20-character name,
    // the name keeps 260 - 1 - 250 = 9 characters.
    if (path.size() + name.size() >= MAX_PATH)
        name.resize(path.size() < MAX_PATH - 1 ? MAX_PATH - 1 - path.size() : 0);
    // Checked as cut: "a\\..x" cut to "a\\.." or "auxiliary" cut to "aux" must not pass.
    if (!IsSafeRelativeName(name))
        return Fail(kErrUnsafeName);
    return ExtractToFile((path + name).c_str());
}

int ZXZipReader::ExtractAllExcept(const wchar_t* folder, const wchar_t* extensions)
{
    const std::wstring skip = extensions ? extensions : L"";
    // The extension runs from the last dot, dot included, with its bytes widened one to one and
    // lowercased before searching the list: "a.PNG" gives ".png", which is found in ".png;.bmp".
    auto skipped = [&](const std::string& name) {
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos)
            return false;
        std::wstring extension;
        for (size_t k = dot; k < name.size(); ++k)
            extension += static_cast<wchar_t>(static_cast<BYTE>(name[k]));
        ::CharLowerBuffW(extension.data(), static_cast<DWORD>(extension.size()));
        return skip.find(extension) != std::wstring::npos;
    };
    // The whole is measured before anything is written: a refused archive leaves no partial folder.
    unsigned long long total = 0;
    // Summed in 64 bits so that many large entries cannot wrap the total below the limit.
    for (const SLocalFileHeader& entry : m_entries)
        if (!skipped(entry.name))
            total += entry.uncompressedSize;
    if (total > kMaxTotalExtract)
        return Fail(kErrTotalTooLarge);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (skipped(m_entries[i].name))
            continue;
        m_current = static_cast<int>(i);
        // Extraction stops at the first failure, and entries already written stay on disk.
        if (!ExtractToFolder(folder))
            return 0;
    }
    return 1;
}

bool ZXZipReader::CreateFolders(const std::wstring& path)
{
    // The last piece counts as a file name and is not created; a trailing separator makes every
    // piece a folder.
    size_t last = path.find_last_of(L"\\/");
    if (last == std::wstring::npos)
        return false;
    const std::wstring folders = path.substr(0, last);
    // A leading '/' is kept so that the folder chain stays rooted.
    std::wstring built = !path.empty() && path[0] == L'/' ? L"/" : L"";
    size_t start = 0;
    bool first = true;
    while (start <= folders.size()) {
        size_t end = folders.find_first_of(L"\\/", start);
        if (end == std::wstring::npos)
            end = folders.size();
        // Empty pieces from doubled separators are skipped, so no empty names are joined in.
        if (end > start) {
            if (!first)
                built += L'\\';
            built.append(folders, start, end - start);
            first = false;
            // The result of CreateDirectoryW is ignored; the final IsFolder alone decides success.
            if (!IsFolder(built))
                ::CreateDirectoryW(built.c_str(), nullptr);
        }
        start = end + 1;
    }
    return IsFolder(folders);
}
