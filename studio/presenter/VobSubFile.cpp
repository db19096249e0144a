/*
 * Loads a VobSub subtitle set into memory and serves it through the subtitle provider and stream
 * interfaces. Open reads the index text first, then the disc info file for the palette when the
 * index is older than version 6, then the sector data from a .sub file or, failing that, a .rar
 * archive. It then walks every entry's packet once to fix stop times and forced flags, and picks a
 * stream. Entries of the current stream are addressed by POSITION values 1 to count, with 0
 * meaning none. GetPacket gathers an entry's bytes from its sectors, GetFrame decodes them into
 * the cached m_img, and Render scales that picture into a 32-bit target; these calls take m_lock,
 * while RAR extraction is serialised process-wide.
 */
#include "VobSubFile.h"

#include "SubtitleLoader.h"

#include <ZUnrarApi.h>

#include <algorithm>

#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Larger .sub data (or archive entries) are refused rather than read into memory.
constexpr size_t kMaxSubData = 256u << 20;
// Index files of real discs stay far below this.
constexpr LONGLONG kMaxIdxFile = 64ll << 20;
// SetData grows the buffer in whole multiples of this step: a 1.5 MiB request gets a 2 MiB
// capacity, and later requests up to 2 MiB reuse it without reallocating.
constexpr size_t kMemFileStep = 1u << 20;
// Sector size: .sub data is checked, indexed and read in blocks of this size, and GetPacket groups
// a stream's sectors by their file position modulo this value.
constexpr int kSector = 2048;

// A two-character code packed first character in the high byte, with the name shown for it;
// FindLangName searches a table of these.
struct LangEntry {
    WORD code;
    LPCWSTR name;
};

// The first two entries stand outside the order: a bisection never finds "aa" or "cc".
const LangEntry kLangs[] = {
    {0x2D2D, L"(Not detected)"},
    {0x6363, L"Closed Caption"},
    {0x6161, L"Afar"}, // aa
    {0x6162, L"Abkhazian"}, // ab
    {0x6166, L"Afrikaans"}, // af
    {0x616D, L"Amharic"}, // am
    {0x6172, L"Arabic"}, // ar
    {0x6173, L"Assamese"}, // as
    {0x6179, L"Aymara"}, // ay
    {0x617A, L"Azerbaijani"}, // az
    {0x6261, L"Bashkir"}, // ba
    {0x6265, L"Byelorussian"}, // be
    {0x6267, L"Bulgarian"}, // bg
    {0x6268, L"Bihari"}, // bh
    {0x6269, L"Bislama"}, // bi
    {0x626E, L"Bengali; Bangla"}, // bn
    {0x626F, L"Tibetan"}, // bo
    {0x6272, L"Breton"}, // br
    {0x6361, L"Catalan"}, // ca
    {0x636F, L"Corsican"}, // co
    {0x6373, L"Czech"}, // cs
    {0x6379, L"Welsh"}, // cy
    {0x6461, L"Dansk"}, // da
    {0x6465, L"Deutsch"}, // de
    {0x647A, L"Bhutani"}, // dz
    {0x656C, L"Greek"}, // el
    {0x656E, L"English"}, // en
    {0x656F, L"Esperanto"}, // eo
    {0x6573, L"Espanol"}, // es
    {0x6574, L"Estonian"}, // et
    {0x6575, L"Basque"}, // eu
    {0x6661, L"Persian"}, // fa
    {0x6669, L"Finnish"}, // fi
    {0x666A, L"Fiji"}, // fj
    {0x666F, L"Faroese"}, // fo
    {0x6672, L"Francais"}, // fr
    {0x6679, L"Frisian"}, // fy
    {0x6761, L"Irish"}, // ga
    {0x6764, L"Scots Gaelic"}, // gd
    {0x676C, L"Galician"}, // gl
    {0x676E, L"Guarani"}, // gn
    {0x6775, L"Gujarati"}, // gu
    {0x6861, L"Hausa"}, // ha
    {0x6865, L"Hebrew"}, // he
    {0x6869, L"Hindi"}, // hi
    {0x6872, L"Hrvatski"}, // hr
    {0x6875, L"Hungarian"}, // hu
    {0x6879, L"Armenian"}, // hy
    {0x6961, L"Interlingua"}, // ia
    {0x6964, L"Indonesian"}, // id
    {0x6965, L"Interlingue"}, // ie
    {0x696B, L"Inupiak"}, // ik
    {0x696E, L"Indonesian"}, // in
    {0x6973, L"Islenska"}, // is
    {0x6974, L"Italiano"}, // it
    {0x6975, L"Inuktitut"}, // iu
    {0x6977, L"Hebrew"}, // iw
    {0x6A61, L"Japanese"}, // ja
    {0x6A69, L"Yiddish"}, // ji
    {0x6A77, L"Javanese"}, // jw
    {0x6B61, L"Georgian"}, // ka
    {0x6B6B, L"Kazakh"}, // kk
    {0x6B6C, L"Greenlandic"}, // kl
    {0x6B6D, L"Cambodian"}, // km
    {0x6B6E, L"Kannada"}, // kn
    {0x6B6F, L"Korean"}, // ko
    {0x6B73, L"Kashmiri"}, // ks
    {0x6B75, L"Kurdish"}, // ku
    {0x6B79, L"Kirghiz"}, // ky
    {0x6C61, L"Latin"}, // la
    {0x6C6E, L"Lingala"}, // ln
    {0x6C6F, L"Laothian"}, // lo
    {0x6C74, L"Lithuanian"}, // lt
    {0x6C76, L"Latvian, Lettish"}, // lv
    {0x6D67, L"Malagasy"}, // mg
    {0x6D69, L"Maori"}, // mi
    {0x6D6B, L"Macedonian"}, // mk
    {0x6D6C, L"Malayalam"}, // ml
    {0x6D6E, L"Mongolian"}, // mn
    {0x6D6F, L"Moldavian"}, // mo
    {0x6D72, L"Marathi"}, // mr
    {0x6D73, L"Malay"}, // ms
    {0x6D74, L"Maltese"}, // mt
    {0x6D79, L"Burmese"}, // my
    {0x6E61, L"Nauru"}, // na
    {0x6E65, L"Nepali"}, // ne
    {0x6E6C, L"Nederlands"}, // nl
    {0x6E6F, L"Norsk"}, // no
    {0x6F63, L"Occitan"}, // oc
    {0x6F6D, L"(Afan) Oromo"}, // om
    {0x6F72, L"Oriya"}, // or
    {0x7061, L"Punjabi"}, // pa
    {0x706C, L"Polish"}, // pl
    {0x7073, L"Pashto, Pushto"}, // ps
    {0x7074, L"Portugues"}, // pt
    {0x7175, L"Quechua"}, // qu
    {0x726D, L"Rhaeto-Romance"}, // rm
    {0x726E, L"Kirundi"}, // rn
    {0x726F, L"Romanian"}, // ro
    {0x7275, L"Russian"}, // ru
    {0x7277, L"Kinyarwanda"}, // rw
    {0x7361, L"Sanskrit"}, // sa
    {0x7364, L"Sindhi"}, // sd
    {0x7367, L"Sangho"}, // sg
    {0x7368, L"Serbo-Croatian"}, // sh
    {0x7369, L"Sinhalese"}, // si
    {0x736B, L"Slovak"}, // sk
    {0x736C, L"Slovenian"}, // sl
    {0x736D, L"Samoan"}, // sm
    {0x736E, L"Shona"}, // sn
    {0x736F, L"Somali"}, // so
    {0x7371, L"Albanian"}, // sq
    {0x7372, L"Serbian"}, // sr
    {0x7373, L"Siswati"}, // ss
    {0x7374, L"Sesotho"}, // st
    {0x7375, L"Sundanese"}, // su
    {0x7376, L"Svenska"}, // sv
    {0x7377, L"Swahili"}, // sw
    {0x7461, L"Tamil"}, // ta
    {0x7465, L"Telugu"}, // te
    {0x7467, L"Tajik"}, // tg
    {0x7468, L"Thai"}, // th
    {0x7469, L"Tigrinya"}, // ti
    {0x746B, L"Turkmen"}, // tk
    {0x746C, L"Tagalog"}, // tl
    {0x746E, L"Setswana"}, // tn
    {0x746F, L"Tonga"}, // to
    {0x7472, L"Turkish"}, // tr
    {0x7473, L"Tsonga"}, // ts
    {0x7474, L"Tatar"}, // tt
    {0x7477, L"Twi"}, // tw
    {0x7567, L"Uighur"}, // ug
    {0x756B, L"Ukrainian"}, // uk
    {0x7572, L"Urdu"}, // ur
    {0x757A, L"Uzbek"}, // uz
    {0x7669, L"Vietnamese"}, // vi
    {0x766F, L"Volapuk"}, // vo
    {0x776F, L"Wolof"}, // wo
    {0x7868, L"Xhosa"}, // xh
    {0x7969, L"Yiddish"}, // yi
    {0x796F, L"Yoruba"}, // yo
    {0x7A61, L"Zhuang"}, // za
    {0x7A68, L"Chinese"}, // zh
};

