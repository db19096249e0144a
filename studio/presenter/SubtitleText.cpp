/*
 * Turns subtitle files into UTF-16 text and splits that text into lines. ReadSubtitleTextFile
 * reads the whole file within the size limit and hands the bytes to DecodeSubtitleText. That
 * function takes UTF-16LE after an FF FE mark; otherwise it converts with the page
 * ChooseSubtitleCodePage picks: the requested one, a CJK double-byte page the detector reports, or
 * the fallback. The default detector is one static object that creates an MLang object on each
 * call and releases it before returning. Decoded text is cut at its first NUL and loses trailing
 * 0x1A marks. ReadTextLine then walks it one line per call through a cursor the caller keeps.
 */
#include "SubtitleText.h"

#include <mlang.h>

#include <vector>

namespace {

// Declared here: not every import library of the toolchain defines them.
const CLSID kClsidMultiLanguage = {0x275c23e2, 0x3747, 0x11d0, {0x9f, 0xea, 0x00, 0xaa, 0x00, 0x3f, 0x86, 0x46}};
const IID kIidMultiLanguage2 = {0xdccfc164, 0x2b38, 0x11d2, {0xb7, 0xec, 0x00, 0xc0, 0x4f, 0x8f, 0x5d, 0x9a}};

// Detection reads no more than this many bytes from the start.
const int kDetectBytes = 5000;

class CMLangDetector : public ISubtitleCodePageDetector {
public:
    HRESULT Detect(const BYTE* bytes, int size, UINT preferred, UINT* codePage) override
    {
        IMultiLanguage2* mlang = nullptr;
        HRESULT hr = CoCreateInstance(kClsidMultiLanguage, nullptr, CLSCTX_ALL, kIidMultiLanguage2,
                                      reinterpret_cast<void**>(&mlang));
        if (FAILED(hr))
            return hr;
        DetectEncodingInfo info = {};
        INT length = size;
        // count is the room in info, one guess, and comes back as the number of guesses written;
        // length is the byte count to examine.
        INT count = 1;
        hr = mlang->DetectInputCodepage(MLDETECTCP_DBCS, preferred,
                                        reinterpret_cast<CHAR*>(const_cast<BYTE*>(bytes)), &length, &info,
                                        &count);
        // Released before the result is checked, so the object is freed on both paths.
        mlang->Release();
        // A call that succeeds without a guess also fails, so the caller uses its fallback.
        if (FAILED(hr) || count < 1)
            return FAILED(hr) ? hr : E_FAIL;
        *codePage = info.nCodePage;
        return S_OK;
    }
};

}  // namespace

ISubtitleCodePageDetector& MLangCodePageDetector()
{
    // Created once on first use; it keeps no state between calls.
    static CMLangDetector detector;
    return detector;
}

UINT ChooseSubtitleCodePage(const BYTE* bytes, int size, const SSubtitleTextOptions& options)
{
    // 0 is a real request here (the system's default page), so only negative values ask for
    // detection.
    if (options.requestedCodePage >= 0)
        return UINT(options.requestedCodePage);
    ISubtitleCodePageDetector& detector = options.detector ? *options.detector : MLangCodePageDetector();
    UINT detected = 0;
    // The detector sees at most the first kDetectBytes, so a 12,000-byte file is judged by its
    // first 5000 bytes; the fallback page goes along as its preferred hint.
    if (SUCCEEDED(detector.Detect(bytes, size < kDetectBytes ? size : kDetectBytes, options.fallbackCodePage,
                                  &detected))) {
        // Only the double-byte pages of the region are trusted; a guess of a Western page for
        // Korean text is the common failure.
        if (detected == 932 || detected == 936 || detected == 949 || detected == 950)
            return detected;
    }
    return options.fallbackCodePage;
}

BOOL ReadSubtitleTextFile(LPCWSTR path, const SSubtitleTextOptions& options, CString& text, UINT* effectiveCodePage)
{
    text.Empty();
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    LARGE_INTEGER size = {};
    // The size is checked before the buffer is allocated, and it stays within one DWORD read.
    if (!GetFileSizeEx(file, &size) || size.QuadPart > SUBTITLE_FILE_MAX_BYTES) {
        CloseHandle(file);
        return FALSE;
    }
    std::vector<BYTE> bytes(size_t(size.QuadPart));
    DWORD read = 0;
    // An empty file skips ReadFile and decodes to empty text; a short read fails the whole load.
    const BOOL ok = bytes.empty() || (ReadFile(file, bytes.data(), DWORD(bytes.size()), &read, nullptr) &&
                                      read == bytes.size());
    CloseHandle(file);
    if (!ok)
        return FALSE;

    return DecodeSubtitleText(bytes.data(), bytes.size(), options, text, effectiveCodePage);
}

BOOL DecodeSubtitleText(const BYTE* bytes, size_t size, const SSubtitleTextOptions& options, CString& text,
                        UINT* effectiveCodePage)
{
    text.Empty();
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // An odd byte at the end becomes a unit of its own: the text still ends in a whole NUL.
        const size_t units = (size - 1) / 2;
        WCHAR* out = text.GetBuffer(int(units));
        for (size_t i = 0; i < units; ++i) {
            const size_t at = 2 + 2 * i;
            out[i] = WCHAR(bytes[at] | (at + 1 < size ? bytes[at + 1] << 8 : 0));
        }
        text.ReleaseBuffer(int(units));
        if (effectiveCodePage)
            *effectiveCodePage = 1200;
    } else {
        const UINT codePage = ChooseSubtitleCodePage(bytes, int(size), options);
        if (effectiveCodePage)
            *effectiveCodePage = codePage;
        if (size) {
            // The first call sizes the output and the second fills it; n <= 0 means the bytes do
            // not convert in that page.
            const int n = MultiByteToWideChar(codePage, 0, reinterpret_cast<LPCSTR>(bytes), int(size), nullptr, 0);
            if (n <= 0)
                return FALSE;
            WCHAR* out = text.GetBuffer(n);
            MultiByteToWideChar(codePage, 0, reinterpret_cast<LPCSTR>(bytes), int(size), out, n);
            text.ReleaseBuffer(n);
        }
    }
    // Text cut at a NUL reads as the file's end, as it always did for text readers.
    text = CString(text.GetString());
    int end = text.GetLength();
    // For example, "ab" followed by two 0x1A ends at 2 and becomes "ab"; only marks at the very
    // end are dropped, not one in the middle.
    while (end > 0 && text[end - 1] == 0x1A)
        --end;
    if (end < text.GetLength())
        text = text.Left(end);
    return TRUE;
}

BOOL ReadTextLine(LPCWSTR& cursor, CString& line, BOOL* terminated)
{
    line.Empty();
    if (terminated)
        *terminated = FALSE;
    if (!cursor || !*cursor)
        return FALSE;
    LPCWSTR p = cursor;
    // A lone CR is not a break, so "a\rb\n" yields "a\rb"; p[1] is read only when p[0] is a CR, so
    // it is at most the terminating NUL.
    while (*p && *p != L'\n' && !(p[0] == L'\r' && p[1] == L'\n'))
        ++p;
    line = CString(cursor, int(p - cursor));
    if (*p) {
        // CR LF advances two and LF one; a last line without a break leaves the cursor on the NUL,
        // so the next call returns FALSE.
        p += *p == L'\r' ? 2 : 1;
        if (terminated)
            *terminated = TRUE;
    }
    cursor = p;
    return TRUE;
}
