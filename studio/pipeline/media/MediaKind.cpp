/*
 * Classifies a path or URL as an EMediaKind by running probes in a fixed order and returning the
 * first answer that is not MEDIAKIND_UNKNOWN. URLs first get a network probe that reads a few
 * hundred bytes and the content type, falling back to HTTP status codes. Then come AVI and ASF
 * checks, over HTTP or by walking the local file, and then signature tests on the first 576 bytes
 * of the local file. Extension checks pick among variants and catch archives last. The network
 * helpers download into memory and report failure as MEDIAKIND_UNKNOWN, so the next probe runs.
 */
#include "MediaKind.h"

#include "MediaProbeFile.h"

#include "Win32Util.h"
#include "net/HttpGetFile.h"
#include "net/StreamUrls.h"
#include "net/ZHttpAsyncFile.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

namespace {

const DWORD kNetworkTimeoutMs = 10000;
const int kNetworkProbeBytes = 256;
const int kTransportProbeBytes = 576;
const WCHAR kAgent[] = L"HttpGetFile";
const WCHAR kPlayerAgent[] = L"NSPlayer";


std::wstring Lower(const std::wstring& text)
{
    std::wstring lower(text);
    for (WCHAR& c : lower)
        c = (WCHAR)towlower(c);
    return lower;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix)
{
    return text.compare(0, wcslen(prefix), prefix) == 0;
}

bool Is(const BYTE* bytes, const char* tag, size_t count)
{
    // Callers check the length first, since count bytes are read from both buffers.
    return memcmp(bytes, tag, count) == 0;
}

bool IsSwf(const BYTE* bytes)
{
    // Reads three bytes; callers check the length first.
    return (bytes[0] == 'C' || bytes[0] == 'F') && bytes[1] == 'W' && bytes[2] == 'S';
}

bool IsRiff(const BYTE* bytes, const char* form)
{
    // Reads 12 bytes, the tag at 0 and the form at 8.
    return Is(bytes, "RIFF", 4) && Is(bytes + 8, form, 4);
}

// The first box types of the MP4 family, QuickTime's and the handheld players' included.
bool IsIsoBoxType(const BYTE* type)
{
    static const char* const kTypes[] = {"ftyp", "moov", "foov", "mdat", "moof", "skip", "free",
                                         "wide", "udta", "M1.0", "M1.2", "M1.3", "M1.5", "M1.6"};
    for (const char* known : kTypes)
        if (Is(type, known, 4))
            return true;
    return false;
}

bool IsZevHeader(const BYTE* bytes)
{
    LONG second;
    memcpy(&second, bytes + 4, sizeof(second));
    // The LONG at offset 4 only has to be non-negative; callers make sure 8 bytes exist.
    return Is(bytes, "ZEV ", 4) && second >= 0;
}

// The network probe's answers for the statuses it names; MEDIAKIND_UNKNOWN for any other.
EMediaKind NetworkStatusKind(int status)
{
    switch (status)
    {
    case 401: return MEDIAKIND_HTTP_401;
    case 403: return MEDIAKIND_HTTP_403;
    case 404: return MEDIAKIND_HTTP_404;
    case 406: return MEDIAKIND_HTTP_406;
    case 503: return MEDIAKIND_HTTP_503;
    default: return MEDIAKIND_UNKNOWN;
    }
}

// The AVI, ASF and Ogg probes know only two failures.
EMediaKind ProbeStatusKind(const std::wstring& url)
{
    switch (HttpGetStatusCode(url.c_str(), kAgent))
    {
    case 404: return MEDIAKIND_HTTP_NOT_FOUND;
    case 403: return MEDIAKIND_HTTP_FORBIDDEN;
    default: return MEDIAKIND_UNKNOWN;
    }
}

// A synchronous memory download of at most about `limit` bytes; false when it failed.
bool Download(const std::wstring& url, LPCWSTR agent, int limit, std::string* body = nullptr)
{
    char* buffer = nullptr;
    int count = 0;
    const BOOL ok = HttpGetFile(url.c_str(), nullptr, nullptr, nullptr, TRUE, agent, limit, FALSE,
                                &buffer, &count);
    // The buffer is freed here whatever the result, and the body is copied only when the caller
    // asks for it.
    if (ok && buffer && body)
        body->assign(buffer, (size_t)count);
    delete[] buffer;
    return ok != FALSE;
}

EMediaKind NetworkProbe(const std::wstring& url)
{
    BYTE bytes[kNetworkProbeBytes] = {};
    WCHAR contentType[64] = {};
    int n = 0;
    {
        // The probe object lives only in this scope, so it is gone before the status probe below
        // runs.
        ZHttpAsyncFile file(kNetworkTimeoutMs, kAgent);
        if (file.Open(url.c_str()))
        {
            n = file.Read(bytes, kNetworkProbeBytes);
            file.GetContentType(contentType, ARRAYSIZE(contentType));
        }
    }
    if (n > 0)
    {
        // Content types are checked before the bytes, so they win even over a matching signature.
        if (wcscmp(contentType, L"xzm/application") == 0)
            return MEDIAKIND_ZEV_NETWORK;
        if (wcscmp(contentType, L"zox/application") == 0)
            return MEDIAKIND_ZOX_HTTP;
        // Each length test covers the bytes its check reads: IsRiff reads 12, so n must exceed 11.
        if (n > 11 && IsRiff(bytes, "AVI "))
            return MEDIAKIND_AVI_HTTP;
        if (n > 23 && mediakind::IsAsfObjectStart(bytes))
            return MEDIAKIND_ASF_NETWORK;
        if (n > 3 && Is(bytes, "OggS", 4))
            return MEDIAKIND_OGG_HTTP;
        if (n > 2 && IsSwf(bytes))
            return MEDIAKIND_SWF;
        if (n >= 5 && _strnicmp((const char*)bytes, "ICY 2", 5) == 0)
            return MEDIAKIND_ICY;
        // "<zox" is searched at offsets 0 to 19: with 256 bytes lastOffset is 20, with 10 bytes it
        // is 6, and with fewer than 5 the loop does not run.
        const int lastOffset = (n - 4 < 20 ? n - 4 : 20);
        for (int at = 0; at < lastOffset; ++at)
            if (_strnicmp((const char*)bytes + at, "<zox", 4) == 0)
                return MEDIAKIND_ZOX_HTTP;
        // Bytes came back but matched nothing, so only a named failing status can still give an
        // answer.
        return NetworkStatusKind(HttpGetStatusCode(url.c_str(), kAgent));
    }

    const int status = HttpGetStatusCode(url.c_str(), kAgent);
    const EMediaKind failure = NetworkStatusKind(status);
    if (failure != MEDIAKIND_UNKNOWN)
        return failure;
    // No answer at all: the player agent would get none either. (The downloads' last-open flag
    // belongs to whichever download ran last, maybe another URL's, so it cannot decide this.)
    if (status < 0)
        return MEDIAKIND_UNKNOWN;
    // Some servers stream only to the media player's agent.
    return Download(url, kPlayerAgent, kNetworkProbeBytes) ? MEDIAKIND_ASF_NETWORK
                                                           : MEDIAKIND_UNKNOWN;
}

EMediaKind AviHttpProbe(const std::wstring& url)
{
    std::string body;
    // Only the first 12 bytes are asked for, enough for the RIFF tag and form.
    if (!Download(url, kAgent, 12, &body))
        return MEDIAKIND_UNKNOWN;
    if (body.size() >= 12 && IsRiff((const BYTE*)body.data(), "AVI "))
        return MEDIAKIND_AVI_HTTP;
    return ProbeStatusKind(url);
}

EMediaKind AsfHttpProbe(const std::wstring& url)
{
    std::string body;
    if (Download(url, kAgent, 24, &body))
    {
        if (body.size() >= 24 && mediakind::IsAsfObjectStart((const BYTE*)body.data()))
            return MEDIAKIND_ASF_NETWORK;
    }
    else if (Download(url, kPlayerAgent, 24))
    {
        // When the default agent fails but the player agent gets an answer, the resource is
        // reported as ASF that could not be inspected.
        return MEDIAKIND_ASF_INCOMPLETE;
    }
    return ProbeStatusKind(url);
}

// The first `count` bytes of the URL, from memory: a probe file in the shared temporary folder
// would be raced by a second probe (the studio and a page's viewer) and could be planted there.
bool HttpHead(const std::wstring& url, int count, std::string* head)
{
    // A short body counts as failure, so callers can read count bytes without a further check.
    return Download(url, kAgent, count, head) && head->size() >= (size_t)count;
}

bool IsTransportStream(const BYTE* bytes, size_t n)
{
    // The byte 0x47 must appear three times at a stride of 188, or of 192. With 576 bytes every
    // start below 188, or below 192, is tried, since 187 + 376 and 191 + 384 stay under 576.
    for (size_t i = 0; i < 188 && i + 376 < n; ++i)
        if (bytes[i] == 0x47 && bytes[i + 188] == 0x47 && bytes[i + 376] == 0x47)
            return true;
    for (size_t j = 0; j < 192 && j + 384 < n; ++j)
        if (bytes[j] == 0x47 && bytes[j + 192] == 0x47 && bytes[j + 384] == 0x47)
            return true;
    return false;
}

bool IsArchiveExtension(const std::wstring& lowerExtension)
{
    static const wchar_t* const kArchives[] = {L".zip", L".rar", L".lzh", L".alz", L".ace",
                                               L".tar", L".bz",  L".iso", L".lha", L".cab",
                                               L".gz",  L".7z",  L".z"};
    for (const wchar_t* archive : kArchives)
        if (lowerExtension == archive)
            return true;
    return false;
}

}  // namespace