// Leaves an empty string for an all-space input; it also strips the '\r' that ReadIdx leaves at
// the end of each line when it splits on '\n' alone.
std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// Lowers each byte with tolower; ReadIdx compares keys and searches values in this form.
std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

bool Contains(const std::string& s, const char* what)
{
    return s.find(what) != std::string::npos;
}

// "on"/"1" → 1, "off"/"0" → 0 anywhere in the value, -1 for neither.
int ReadOnOff(const std::string& lowered)
{
    // "on" and "1" are looked for first, so a value holding both kinds, such as "1 0", reads as 1.
    if (Contains(lowered, "on") || Contains(lowered, "1"))
        return 1;
    if (Contains(lowered, "off") || Contains(lowered, "0"))
        return 0;
    return -1;
}

// h:m:s:ms (any separator characters) with an optional sign before it.
bool ReadSignedTime(const std::string& value, LONGLONG& ms)
{
    // Any run of leading signs is skipped and the time is negative if any of them is '-';
    // "-00:00:01:500" gives -1500.
    const char* p = value.c_str();
    bool negative = false;
    while (*p == '+' || *p == '-') {
        if (*p == '-')
            negative = true;
        ++p;
    }
    int h, m, s, milli;
    char c;
    // Each %c takes exactly one separator character: "00:01:02:003" gives ((0*60+1)*60+2)*1000+3 =
    // 62003; fewer than seven fields fail.
    if (sscanf(p, "%d%c%d%c%d%c%d", &h, &c, &m, &c, &s, &c, &milli) != 7)
        return false;
    ms = ((LONGLONG(h) * 60 + m) * 60 + s) * 1000 + milli;
    if (negative)
        ms = -ms;
    return true;
}

// Reads the file with one ReadFile call after checking its size against `limit`; the callers'
// limits keep that size within a DWORD. An empty file succeeds with an empty vector, and the
// handle is closed on every path after a successful open.
bool ReadWholeFile(const std::wstring& path, std::vector<BYTE>& out, LONGLONG limit)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart <= limit;
    if (ok) {
        out.assign(size_t(size.QuadPart), 0);
        DWORD got = 0;
        ok = out.empty() || (::ReadFile(file, out.data(), DWORD(out.size()), &got, nullptr) && got == out.size());
    }
    CloseHandle(file);
    return ok;
}

// Big-endian: bytes 00 00 01 02 give 258.
DWORD ReadBE32(const BYTE* p)
{
    return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | p[3];
}

// Clamps to 0..255 and then truncates: 254.9 gives 254, -3.2 gives 0.
int ClampByte(double v)
{
    return v < 0 ? 0 : v > 255 ? 255 : int(v);
}

// The data callback has no context argument: one archive at a time in the process.
struct RarExtraction {
    BYTE* buffer = nullptr;
    size_t size = 0;
    size_t filled = 0;
    bool overflow = false;
};
// Non-null only during the one extraction call in ReadRar, which holds RarLock for the duration;
// RarData refuses data at any other time.
RarExtraction* g_rarExtraction = nullptr;

// The critical section is created once, on the first call, through the static initialiser, and is
// never deleted.
CRITICAL_SECTION* RarLock()
{
    static CRITICAL_SECTION lock;
    static const bool initialised = (InitializeCriticalSection(&lock), true);
    (void)initialised;
    return &lock;
}

// Returns 1 to go on and -1 to end the extraction. With a 10-byte buffer already holding 8 bytes,
// a 4-byte chunk sets overflow and ends it.
int CALLBACK RarData(unsigned char* data, int size)
{
    RarExtraction* x = g_rarExtraction;
    if (!x || size < 0)
        return -1;
    // Written as the room left rather than filled + size, so the comparison itself cannot wrap.
    if (size_t(size) > x->size - x->filled) {
        x->overflow = true;
        return -1;
    }
    memcpy(x->buffer + x->filled, data, size_t(size));
    x->filled += size_t(size);
    return 1;
}

// Only the program's folder and the system folder: a library planted in the current folder or on
// the search path would run inside the studio.
HMODULE LoadUnrar()
{
    // Sixteen spare characters leave room for the library name after the folder; n < MAX_PATH
    // rejects a truncated module path.
    WCHAR path[MAX_PATH + 16];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        WCHAR* slash = wcsrchr(path, L'\\');
        if (slash) {
            wcscpy(slash + 1, L"unrar.dll");
            // Loaded from here only when the file exists; otherwise the system folder is tried.
            // LOAD_WITH_ALTERED_SEARCH_PATH makes the library's own dependencies resolve from its
            // folder first.
            if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
                return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        }
    }
    n = GetSystemDirectoryW(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return nullptr;
    wcscat(path, L"\\unrar.dll");
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return nullptr;
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Converts GetProcAddress's result through a plain function-pointer type; the result is null when
// the export is missing.
template <typename T>
T Export(HMODULE module, const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Case-insensitive; the length scan stops at 1024 characters, matching the terminator that ReadRar
// writes into the header's name.
bool EndsWithSub(const wchar_t* name)
{
    const size_t n = wcsnlen(name, 1024);
    return n >= 4 && _wcsnicmp(name + n - 4, L".sub", 4) == 0;
}

} // namespace

// Binary search over the whole table; a code it does not find gives the first entry's name.
LPCWSTR FindLangName(WORD code)
{
    int lo = 0, hi = int(sizeof(kLangs) / sizeof(kLangs[0])) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (code == kLangs[mid].code)
            return kLangs[mid].name;
        if (code < kLangs[mid].code)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return kLangs[0].name;
}

// Defaults used before an index is read and after Close: a 720x480 frame, 100% scale and alpha, no
// alignment, zero offset and all-zero palettes.
void CVobSubSettings::InitSettings()
{
    m_size.cx = 720;
    m_size.cy = 480;
    m_org.x = m_org.y = 0;
    m_x = m_y = 0;
    m_scaleX = m_scaleY = 100;
    m_alpha = 100;
    m_smooth = 0;
    m_fadeIn = m_fadeOut = 50;
    m_align = false;
    m_alignHor = m_alignVer = 0;
    m_timeOffset = 0;
    m_onlyShowForcedSubs = false;
    m_customPal = false;
    m_trIdx = 0;
    memset(m_orgPal, 0, sizeof(m_orgPal));
    memset(m_cusPal, 0, sizeof(m_cusPal));
}

CVobSubFile::CVobSubFile() : ISubPicProviderImpl(L"CVobSubFile") {}

// Close empties the state under the lock; the data buffer itself is released only here, since
// Close keeps its capacity for the next Open.
CVobSubFile::~CVobSubFile()
{
    Close();
    free(m_data);
}

// Adds ISubStream to the interfaces of the base provider; every other request goes to the base.
STDMETHODIMP CVobSubFile::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_ISubStream)
        return GetInterface(static_cast<ISubStream*>(this), ppv);
    return ISubPicProviderImpl::NonDelegatingQueryInterface(riid, ppv);
}

