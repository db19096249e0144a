// A test-only unrar.dll: the archive interface the subtitle reader calls, over a tar archive (as
// Python's tarfile writes it, POSIX and PAX headers) instead of RAR. Member names switch failures,
// so that tests can reach each of the reader's refusals:
//   a member named "FAIL_OPEN"     the archive does not open (null handle)
//   a name containing "fail-entry" processing that member fails
//   a name containing "oversize"   the member announces 100 bytes less than it delivers
//   a name containing "huge"       the member announces 300 MiB
#include <windows.h>

#include <ZUnrarApi.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

struct Member {
    std::wstring name;
    size_t offset;
    size_t size;
};

struct Archive {
    std::vector<BYTE> bytes;
    std::vector<Member> members;
    size_t next = 0;   // the member RARReadHeaderEx reports next
    bool header = false; // a header was read and not yet processed
    RarProcessDataProc callback = nullptr;
};

size_t Octal(const BYTE* field, size_t length)
{
    size_t value = 0;
    for (size_t i = 0; i < length && field[i] >= '0' && field[i] <= '7'; ++i)
        value = value * 8 + (field[i] - '0');
    return value;
}

std::wstring Utf8(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], n);
    return wide;
}

std::string Field(const BYTE* p, size_t length)
{
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), length));
}

bool Parse(Archive& archive)
{
    const std::vector<BYTE>& b = archive.bytes;
    std::string paxPath;
    for (size_t at = 0; at + 512 <= b.size();) {
        const BYTE* h = &b[at];
        if (h[0] == 0)
            break;
        const size_t size = Octal(h + 124, 12);
        const size_t data = at + 512;
        if (data + size > b.size())
            return false;
        const char type = char(h[156]);
        if (type == 'x') {
            // Records "len key=value\n"; only the path matters here.
            std::string records(reinterpret_cast<const char*>(&b[data]), size);
            size_t p = 0;
            while (p < records.size()) {
                const size_t space = records.find(' ', p);
                const size_t length = size_t(atoi(records.c_str() + p));
                if (space == std::string::npos || length == 0 || p + length > records.size())
                    break;
                const std::string record = records.substr(space + 1, p + length - space - 2);
                if (record.compare(0, 5, "path=") == 0)
                    paxPath = record.substr(5);
                p += length;
            }
        } else if (type == '0' || type == 0) {
            std::string name = Field(h, 100);
            const std::string prefix = Field(h + 345, 155);
            if (!prefix.empty())
                name = prefix + "/" + name;
            if (!paxPath.empty())
                name = paxPath;
            paxPath.clear();
            archive.members.push_back(Member{Utf8(name), data, size});
        } else {
            paxPath.clear();
        }
        at = data + (size + 511) / 512 * 512;
    }
    return true;
}

bool Has(const std::wstring& name, const wchar_t* what)
{
    return name.find(what) != std::wstring::npos;
}

} // namespace

extern "C" {

HANDLE PASCAL RAROpenArchiveEx(RAROpenArchiveDataEx* data)
{
    if (!data || !data->ArcNameW)
        return nullptr;
    HANDLE file = CreateFileW(data->ArcNameW, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        data->OpenResult = ERAR_EOPEN;
        return nullptr;
    }
    Archive* archive = new Archive;
    LARGE_INTEGER size;
    DWORD got = 0;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < (1ll << 30);
    if (ok) {
        archive->bytes.resize(size_t(size.QuadPart));
        ok = archive->bytes.empty() ||
             (ReadFile(file, archive->bytes.data(), DWORD(archive->bytes.size()), &got, nullptr) && got == size.QuadPart);
    }
    CloseHandle(file);
    ok = ok && Parse(*archive);
    for (const Member& m : archive->members)
        ok = ok && m.name != L"FAIL_OPEN";
    if (!ok) {
        delete archive;
        data->OpenResult = ERAR_BAD_ARCHIVE;
        return nullptr;
    }
    data->OpenResult = ERAR_SUCCESS;
    return archive;
}

int PASCAL RARCloseArchive(HANDLE handle)
{
    delete static_cast<Archive*>(handle);
    return ERAR_SUCCESS;
}

int PASCAL RARReadHeaderEx(HANDLE handle, RARHeaderDataEx* header)
{
    Archive* archive = static_cast<Archive*>(handle);
    if (archive->header)
        ++archive->next; // the caller did not process the last one: skip it
    if (archive->next >= archive->members.size())
        return ERAR_END_ARCHIVE;
    const Member& m = archive->members[archive->next];
    memset(header->FileName, 0, sizeof(header->FileName));
    memset(header->FileNameW, 0, sizeof(header->FileNameW));
    wcsncpy(header->FileNameW, m.name.c_str(), 1023);
    WideCharToMultiByte(CP_ACP, 0, m.name.c_str(), -1, header->FileName, 1023, nullptr, nullptr);
    ULONGLONG announced = m.size;
    if (Has(m.name, L"oversize"))
        announced = m.size > 100 ? m.size - 100 : 0;
    else if (Has(m.name, L"huge"))
        announced = 300ull << 20;
    header->UnpSize = unsigned(announced & 0xFFFFFFFF);
    header->UnpSizeHigh = unsigned(announced >> 32);
    header->PackSize = unsigned(m.size);
    header->PackSizeHigh = 0;
    archive->header = true;
    return ERAR_SUCCESS;
}

int PASCAL RARProcessFile(HANDLE handle, int operation, char*, char*)
{
    Archive* archive = static_cast<Archive*>(handle);
    if (!archive->header)
        return ERAR_BAD_DATA;
    archive->header = false;
    const Member& m = archive->members[archive->next++];
    if (operation == 0)
        return ERAR_SUCCESS;
    if (Has(m.name, L"fail-entry"))
        return ERAR_BAD_DATA;
    // Chunks of an odd size, as a decompressor's window hands them out.
    for (size_t done = 0; done < m.size;) {
        const size_t chunk = m.size - done < 1000 ? m.size - done : 1000;
        if (archive->callback && archive->callback(&archive->bytes[m.offset + done], int(chunk)) == -1)
            return 22; // cancelled by the caller
        done += chunk;
    }
    return ERAR_SUCCESS;
}

void PASCAL RARSetProcessDataProc(HANDLE handle, RarProcessDataProc callback)
{
    static_cast<Archive*>(handle)->callback = callback;
}

void PASCAL RARSetChangeVolProc(HANDLE, void*) {}

void PASCAL RARSetPassword(HANDLE, char*) {}

} // extern "C"