namespace mediakind {

std::wstring HttpProbeUrl(LPCWSTR pszPath)
{
    const std::wstring path(pszPath ? pszPath : L"");
    const std::wstring lower = Lower(path);
    if (StartsWith(lower, L"avis://") || StartsWith(lower, L"ogms://"))
        return L"http://" + path.substr(7);
    if (StartsWith(lower, L"http://"))
        return path;
    if (StartsWith(lower, L"www."))
        return L"http://" + path;
    // An empty result means the path gets no network probe.
    return std::wstring();
}

}  // namespace mediakind

EMediaKind GetMediaKind(LPCWSTR pszPath)
{
    if (!pszPath || !*pszPath)
        return MEDIAKIND_UNKNOWN;
    const std::wstring path(pszPath);
    const std::wstring lower = Lower(path);
    const std::wstring url = mediakind::HttpProbeUrl(pszPath);
    // The byte probes below are for plain HTTP; "ogms://" has only the network probe.
    const bool http = StartsWith(lower, L"http://") || StartsWith(lower, L"www.");
    EMediaKind kind;

    // The network probe runs first, and any definite answer ends the search.
    if (!url.empty() && (kind = NetworkProbe(url)) != MEDIAKIND_UNKNOWN)
        return kind;

    // Opening fails for URLs too; the failure is only reported, and the AVI, ASF and ZEV checks
    // test IsOpen before using the file.
    CMediaProbeFile file(pszPath);
    if (!file.IsOpen())
        fputs("ERROR, Can't Open File\n", stdout);

    // AVI
    if (http || StartsWith(lower, L"avis://"))
    {
        if ((kind = AviHttpProbe(url)) != MEDIAKIND_UNKNOWN)
            return kind;
    }
    else if (file.IsOpen() && (kind = mediakind::WalkAvi(file.Handle())) != MEDIAKIND_UNKNOWN)
    {
        return kind;
    }

    // ASF
    if (StartsWith(path, L"mms://"))
        return MEDIAKIND_ASF_NETWORK;
    // Over HTTP the ASF probe downloads; otherwise the local file is walked.
    if (http)
    {
        if ((kind = AsfHttpProbe(url)) != MEDIAKIND_UNKNOWN)
            return kind;
    }
    else if (file.IsOpen() && (kind = mediakind::WalkAsf(file.Handle(), pszPath)) != MEDIAKIND_UNKNOWN)
    {
        return kind;
    }

    // Up to 576 bytes are read once, enough for three 192-byte strides, and every later signature
    // test works on this copy.
    const std::string head = file.Head(kTransportProbeBytes);
    const BYTE* bytes = (const BYTE*)head.data();
    const auto has = [&head](size_t count) { return head.size() >= count; };

    // Ogg
    std::string netHead;
    // Over HTTP a separate 4-byte download decides Ogg; the local head is not used.
    if (http)
    {
        if (HttpHead(url, 4, &netHead) && Is((const BYTE*)netHead.data(), "OggS", 4))
            return MEDIAKIND_OGG_HTTP;
    }
    else if (has(4) && Is(bytes, "OggS", 4))
    {
        return MEDIAKIND_OGG;
    }

    // An empty local file is reported before the signature tests, which would all fail on it.
    if (file.IsOpen() && file.Size() == 0)
        return MEDIAKIND_EMPTY_FILE;
    if (has(4) && Is(bytes, "\x00\x00\x01\xBA", 4))
        return MEDIAKIND_MPEG_PS;
    if (has(12) && IsRiff(bytes, "CDXA"))
        return MEDIAKIND_CDXA;
    if (has(4) && Is(bytes, ".RMF", 4))
        return MEDIAKIND_REALMEDIA;
    if (has(4) && Is(bytes, "FLV\x01", 4))
        return MEDIAKIND_FLV;
    if (has(3) && IsSwf(bytes))
        return MEDIAKIND_SWF;

    // MP4 family; QuickTime files are left to other sources.
    const std::wstring extension(GetFileExtension(pszPath).GetString());
    // The box test is skipped for ".mov" in any case, so those files fall through to the later
    // checks.
    if (Lower(extension) != L".mov")
    {
        if (http)
        {
            netHead.clear();
            // The box type sits at bytes 4 to 7, so 8 bytes are needed.
            if (HttpHead(url, 8, &netHead) && IsIsoBoxType((const BYTE*)netHead.data() + 4))
                return MEDIAKIND_MP4_HTTP;
        }
        else if (has(8) && IsIsoBoxType(bytes + 4))
        {
            return MEDIAKIND_MP4;
        }
    }

    if (IsTransportStream(bytes, head.size()))
        return extension == L".dmb" ? MEDIAKIND_MPEG_TS_DMB : MEDIAKIND_MPEG_TS;
    if (has(4) && Is(bytes, "\x1A\x45\xDF\xA3", 4))
        return MEDIAKIND_MATROSKA;
    if (has(12) && IsRiff(bytes, "CDDA"))
        return MEDIAKIND_CDDA;
    if (has(4) && Is(bytes, "VGM2", 4))
        return MEDIAKIND_VGM2;
    // The device name must match exactly; an ".ifo" file also needs "DVD" as its first three
    // bytes.
    if (path == L"(Default DVD Device)" || (Lower(extension) == L".ifo" && has(3) && Is(bytes, "DVD", 3)))
        return MEDIAKIND_DVD;
    if (IsStreamSchemeUrl(pszPath) || IsLengthPrefixedKey(pszPath))
        return MEDIAKIND_ZEV_STREAM;

    if (file.IsOpen())
    {
        if (has(8) && IsZevHeader(bytes))
            return FileExists(ChangeFileExtension(pszPath, L"idx")) ? MEDIAKIND_ZEV_INDEXED
                                                                     : MEDIAKIND_ZEV;
    }
    else
    {
        fputs("ERROR, Can't Open Zev_File\n", stdout);
    }

    // Archives are known only by their extension, and only after every content test has failed.
    if (IsArchiveExtension(Lower(extension)))
        return MEDIAKIND_ARCHIVE;
    return MEDIAKIND_UNKNOWN;
}