// Keeps the data buffer and its capacity (only the size drops to 0), and leaves m_delay and
// m_basePath as they were.
void CVobSubFile::Close()
{
    CAutoLock lock(&m_lock);
    InitSettings();
    m_dataSize = 0;
    m_sectorIndex.clear();
    m_sectorsRead = 0;
    for (SubLang& lang : m_langs)
        lang = SubLang();
    m_iLang = -1;
    m_img.Invalidate();
}

// Any cached sector index refers to the old bytes, so it is dropped first. A null `data`
// zero-fills the new size so that ReadSub can copy into it. On allocation failure the old buffer
// and size stay.
bool CVobSubFile::SetData(const BYTE* data, size_t size)
{
    m_sectorIndex.clear();
    m_sectorsRead = 0;
    if (size > m_dataCapacity) {
        const size_t capacity = (size + kMemFileStep - 1) / kMemFileStep * kMemFileStep;
        BYTE* grown = static_cast<BYTE*>(realloc(m_data, capacity));
        if (!grown)
            return false;
        m_data = grown;
        m_dataCapacity = capacity;
    }
    if (data)
        memcpy(m_data, data, size);
    else
        memset(m_data, 0, size);
    m_dataSize = size;
    return true;
}

bool CVobSubFile::Open(LPCWSTR path)
{
    if (!path)
        return false;
    // A trailing extension from the known set is cut, so "movie.IDX" and "movie" both give the
    // base "movie"; the dot must lie in the file name, after the last separator, and not at index
    // 0.
    std::wstring base = path;
    const size_t dot = base.rfind(L'.');
    const size_t sep = base.find_last_of(L"\\/");
    if (dot != std::wstring::npos && dot > 0 && (sep == std::wstring::npos || dot > sep)) {
        std::wstring ext = base.substr(dot);
        for (wchar_t& c : ext)
            c = towlower(c);
        if (ext == L".ifo" || ext == L".idx" || ext == L".sub" || ext == L".sst" || ext == L".son" || ext == L".rar")
            base.resize(dot);
    }

    // Loading runs under the lock, so provider calls made meanwhile wait for a complete state.
    CAutoLock lock(&m_lock);
    Close();
    int version = 0;
    // Short-circuit order: the index must load; an index below version 6 also needs the .ifo,
    // whose palette then replaces the index's; the .rar is tried only when the .sub fails.
    bool ok = ReadIdx(base + L".idx", version) && (version >= 6 || ReadIfo(base + L".ifo")) &&
              (ReadSub(base + L".sub") || ReadRar(base + L".rar"));
    if (!ok) {
        Close();
        return false;
    }
    // Set only after a successful load.
    m_basePath = base;

    // Each entry's stop comes from its own packet. With starts 1000 and 4000 the gap is 3000: a
    // packet delay of 2000 gives stop 3000, while 5000 is cut to the gap, giving stop 4000. The
    // last entry starts from a 3000 ms delay. An unreadable packet leaves stop equal to start, a
    // zero-length entry FindAt never matches.
    std::vector<BYTE> packet;
    for (int lang = 0; lang < kStreams; ++lang) {
        std::vector<SubPos>& sp = m_langs[lang].subpos;
        const size_t n = sp.size();
        for (size_t i = 0; i < n; ++i) {
            sp[i].stop = sp[i].start;
            sp[i].forced = false;
            int controlOffset = 0;
            if (GetPacket(int(i), lang, packet, controlOffset)) {
                const bool last = i + 1 == n;
                const LONGLONG gap = last ? 0 : sp[i + 1].start - sp[i].start;
                m_img.delay = last ? 3000 : gap;
                m_img.fForced = false;
                m_img.GetPacketInfo(packet.data(), int(packet.size()), controlOffset);
                if (!last && m_img.delay > gap)
                    m_img.delay = gap;
                sp[i].stop = sp[i].start + m_img.delay;
                sp[i].forced = m_img.fForced;
            }
            // Keeps each entry ending no later than the next one starts, even when the next one's
            // packet could not be read.
            if (i > 0 && sp[i - 1].stop > sp[i].start)
                sp[i - 1].stop = sp[i].start;
        }
    }
    // m_img served only to read packet information here; invalidating it makes GetFrame decode
    // afresh.
    m_img.Invalidate();

    // Without a usable langidx nobody would ever pick a stream: the pipeline never calls SetStream.
    if (m_iLang < 0 || m_iLang >= kStreams || m_langs[m_iLang].subpos.empty()) {
        // Falls back to the first stream that has entries, or -1 when none has any.
        m_iLang = -1;
        for (int lang = 0; lang < kStreams; ++lang) {
            if (!m_langs[lang].subpos.empty()) {
                m_iLang = lang;
                break;
            }
        }
    }
    return true;
}

// Any unknown key or malformed value fails the whole index. `current` is the stream set by the
// latest "id" line, and `accumulated` sums that stream's "delay" lines.
bool CVobSubFile::ReadIdx(const std::wstring& path, int& version)
{
    std::vector<BYTE> bytes;
    if (!ReadWholeFile(path, bytes, kMaxIdxFile))
        return false;
    std::vector<std::string> lines;
    size_t begin = 0;
    // The loop runs one past the end, so the last line is kept even without a final newline.
    for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\n') {
            lines.push_back(Trim(std::string(reinterpret_cast<const char*>(bytes.data()) + begin, i - begin)));
            begin = i + 1;
        }
    }
    if (lines.empty())
        return false;
    // The tag may sit anywhere in the first line, and the number after its 20 characters is the
    // version: "# VobSub index file, v7 (...)" gives 7; above 7 is refused.
    const size_t tag = lines[0].find("VobSub index file, v");
    if (tag == std::string::npos || sscanf(lines[0].c_str() + tag + 20, "%d", &version) != 1 || version > 7)
        return false;

    int current = -1;
    LONGLONG accumulated = 0;
    for (size_t li = 1; li < lines.size(); ++li) {
        const std::string& line = lines[li];
        // Blank lines, '#' comments, lines without a colon, and lines starting with one are
        // skipped.
        if (line.empty() || line[0] == '#')
            continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        const std::string key = Lower(Trim(line.substr(0, colon)));
        const std::string value = Trim(line.substr(colon + 1));
        const std::string lowered = Lower(value);
        const char* v = value.c_str();

        if (key == "size") {
            int w, h;
            if (sscanf(v, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0)
                return false;
            m_size.cx = w;
            m_size.cy = h;
        } else if (key == "org") {
            int x, y;
            if (sscanf(v, "%d,%d", &x, &y) != 2)
                return false;
            m_org.x = m_x = x;
            m_org.y = m_y = y;
        } else if (key == "scale") {
            int sx, sy;
            if (version > 4) {
                if (sscanf(v, "%d%%,%d%%", &sx, &sy) != 2)
                    return false;
            } else {
                if (sscanf(v, "%d%%", &sx) != 1)
                    return false;
                sy = sx;
            }
            if (sx <= 0 || sy <= 0)
                return false;
            m_scaleX = sx;
            m_scaleY = sy;
        } else if (key == "alpha") {
            if (sscanf(v, "%d", &m_alpha) != 1)
                return false;
        } else if (key == "smooth") {
            // Tested in the order 2, 1, 0: "OLD" gives 2.
            if (Contains(lowered, "old") || Contains(lowered, "2"))
                m_smooth = 2;
            else if (Contains(lowered, "on") || Contains(lowered, "1"))
                m_smooth = 1;
            else if (Contains(lowered, "off") || Contains(lowered, "0"))
                m_smooth = 0;
            else
                return false;
        } else if (key == "fadein/out") {
            if (sscanf(v, "%d,%d", &m_fadeIn, &m_fadeOut) != 2)
                return false;
        } else if (key == "align") {
            // Words are split on single spaces, with empty ones dropped. "ON at RIGHT bottom"
            // gives alignment on, horizontal 2, vertical 2; the "at" is optional, and any words
            // after the vertical one are ignored.
            std::vector<std::string> words;
            size_t p = 0;
            while (p < lowered.size()) {
                const size_t e = lowered.find(' ', p);
                const std::string word = lowered.substr(p, e == std::string::npos ? std::string::npos : e - p);
                if (!word.empty())
                    words.push_back(word);
                if (e == std::string::npos)
                    break;
                p = e + 1;
            }
            if (words.empty())
                return false;
            if (words[0] == "on" || words[0] == "1")
                m_align = true;
            else if (words[0] == "off" || words[0] == "0")
                m_align = false;
            else
                return false;
            size_t w = 1;
            if (w < words.size() && words[w] == "at")
                ++w;
            if (w < words.size()) {
                if (words[w] == "left")
                    m_alignHor = 0;
                else if (words[w] == "center")
                    m_alignHor = 1;
                else if (words[w] == "right")
                    m_alignHor = 2;
                else
                    return false;
                ++w;
            }
            if (w < words.size()) {
                if (words[w] == "top")
                    m_alignVer = 0;
                else if (words[w] == "center")
                    m_alignVer = 1;
                else if (words[w] == "bottom")
                    m_alignVer = 2;
                else
                    return false;
            }
        } else if (key == "time offset") {
            // Either a full h:m:s:ms time or a plain signed number of milliseconds: "-250" fails
            // the first form and gives -250 from the second. The result is kept as an int.
            LONGLONG ms;
            if (!ReadSignedTime(value, ms)) {
                const char* p = v;
                bool negative = false;
                while (*p == '+' || *p == '-') {
                    negative = negative || *p == '-';
                    ++p;
                }
                int n;
                if (sscanf(p, "%d", &n) != 1)
                    return false;
                ms = negative ? -LONGLONG(n) : n;
            }
            m_timeOffset = int(ms);
        } else if (key == "forced subs") {
            const int on = ReadOnOff(lowered);
            if (on < 0)
                return false;
            m_onlyShowForcedSubs = on == 1;
        } else if (key == "langidx") {
            if (sscanf(v, "%d", &m_iLang) != 1)
                return false;
        } else if (key == "palette") {
            // Sixteen hex colours; the top byte of each is dropped.
            unsigned int c[16];
            if (sscanf(v, "%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x", &c[0], &c[1], &c[2], &c[3], &c[4], &c[5],
                       &c[6], &c[7], &c[8], &c[9], &c[10], &c[11], &c[12], &c[13], &c[14], &c[15]) != 16)
                return false;
            for (int k = 0; k < 16; ++k)
                m_orgPal[k] = c[k] & 0x00FFFFFF;
        } else if (key == "custom colors") {
            // The on/off word must open the value, while "tridx:" and "colors:" may appear
            // anywhere after it, in either order.
            bool on;
            if (lowered.compare(0, 2, "on") == 0 || lowered.compare(0, 1, "1") == 0)
                on = true;
            else if (lowered.compare(0, 3, "off") == 0 || lowered.compare(0, 1, "0") == 0)
                on = false;
            else
                return false;
            const size_t tr = lowered.find("tridx:");
            const size_t co = lowered.find("colors:");
            unsigned int tridx, c[4];
            if (tr == std::string::npos || co == std::string::npos || sscanf(v + tr + 6, "%x", &tridx) != 1 ||
                sscanf(v + co + 7, "%x,%x,%x,%x", &c[0], &c[1], &c[2], &c[3]) != 4)
                return false;
            m_customPal = on;
            // Written as four binary digits read in hex: the first is colour 0's.
            m_trIdx = int(((tridx >> 12) & 1) | ((tridx >> 7) & 2) | ((tridx >> 2) & 4) | ((tridx << 3) & 8));
            // A colour whose bit is set in m_trIdx gets alpha 0, the others 0xFF. A written "1000"
            // reads as 0x1000, which gives m_trIdx 1, so colour 0 is transparent; "0001" gives 8,
            // so colour 3 is.
            for (int k = 0; k < 4; ++k)
                m_cusPal[k] = (m_trIdx & (1 << k) ? 0u : 0xFF000000u) | (c[k] & 0x00FFFFFF);
        } else if (key == "id") {
            // "en, index: 0" packs the two leading characters as the stream's code and selects
            // stream 0; the index must be in [0, kStreams). The stream's delay sum starts again at
            // zero.
            const size_t ix = lowered.find("index:");
            int index;
            if (value.size() < 2 || ix == std::string::npos || sscanf(v + ix + 6, "%d", &index) != 1 || index < 0 ||
                index >= kStreams)
                return false;
            const unsigned char a = static_cast<unsigned char>(value[0]), b = static_cast<unsigned char>(value[1]);
            if (isspace(a) || isspace(b) || a == ',' || b == ',')
                return false;
            current = index;
            SubLang& lang = m_langs[current];
            lang.id = WORD((a << 8) | b);
            lang.name = lang.alt = FindLangName(lang.id);
            accumulated = 0;
        } else if (key == "alt") {
            if (current < 0)
                return false;
            // Converted with the ANSI code page, including the terminator; a name longer than the
            // buffer fails the index.
            WCHAR wide[1024];
            const int n = MultiByteToWideChar(CP_ACP, 0, v, -1, wide, 1024);
            if (n <= 0)
                return false;
            m_langs[current].alt = wide;
        } else if (key == "delay") {
            // Adds to the running offset of the current stream; it applies to every timestamp that
            // follows.
            LONGLONG ms;
            if (current < 0 || !ReadSignedTime(value, ms))
                return false;
            accumulated += ms;
        } else if (key == "timestamp") {
            // "00:00:01:000, filepos: 000000800" gives a start of the running offset plus 1000 and
            // a file position of 0x800 = 2048; the hex number must parse and fit a signed 64-bit
            // value.
            LONGLONG ms;
            const size_t fp = lowered.find("filepos:");
            if (current < 0 || !ReadSignedTime(value, ms) || fp == std::string::npos)
                return false;
            const char* hex = v + fp + 8;
            while (*hex == ' ' || *hex == '\t')
                ++hex;
            char* end = nullptr;
            const unsigned long long filepos = strtoull(hex, &end, 16);
            if (end == hex || filepos > LLONG_MAX)
                return false;
            std::vector<SubPos>& sp = m_langs[current].subpos;
            SubPos entry;
            entry.start = accumulated + ms;
            // Timestamps of a disc's later cells restart; a negative delay keeps them in order.
            if (accumulated < 0 && !sp.empty() && entry.start < sp.back().start) {
                // With a last start of 5000, an offset of -2000 and a time of 6000, the start
                // would be 4000: the offset becomes -1000 and the start 5000.
                accumulated += sp.back().start - entry.start;
                entry.start = sp.back().start;
            }
            entry.filepos = LONGLONG(filepos);
            sp.push_back(entry);
        } else {
            // Any key not handled above fails the index.
            return false;
        }
    }
    return true;
}

bool CVobSubFile::ReadIfo(const std::wstring& path)
{
    std::vector<BYTE> ifo;
    if (!ReadWholeFile(path, ifo, kMaxSubData))
        return false;
    // Offsets that lead outside the file fail as a missing file does: the palette would be
    // whatever the buffer held.
    if (ifo.size() < 0xCC + 4)
        return false;
    // A big-endian sector number read at a fixed offset; the product is taken in 64 bits, so a
    // large sector number cannot wrap.
    const ULONGLONG sector = ReadBE32(&ifo[0xCC]);
    const ULONGLONG table = sector * kSector;
    if (table + 16 > ifo.size())
        return false;
    // The palette sits at the table plus a big-endian offset stored in it plus a fixed distance;
    // each step is bounds-checked before the next read.
    const ULONGLONG palette = table + ReadBE32(&ifo[size_t(table + 12)]) + 0xA4;
    if (palette + 64 > ifo.size())
        return false;
    // Sixteen 4-byte entries whose last three bytes are read as Y, Cr and Cb and turned into RGB:
    // Y=235 with Cr=Cb=128 gives 255,255,255, and Y=16 gives black.
    for (int k = 0; k < 16; ++k) {
        const BYTE* e = &ifo[size_t(palette + 4 * k)];
        const int Y = e[1], Cr = e[2], Cb = e[3];
        const int y = (Y - 16) * 255 / 219;
        const int r = ClampByte(y + 1.4022 * (Cr - 128));
        const int g = ClampByte(y - 0.3456 * (Cb - 128) - 0.7145 * (Cr - 128));
        const int b = ClampByte(y + 1.771 * (Cb - 128));
        m_orgPal[k] = DWORD((r << 16) | (g << 8) | b);
    }
    return true;
}

// The buffer is sized to the whole file and zeroed, then filled block by block while each block
// opens with the four expected bytes. The first block that does not, a short read or the buffer's
// end stops the copy, leaving the rest zero; the result reflects only the open, size check and
// allocation.
bool CVobSubFile::ReadSub(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) && ULONGLONG(size.QuadPart) <= kMaxSubData && SetData(nullptr, size_t(size.QuadPart));
    if (ok) {
        BYTE block[kSector];
        size_t at = 0;
        for (;;) {
            DWORD got = 0;
            if (!::ReadFile(file, block, kSector, &got, nullptr) || got == 0)
                break;
            if (got < 4 || block[0] != 0 || block[1] != 0 || block[2] != 1 || block[3] != 0xBA)
                break;
            // Never copies past the buffer's end.
            const size_t n = got < m_dataSize - at ? got : m_dataSize - at;
            memcpy(m_data + at, block, n);
            at += n;
            if (got < DWORD(kSector) || at >= m_dataSize)
                break;
        }
    }
    CloseHandle(file);
    return ok;
}

// The library is loaded for this call alone and freed before returning. Two exports must also be
// present although they are not called. Only the first entry whose name ends in ".sub" is
// extracted; the loop ends after it whatever the result, and other entries are skipped.
bool CVobSubFile::ReadRar(const std::wstring& path)
{
    // The data callback works on process-wide state.
    CRITICAL_SECTION* rarLock = RarLock();
    EnterCriticalSection(rarLock);
    bool ok = false;
    HMODULE unrar = LoadUnrar();
    if (unrar) {
        auto open = Export<RarOpenArchiveEx>(unrar, "RAROpenArchiveEx");
        auto close = Export<RarCloseArchive>(unrar, "RARCloseArchive");
        auto readHeader = Export<RarReadHeaderEx>(unrar, "RARReadHeaderEx");
        auto process = Export<RarProcessFile>(unrar, "RARProcessFile");
        auto setData = Export<RarSetProcessDataProc>(unrar, "RARSetProcessDataProc");
        const bool complete = open && close && readHeader && process && setData &&
                              GetProcAddress(unrar, "RARSetChangeVolProc") && GetProcAddress(unrar, "RARSetPassword");
        if (complete) {
            // The narrow name is built from the wide one, and a failed conversion leaves it empty;
            // the wide copy gives the open call a writable string.
            char narrow[1024] = "";
            if (wcstombs(narrow, path.c_str(), sizeof(narrow) - 1) == size_t(-1))
                narrow[0] = 0;
            narrow[sizeof(narrow) - 1] = 0;
            std::wstring wide = path;
            RAROpenArchiveDataEx archive;
            memset(&archive, 0, sizeof(archive));
            archive.ArcName = narrow;
            archive.ArcNameW = &wide[0];
            archive.OpenMode = RAR_OM_EXTRACT;
            HANDLE handle = open(&archive);
            if (handle) {
                setData(handle, RarData);
                // The header is allocated zeroed; a failed allocation leaves ok false, so the loop
                // never runs.
                RARHeaderDataEx* header = static_cast<RARHeaderDataEx*>(calloc(1, sizeof(RARHeaderDataEx)));
                ok = header != nullptr;
                while (ok && readHeader(handle, header) == 0) {
                    header->FileNameW[1023] = 0;
                    if (!EndsWithSub(header->FileNameW)) {
                        process(handle, RAR_SKIP, nullptr, nullptr);
                        continue;
                    }
                    // The announced size is built from its two 32-bit halves. An entry over
                    // kMaxSubData is refused, and an empty one still gets one byte, so a null
                    // buffer always means failure.
                    const ULONGLONG size = (ULONGLONG(header->UnpSizeHigh) << 32) | header->UnpSize;
                    RarExtraction x;
                    x.size = size_t(size);
                    x.buffer = size <= kMaxSubData ? static_cast<BYTE*>(malloc(x.size ? x.size : 1)) : nullptr;
                    if (!x.buffer) {
                        ok = false;
                        break;
                    }
                    g_rarExtraction = &x;
                    // RAR_TEST sends the unpacked bytes to RarData rather than to a file on disk.
                    const int result = process(handle, RAR_TEST, nullptr, nullptr);
                    g_rarExtraction = nullptr;
                    // An entry that delivers more than it announced is not trusted either.
                    ok = result == 0 && !x.overflow && SetData(x.buffer, x.filled);
                    // SetData has copied the bytes, so the temporary buffer can go.
                    free(x.buffer);
                    break;
                }
                free(header);
                close(handle);
            }
        }
        FreeLibrary(unrar);
    }
    LeaveCriticalSection(rarLock);
    return ok;
}

// A stream number out of range, such as -1, falls back to the current stream; -1 when that is not
// valid either.
int CVobSubFile::ValidLang(int iLang) const
{
    if (iLang < 0 || iLang >= kStreams)
        iLang = m_iLang;
    return iLang >= 0 && iLang < kStreams ? iLang : -1;
}

namespace {

// The sector's payload, or null when it is not a private stream sector of that substream.
const BYTE* SectorPayload(const BYTE* s, BYTE substream, int& length)
{
    // Both start-code groups must sit at their fixed offsets. Byte 22 is the header length, the
    // substream byte follows the header, and the payload follows that: a header length of 5 puts
    // the substream at 28 and gives 2048 - 29 = 2019 payload bytes.
    if (s[0] != 0 || s[1] != 0 || s[2] != 1 || s[3] != 0xBA || s[14] != 0 || s[15] != 0 || s[16] != 1 ||
        s[17] != 0xBD)
        return nullptr;
    // A continuation sector carries no time stamp: its own header length places its substream.
    const int header = s[22];
    if (23 + header >= kSector || s[23 + header] != substream)
        return nullptr;
    length = kSector - 24 - header;
    return s + 24 + header;
}

}  // namespace

// Builds, once for each (phase, substream) pair, the list of sectors at phase, phase + 2048 and so
// on that carry that substream. The list is cached in m_sectorIndex until SetData clears it, and
// is sorted by offset because it is built in file order. m_sectorsRead counts every sector
// visited.
const std::vector<CVobSubFile::SSectorRun>& CVobSubFile::StreamSectors(size_t phase, BYTE substream)
{
    auto found = m_sectorIndex.find({phase, substream});
    if (found != m_sectorIndex.end())
        return found->second;
    std::vector<SSectorRun>& runs = m_sectorIndex[{phase, substream}];
    for (size_t at = phase; at + kSector <= m_dataSize; at += kSector) {
        ++m_sectorsRead;
        int length = 0;
        if (SectorPayload(m_data + at, substream, length) && length > 0)
            runs.push_back({at, length});
    }
    return runs;
}

// The entry's sector must pass the header-bit tests below and carry substream 0x20 + stream. Its
// first four payload bytes give the packet size and the control offset, both big-endian. A size of
// 3000 with 2019 bytes in this sector takes the other 981 bytes from the stream's next sectors.
bool CVobSubFile::GetPacket(int idx, int iLang, std::vector<BYTE>& packet, int& controlOffset)
{
    packet.clear();
    iLang = ValidLang(iLang);
    if (iLang < 0 || idx < 0 || size_t(idx) >= m_langs[iLang].subpos.size())
        return false;
    const LONGLONG filepos = m_langs[iLang].subpos[size_t(idx)].filepos;
    // The whole first sector must lie inside the data before any header byte is read.
    if (filepos < 0 || ULONGLONG(filepos) + kSector > m_dataSize)
        return false;

    const BYTE wanted = BYTE(0x20 + iLang);
    const BYTE* s = m_data + filepos;
    ++m_sectorsRead;
    if (!(s[21] & 0x80) || (s[23] & 0xF0) != 0x20)
        return false;
    if ((s[23 + s[22]] & 0xE0) != 0x20)
        return false;
    int length = 0;
    const BYTE* first = SectorPayload(s, wanted, length);
    if (!first || length < 4)
        return false;
    const int size = (first[0] << 8) | first[1];
    controlOffset = (first[2] << 8) | first[3];
    if (size == 0)
        return false;
    // A failed reservation returns false instead of throwing.
    try {
        packet.reserve(size_t(size));
    } catch (...) {
        return false;
    }
    packet.insert(packet.end(), first, first + (length < size ? length : size));
    if (int(packet.size()) < size) {
        // The rest comes from this stream's later sectors, found in its index: other streams'
        // sectors in between are not read again for every entry.
        const std::vector<SSectorRun>& runs = StreamSectors(size_t(filepos) % kSector, wanted);
        // The first sector of this stream after the entry's own; later pieces follow in file
        // order.
        auto next = std::upper_bound(runs.begin(), runs.end(), size_t(filepos),
                                     [](size_t at, const SSectorRun& run) { return at < run.at; });
        for (; int(packet.size()) < size && next != runs.end(); ++next) {
            ++m_sectorsRead;
            // The payload fills the end of the sector, so it starts at the sector's offset plus
            // 2048 minus its length.
            const BYTE* more = m_data + next->at + (kSector - next->length);
            const int take = size - int(packet.size()) < next->length ? size - int(packet.size()) : next->length;
            packet.insert(packet.end(), more, more + take);
        }
    }
    // Fails when the stream's sectors ran out before the packet was complete, or when the control
    // block's first four bytes would lie outside it.
    if (int(packet.size()) != size || controlOffset + 4 > size) {
        packet.clear();
        return false;
    }
    return true;
}

// Decodes the entry into m_img unless it already holds that stream and index, so repeated renders
// of one entry decode once. The result is 0 on failure, otherwise 1, or the forced flag when only
// forced subtitles are shown.
int CVobSubFile::GetFrame(int idx, int iLang)
{
    iLang = ValidLang(iLang);
    if (iLang < 0)
        return 0;
    const std::vector<SubPos>& sp = m_langs[iLang].subpos;
    if (idx < 0 || size_t(idx) >= sp.size())
        return 0;
    if (m_img.iLang != iLang || m_img.iIdx != idx) {
        std::vector<BYTE> packet;
        int controlOffset = 0;
        m_img.Invalidate();
        if (!GetPacket(idx, iLang, packet, controlOffset))
            return 0;
        const bool last = size_t(idx) + 1 == sp.size();
        const LONGLONG gap = last ? 0 : sp[size_t(idx) + 1].start - sp[size_t(idx)].start;
        m_img.start = sp[size_t(idx)].start;
        m_img.delay = last ? 3000 : gap;
        m_img.fForced = false;
        if (!m_img.Decode(packet.data(), int(packet.size()), controlOffset, m_customPal, m_trIdx, m_orgPal, m_cusPal,
                          true))
            return 0;
        if (!last && m_img.delay > gap)
            m_img.delay = gap;
        m_img.iLang = iLang;
        m_img.iIdx = idx;
    }
    return m_onlyShowForcedSubs ? int(m_img.fForced) : 1;
}

// Positions are entry index + 1. The head is 1 even when the stream is empty, and the other calls
// then answer it with E_INVALIDARG.
STDMETHODIMP_(POSITION) CVobSubFile::GetHeadPosition()
{
    return reinterpret_cast<POSITION>(INT_PTR(1));
}

// The entry count of the current stream, which is also the last position; 0 when no stream is set.
STDMETHODIMP_(POSITION) CVobSubFile::GetTailPosition()
{
    CAutoLock lock(&m_lock);
    const int lang = ValidLang(-1);
    return reinterpret_cast<POSITION>(INT_PTR(lang < 0 ? 0 : m_langs[lang].subpos.size()));
}

// Steps forward while before the last entry; the last one and invalid positions give 0.
STDMETHODIMP_(POSITION) CVobSubFile::GetNext(POSITION pos)
{
    CAutoLock lock(&m_lock);
    const int lang = ValidLang(-1);
    const INT_PTR p = reinterpret_cast<INT_PTR>(pos);
    const INT_PTR count = lang < 0 ? 0 : INT_PTR(m_langs[lang].subpos.size());
    return reinterpret_cast<POSITION>(p > 0 && p < count ? p + 1 : 0);
}

// Needs neither the lock nor the stream: position 1 and anything below give 0.
STDMETHODIMP_(POSITION) CVobSubFile::GetPrev(POSITION pos)
{
    const INT_PTR p = reinterpret_cast<INT_PTR>(pos);
    return reinterpret_cast<POSITION>(p > 1 ? p - 1 : 0);
}

// Takes a time in 100 ns units plus m_delay, saturating on overflow, and turns it into
// milliseconds: 15,000,000 with no delay gives 1500. It scans from the hint to the end, then from
// the start up to the hint; in each scan the first entry starting later than the time ends the
// search, since starts are ordered.
STDMETHODIMP_(POSITION) CVobSubFile::FindAt(POSITION hint, REFERENCE_TIME time)
{
    CAutoLock lock(&m_lock);
    const int lang = ValidLang(-1);
    if (lang < 0)
        return nullptr;
    REFERENCE_TIME sum;
    if (__builtin_add_overflow(time, m_delay, &sum))
        sum = m_delay > 0 ? LLONG_MAX : LLONG_MIN;
    const LONGLONG ms = sum / 10000;
    const std::vector<SubPos>& sp = m_langs[lang].subpos;
    const INT_PTR count = INT_PTR(sp.size());
    // A null hint gives -1, and any hint out of range restarts the scan at 0.
    INT_PTR from = reinterpret_cast<INT_PTR>(hint) - 1;
    if (from < 0 || from > count)
        from = 0;
    for (INT_PTR i = from; i < count; ++i) {
        if (sp[size_t(i)].start > ms)
            break;
        if (ms < sp[size_t(i)].stop)
            return reinterpret_cast<POSITION>(i + 1);
    }
    for (INT_PTR i = 0; i < from; ++i) {
        if (sp[size_t(i)].start > ms)
            break;
        if (ms < sp[size_t(i)].stop)
            return reinterpret_cast<POSITION>(i + 1);
    }
    return nullptr;
}

// Bitmap subtitles have no text: the output is set to null.
STDMETHODIMP CVobSubFile::GetText(POSITION, LPCWSTR* text)
{
    if (text)
        *text = nullptr;
    return E_NOTIMPL;
}

// Position 0 gives E_FAIL, and a position outside 1..count, or no current stream, gives
// E_INVALIDARG. The caller holds m_lock.
const CVobSubFile::SubPos* CVobSubFile::EntryAt(POSITION pos, HRESULT& hr)
{
    const INT_PTR p = reinterpret_cast<INT_PTR>(pos);
    const int lang = ValidLang(-1);
    hr = p == 0 ? E_FAIL : lang < 0 || p < 0 || size_t(p) > m_langs[lang].subpos.size() ? E_INVALIDARG : S_OK;
    return hr == S_OK ? &m_langs[lang].subpos[size_t(p - 1)] : nullptr;
}

STDMETHODIMP CVobSubFile::GetStart(POSITION pos, REFERENCE_TIME* start)
{
    if (!start)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    HRESULT hr;
    if (const SubPos* e = EntryAt(pos, hr))
        *start = SubTimeFromMs(e->start);
    return hr;
}

STDMETHODIMP CVobSubFile::GetDuration(POSITION pos, REFERENCE_TIME* duration)
{
    if (!duration)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    HRESULT hr;
    if (const SubPos* e = EntryAt(pos, hr))
        *duration = SubTimeFromMs(e->stop - e->start);
    return hr;
}

// Only FindAt adds this delay; GetStart and GetDuration report the index's own times.
STDMETHODIMP CVobSubFile::SetDelay(REFERENCE_TIME delay)
{
    CAutoLock lock(&m_lock);
    m_delay = delay;
    return S_OK;
}

STDMETHODIMP_(REFERENCE_TIME) CVobSubFile::GetDelay()
{
    CAutoLock lock(&m_lock);
    return m_delay;
}

// Position 0 is "no subtitle": S_FALSE with an empty rectangle. The target must be a 32-bit bitmap
// whose rows are filled bottom-up, and only the pixels inside `drawn` are written.
STDMETHODIMP CVobSubFile::Render(POSITION pos, BITMAP* target, RECT* drawn)
{
    CAutoLock lock(&m_lock);
    const INT_PTR p = reinterpret_cast<INT_PTR>(pos);
    if (p == 0) {
        if (drawn)
            SetRectEmpty(drawn);
        return S_FALSE;
    }
    const int lang = ValidLang(-1);
    if (lang < 0 || p < 0 || size_t(p) > m_langs[lang].subpos.size())
        return E_INVALIDARG;
    if (!target || !drawn || target->bmBitsPixel != 32 || !target->bmBits || target->bmWidth <= 0 ||
        target->bmHeight <= 0 || LONGLONG(target->bmWidthBytes) < 4LL * target->bmWidth)
        return E_FAIL;
    SetRectEmpty(drawn);
    if (!GetFrame(int(p - 1)))
        return E_FAIL;
    const int picW = m_img.Width(), picH = m_img.Height();
    // A picture over the whole frame is a decoding accident rather than a subtitle.
    if (!(picW < m_size.cx - 2 || picH < m_size.cy - 2))
        return E_FAIL;

    RECT r;
    // Without alignment the picture's own rectangle is scaled. With it, the picture is anchored at
    // the origin by the chosen edges: centred with w = 301 gives -150 to 151.
    const int w = MulDiv(picW, m_scaleX, 100), h = MulDiv(picH, m_scaleY, 100);
    if (!m_align) {
        r.left = MulDiv(m_img.rect.left, m_scaleX, 100);
        r.right = MulDiv(m_img.rect.right, m_scaleX, 100);
        r.top = MulDiv(m_img.rect.top, m_scaleY, 100);
        r.bottom = MulDiv(m_img.rect.bottom, m_scaleY, 100);
    } else {
        switch (m_alignHor) {
        case 0: r.left = 0; r.right = w; break;
        case 1: r.left = -(w / 2); r.right = w - w / 2; break;
        default: r.left = -w; r.right = 0; break;
        }
        switch (m_alignVer) {
        case 0: r.top = 0; r.bottom = h; break;
        case 1: r.top = -(h / 2); r.bottom = h - h / 2; break;
        default: r.top = -h; r.bottom = 0; break;
        }
    }
    // The position from the index is added in frame units, then the result is mapped to the
    // target: a 720-wide frame drawn on a 1440-wide target doubles every x.
    OffsetRect(&r, m_x, m_y);
    const int targetW = target->bmWidth, targetH = target->bmHeight;
    r.left = MulDiv(r.left, targetW, m_size.cx);
    r.right = MulDiv(r.right, targetW, m_size.cx);
    r.top = MulDiv(r.top, targetH, m_size.cy);
    r.bottom = MulDiv(r.bottom, targetH, m_size.cy);
    const int destW = r.right - r.left, destH = r.bottom - r.top;
    if (destW <= 0 || destH <= 0)
        return E_FAIL;

    // Clipped to the target; a rectangle wholly outside it fails.
    const int x0 = r.left > 0 ? r.left : 0, x1 = r.right < targetW ? r.right : targetW;
    const int y0 = r.top > 0 ? r.top : 0, y1 = r.bottom < targetH ? r.bottom : targetH;
    if (x0 >= x1 || y0 >= y1)
        return E_FAIL;

    // Source step per target pixel in 16.16 fixed point: a 200-pixel picture over 400 target
    // pixels gives 0x8000, half a source pixel.
    const LONGLONG stepX = (LONGLONG(picW) << 16) / destW, stepY = (LONGLONG(picH) << 16) / destH;
    const DWORD* pixels = m_img.lpPixels;
    // One bilinear sample: colour weighted by coverage, alpha as coverage.
    auto sample = [&](LONGLONG fx, LONGLONG fy, int& a, int& red, int& green, int& blue) {
        int ix = int(fx >> 16), iy = int(fy >> 16);
        // Bits 8 to 15 of the fixed-point position give the fraction 0..255 used as the weights
        // 256 - u and u.
        const int ux = int((fx >> 8) & 255), uy = int((fy >> 8) & 255);
        auto clampX = [&](int x) { return x < 0 ? 0 : x >= picW ? picW - 1 : x; };
        auto clampY = [&](int y) { return y < 0 ? 0 : y >= picH ? picH - 1 : y; };
        const int xs[2] = {clampX(ix), clampX(ix + 1)}, ys[2] = {clampY(iy), clampY(iy + 1)};
        // Inside a solid run (most of a subtitle, and all of its transparent surround) the four
        // neighbours agree: the weighting would give that pixel back.
        const DWORD* top = pixels + size_t(ys[0]) * size_t(picW);
        const DWORD* bottom = pixels + size_t(ys[1]) * size_t(picW);
        const DWORD p00 = top[xs[0]];
        if (p00 == top[xs[1]] && p00 == bottom[xs[0]] && p00 == bottom[xs[1]]) {
            a = int(p00 >> 24);
            red = a ? int((p00 >> 16) & 255) : 0;
            green = a ? int((p00 >> 8) & 255) : 0;
            blue = a ? int(p00 & 255) : 0;
            return;
        }
        const int wx[2] = {256 - ux, ux}, wy[2] = {256 - uy, uy};
        LONGLONG sumA = 0, sumR = 0, sumG = 0, sumB = 0;
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) {
                const DWORD px = pixels[size_t(ys[j]) * size_t(picW) + size_t(xs[i])];
                // Colours are weighted by alpha as well as by distance, so transparent neighbours
                // add no colour. The four distance weights sum to 65536, so sumA >> 16 is the
                // weighted alpha: four opaque neighbours give 255.
                const LONGLONG weight = LONGLONG(wx[i] * wy[j]) * (px >> 24);
                sumA += weight;
                sumR += weight * ((px >> 16) & 255);
                sumG += weight * ((px >> 8) & 255);
                sumB += weight * (px & 255);
            }
        }
        a = int(sumA >> 16);
        red = sumA ? int(sumR / sumA) : 0;
        green = sumA ? int(sumG / sumA) : 0;
        blue = sumA ? int(sumB / sumA) : 0;
    };

    BYTE* bits = static_cast<BYTE*>(target->bmBits);
    for (int y = y0; y < y1; ++y) {
        const LONGLONG fy = LONGLONG(y - r.top) * stepY;
        // Target row y is stored at index targetH - y - 1: the bitmap's rows run bottom-up.
        DWORD* row = reinterpret_cast<DWORD*>(bits + size_t(targetH - y - 1) * size_t(target->bmWidthBytes));
        for (int x = x0; x < x1; ++x) {
            const LONGLONG fx = LONGLONG(x - r.left) * stepX;
            int a = 0, red = 0, green = 0, blue = 0;
            // Four samples per target pixel, at its corner and half a step right, down, and right
            // and down; their average smooths the scaling.
            const LONGLONG at[4][2] = {{fx, fy}, {fx + stepX / 2, fy}, {fx, fy + stepY / 2}, {fx + stepX / 2, fy + stepY / 2}};
            for (const auto& s : at) {
                int sa, sr, sg, sb;
                sample(s[0], s[1], sa, sr, sg, sb);
                a += sa;
                red += sr;
                green += sg;
                blue += sb;
            }
            a /= 4;
            // Colour is multiplied by the averaged alpha, and alpha is stored inverted, so a fully
            // covered pixel gets a top byte of 0: red 200 at a = 255 gives 199.
            red = red / 4 * a / 256;
            green = green / 4 * a / 256;
            blue = blue / 4 * a / 256;
            row[x] = (DWORD(255 - a) << 24) | (DWORD(red) << 16) | (DWORD(green) << 8) | DWORD(blue);
        }
    }
    // Reports the clipped rectangle that was written.
    SetRect(drawn, x0, y0, x1, y1);
    return S_OK;
}

// Only streams with at least one entry count.
STDMETHODIMP_(int) CVobSubFile::GetStreamCount()
{
    CAutoLock lock(&m_lock);
    int n = 0;
    for (const SubLang& lang : m_langs)
        n += lang.subpos.empty() ? 0 : 1;
    return n;
}

// `ordinal` counts non-empty streams only. The name is the "alt" text, or the table name when the
// index gave none, copied into CoTaskMemAlloc memory that the caller frees; the locale is always
// 0.
STDMETHODIMP CVobSubFile::GetStreamInfo(int ordinal, WCHAR** name, LCID* lcid)
{
    CAutoLock lock(&m_lock);
    for (const SubLang& lang : m_langs) {
        if (lang.subpos.empty() || ordinal-- > 0)
            continue;
        if (name) {
            const size_t bytes = (lang.alt.size() + 1) * sizeof(WCHAR);
            *name = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
            if (!*name)
                return E_OUTOFMEMORY;
            memcpy(*name, lang.alt.c_str(), bytes);
        }
        if (lcid)
            *lcid = 0;
        return S_OK;
    }
    return E_FAIL;
}

// The current stream's ordinal among non-empty streams, counting those before it; with no stream
// set the loop does not run and the result is 0.
STDMETHODIMP_(int) CVobSubFile::GetStream()
{
    CAutoLock lock(&m_lock);
    int n = 0;
    for (int i = 0; i < m_iLang && i < kStreams; ++i)
        n += m_langs[i].subpos.empty() ? 0 : 1;
    return n;
}

// A negative ordinal picks the first non-empty stream; one beyond the last gives E_FAIL and keeps
// the current stream.
STDMETHODIMP CVobSubFile::SetStream(int ordinal)
{
    // The video filter's thread renders from the decoded picture this clears.
    CAutoLock lock(&m_lock);
    if (ordinal < 0)
        ordinal = 0;
    for (int i = 0; i < kStreams; ++i) {
        if (m_langs[i].subpos.empty() || ordinal-- > 0)
            continue;
        m_iLang = i;
        m_img.Invalidate();
        return S_OK;
    }
    return E_FAIL;
}

// The object is deleted when Open fails; otherwise the caller receives it as an ISubPicProvider.
ISubPicProvider* OpenVobSubProvider(LPCWSTR path)
{
    CVobSubFile* file = new CVobSubFile;
    if (!file->Open(path)) {
        delete file;
        return nullptr;
    }
    return file;
}
