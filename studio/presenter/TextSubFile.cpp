#include "TextSubFile.h"

#include <math.h>
#include <stdlib.h>
#include <stdio.h>
#include <wchar.h>
#include <wctype.h>

#include <vector>

namespace {

// Detection looks at this much of the file and at most this many lines of it.
const DWORD kDetectBytes = 20480;
const int kDetectLines = 100;
// Detection opens files up to this size; larger ones are left to the SAMI reader to refuse.
const LONGLONG kDetectMaxBytes = 10000000;

const double kDefaultFps = 23.976;

LONGLONG Saturate(LONGLONG value, int digit, int base)
{
    if (value > (LLONG_MAX - digit) / base)
        return LLONG_MAX;
    return value * base + digit;
}

// A hexadecimal number at the start of the text, as the C library reads one (a number too large
// for 32 bits reads as the largest); FALSE without a digit.
BOOL ReadHex(LPCWSTR p, DWORD& value)
{
    wchar_t* end = nullptr;
    const unsigned long number = wcstoul(p, &end, 16);
    value = end != p ? DWORD(number) : 0;
    return end != p;
}

// A decimal number at the start of the text (sign allowed), saturated; FALSE without a digit.
BOOL ReadDecimal(LPCWSTR p, LONGLONG& value)
{
    const bool negative = *p == L'-';
    if (*p == L'-' || *p == L'+')
        ++p;
    if (*p < L'0' || *p > L'9')
        return FALSE;
    value = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p)
        value = Saturate(value, *p - L'0', 10);
    if (negative)
        value = -value;
    return TRUE;
}

INT32 ClampMs(LONGLONG ms)
{
    return ms > INT_MAX ? INT_MAX : ms < INT_MIN ? INT_MIN : INT32(ms);
}

CString ColorCode(DWORD rrggbb)
{
    CString code;
    code.Format(L"@@^%06x", rrggbb);
    return code;
}

// MicroDVD and SSA both write their colours blue first.
CString ColorCodeFromBgr(DWORD bgr)
{
    return ColorCode(((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF));
}

// The number a MicroDVD line starts with, by its frames: {start}{end} or {start}{}.
int ScanMicroDvdFrames(LPCWSTR line, int& start, int& end)
{
    start = end = -1;
    if (swscanf(line, L"{%d}{%d}", &start, &end) == 2)
        return 2;
    end = -1;
    return swscanf(line, L"{%d}{}", &start) == 1 ? 1 : 0;
}

int ClassifyLine(const CString& line)
{
    if (line.Find(L"<SAMI>") >= 0)
        return SUBFORMAT_SAMI;
    int start, end;
    if (ScanMicroDvdFrames(line, start, end))
        return SUBFORMAT_MICRODVD;
    // Room for a separator run as long as the line: no run can overflow it.
    std::vector<wchar_t> sep1(size_t(line.GetLength()) + 1), sep2(size_t(line.GetLength()) + 1);
    int v[8];
    if (swscanf(line, L"%d:%d:%d%[,.:]%d --> %d:%d:%d%[,.:]%d", &v[0], &v[1], &v[2], sep1.data(), &v[3], &v[4],
                &v[5], &v[6], sep2.data(), &v[7]) == 10)
        return SUBFORMAT_SUBRIP;
    if (wcsncmp(line, L"Dialo", 5) == 0)
        return SUBFORMAT_SSA;
    return SUBFORMAT_NONE;
}

// What a MicroDVD display line's lower-case codes left open, to be closed before the next line.
struct SMicroDvdScope {
    bool color = false;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

void ConvertMicroDvdCode(const CString& code, COLORREF color, SMicroDvdScope& scope, CString& out)
{
    const WCHAR letter = code.IsEmpty() ? 0 : code[0];
    const bool lower = iswlower(letter) != 0;
    const WCHAR key = WCHAR(towlower(letter));
    if (code.GetLength() >= 2 && code[1] == L':') {
        if (key == L'c' && code.GetLength() >= 3 && code[2] == L'$') {
            DWORD value = 0;
            out += ReadHex(code.GetString() + 3, value) ? ColorCodeFromBgr(value) : ColorCode(color);
            if (lower)
                scope.color = true;
            return;
        }
        if (key == L'y') {
            for (int i = 2; i < code.GetLength(); ++i) {
                switch (code[i]) {
                case L'b': out += L"@@<"; scope.bold |= lower; break;
                case L'i': out += L"@@/"; scope.italic |= lower; break;
                case L'u': out += L"@@_"; scope.underline |= lower; break;
                default: break; // s (strike-through) has no markup
                }
            }
            return;
        }
        if (key == L'f' || key == L's' || key == L'h' || key == L'o')
            return; // face, size, position and charset are the consumer's
    }
    out += L'{';
    out += code;
}

CString ConvertMicroDvdText(const CString& text, COLORREF color)
{
    CString out;
    SMicroDvdScope scope;
    const int length = text.GetLength();
    for (int i = 0; i < length; ++i) {
        const WCHAR ch = text[i];
        if (ch == L'|') {
            if (scope.color) {
                out += ColorCode(color);
                scope.color = false;
            }
            if (scope.bold)
                out += L"@@>";
            if (scope.italic)
                out += L"@@\\";
            if (scope.underline)
                out += L"@@-";
            out += L'\n';
        } else if (ch == L'{') {
            int close = i + 1;
            while (close < length && text[close] != L'}' && text[close] != L'|')
                ++close;
            ConvertMicroDvdCode(text.Mid(i + 1, close - i - 1), color, scope, out);
            i = close < length && text[close] == L'}' ? close : close - 1;
        } else {
            out += ch;
        }
    }
    return out;
}

// One field of an SSA line up to `separator`, leading white space removed. Without the separator
// the field is the whole rest, and the rest stays. FALSE when nothing is left to take.
BOOL SplitField(CString& rest, WCHAR separator, CString& field)
{
    if (rest.IsEmpty())
        return FALSE;
    const int at = rest.Find(separator);
    if (at < 0) {
        field = rest;
    } else {
        field = rest.Left(at);
        rest = rest.Mid(at + 1);
    }
    field.TrimLeft();
    return TRUE;
}

// A field read as an integer: decimal, or hexadecimal after "&h" or "0x".
BOOL ParseIntField(CString& rest, WCHAR separator, LONGLONG& value)
{
    CString field;
    if (!SplitField(rest, separator, field))
        return FALSE;
    LPCWSTR p = field;
    if ((p[0] == L'&' && (p[1] == L'h' || p[1] == L'H')) || (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X'))) {
        DWORD hex = 0;
        if (!ReadHex(p + 2, hex))
            return FALSE;
        value = hex;
        return TRUE;
    }
    return ReadDecimal(p, value);
}

BOOL ParseSsaTime(CString& rest, LONGLONG& ms)
{
    LONGLONG h, m, s, cs;
    if (!ParseIntField(rest, L':', h) || !ParseIntField(rest, L':', m) || !ParseIntField(rest, L'.', s) ||
        !ParseIntField(rest, L',', cs))
        return FALSE;
    // Fields are saturated: the sum stays far inside 64 bits only below these bounds.
    const LONGLONG limit = LONGLONG(1) << 40;
    auto bound = [limit](LONGLONG v) { return v > limit ? limit : v < -limit ? -limit : v; };
    ms = (((bound(h) * 60 + bound(m)) * 60 + bound(s)) * 100 + bound(cs)) * 10;
    return TRUE;
}

bool ReadsAsOne(const CString& value)
{
    LONGLONG n = 0;
    return !value.IsEmpty() && ReadDecimal(value, n) && n == 1;
}

}  // namespace

int DetectTextSubtitleFormat(LPCWSTR path)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return SUBFORMAT_SAMI;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        return SUBFORMAT_NONE;
    }
    if (size.QuadPart >= kDetectMaxBytes) {
        CloseHandle(file);
        return SUBFORMAT_SAMI;
    }
    const DWORD want = size.QuadPart < kDetectBytes ? DWORD(size.QuadPart) : kDetectBytes;
    std::vector<BYTE> bytes(want);
    DWORD read = 0;
    const BOOL ok = !want || (ReadFile(file, bytes.data(), want, &read, nullptr) && read == want);
    CloseHandle(file);
    if (!ok)
        return SUBFORMAT_NONE;

    // Detection reads byte text in the system's code page, whatever the caller asked for.
    SSubtitleTextOptions ansi;
    ansi.requestedCodePage = CP_ACP;
    CString text;
    DecodeSubtitleText(bytes.data(), bytes.size(), ansi, text);

    // A line without its break is the file's own last line only when the whole file was read;
    // otherwise it is cut at the window's edge and may look like anything.
    const bool wholeFile = size.QuadPart <= kDetectBytes;
    LPCWSTR cursor = text;
    CString line;
    BOOL terminated = FALSE;
    for (int n = 0; n < kDetectLines && ReadTextLine(cursor, line, &terminated); ++n) {
        if (!terminated && !wholeFile)
            break;
        const int format = ClassifyLine(line);
        if (format != SUBFORMAT_NONE)
            return format;
    }
    return SUBFORMAT_NONE;
}

CTextSubFile::CTextSubFile() : ISubPicProviderImpl(L"CTextSubFile") {}

CTextSubFile::~CTextSubFile() = default;

void CTextSubFile::SetFrameRate(int numerator, int denominator)
{
    if (numerator > 0 && denominator > 0) {
        m_fpsNumerator = numerator;
        m_fpsDenominator = denominator;
    }
}

BOOL CTextSubFile::Open(LPCWSTR path, COLORREF color, int format)
{
    SSubtitleTextOptions options;
    options.requestedCodePage = m_requestedCodePage;
    options.fallbackCodePage = m_fallbackCodePage;
    options.detector = m_detector;
    CString text;
    if (!ReadSubtitleTextFile(path, options, text, &m_codePage))
        return FALSE;
    if (format == SUBFORMAT_NONE)
        format = DetectTextSubtitleFormat(path);
    return OpenText(text, color, format);
}

BOOL CTextSubFile::OpenText(LPCWSTR text, COLORREF color, int format)
{
    m_list.DeleteAll();
    m_text = text;
    switch (format) {
    case SUBFORMAT_MICRODVD: return ParseMicroDvd(color);
    case SUBFORMAT_SUBRIP: return ParseSubRip();
    case SUBFORMAT_SSA: return ParseSsa();
    default: return FALSE;
    }
}

BOOL CTextSubFile::ParseMicroDvd(COLORREF color)
{
    double fps = m_fpsNumerator >= 1 && m_fpsDenominator >= 1 ? double(m_fpsNumerator) / m_fpsDenominator
                                                               : kDefaultFps;
    LPCWSTR cursor = m_text;
    CString line;
    BOOL terminated = FALSE;
    while (ReadTextLine(cursor, line, &terminated)) {
        line.Trim();
        if (line.IsEmpty())
            continue;
        int start, end;
        if (!ScanMicroDvdFrames(line, start, end)) {
            // A file cut short in its last line loads without it.
            if (!terminated)
                break;
            return FALSE;
        }
        const int first = line.Find(L'}');
        const int second = line.Find(L'}', first + 1);
        const CString text = ConvertMicroDvdText(second >= 0 ? line.Mid(second + 1) : line, color);
        if (start == 1 && end == 1) {
            float rate = 0;
            // A rate of 0 would put every later frame at infinity.
            if (swscanf(text, L"%f", &rate) == 1 && isfinite(rate) && rate > 0)
                fps = rate;
        }
        m_list.Append(ClampSubMs(double(start) * 1000.0 * (1.0 / fps)), text);
        if (end >= 0)
            m_list.Append(ClampSubMs(double(end) * 1000.0 * (1.0 / fps)), nullptr);
    }
    return !m_list.IsEmpty();
}

void CTextSubFile::AddCue(LONGLONG start, LONGLONG end, LPCWSTR text, LONGLONG& previousEnd)
{
    if (!m_list.IsEmpty() && previousEnd > 0 && start / 500 == previousEnd / 500) {
        // A cue that follows within the same half second replaces the gap rather than flashing it.
        SSubText* last = m_list.GetTail();
        if (last->text && !*last->text) {
            delete last;
            m_list.RemoveTail();
        }
    }
    m_list.Append(ClampMs(start), text);
    if (end >= 0)
        m_list.Append(ClampMs(end), L"");
    previousEnd = end;
}

BOOL CTextSubFile::ParseSubRip()
{
    LONGLONG previousEnd = -1;
    LPCWSTR cursor = m_text;
    CString line;
    BOOL terminated = FALSE;
    while (ReadTextLine(cursor, line, &terminated)) {
        line.Trim();
        if (line.IsEmpty())
            continue;
        int v[8];
        wchar_t c[6];
        const int n = swscanf(line, L"%d%c%d%c%d%c%d --> %d%c%d%c%d%c%d\n", &v[0], &c[0], &v[1], &c[1], &v[2],
                              &c[2], &v[3], &v[4], &c[3], &v[5], &c[4], &v[6], &c[5], &v[7]);
        if (n == 1 || n == -1)
            continue; // a cue number
        if (n != 14) {
            if (!terminated)
                break;
            return FALSE;
        }
        CString text;
        bool blankSeen = false;
        while (ReadTextLine(cursor, line, &terminated)) {
            line.Trim();
            if (line.IsEmpty()) {
                blankSeen = true;
                continue;
            }
            int number;
            wchar_t after;
            // After a blank line a bare number is the next cue's; before one it is text.
            if (blankSeen && swscanf(line, L"%d%c", &number, &after) == 1)
                break;
            if (!text.IsEmpty())
                text += L'\n';
            text += line;
        }
        const LONGLONG start = ((LONGLONG(v[0]) * 60 + v[1]) * 60 + v[2]) * 1000 + v[3];
        const LONGLONG end = ((LONGLONG(v[4]) * 60 + v[5]) * 60 + v[6]) * 1000 + v[7];
        AddCue(start, end, text, previousEnd);
    }
    return !m_list.IsEmpty();
}

BOOL CTextSubFile::ParseSsa()
{
    int version = 3;
    bool sectionSeen = false;
    LONGLONG previousEnd = -1;
    LPCWSTR cursor = m_text;
    CString line;
    BOOL terminated = FALSE;
    while (ReadTextLine(cursor, line, &terminated)) {
        line.Trim();
        if (line.IsEmpty() || line[0] == L';')
            continue;
        CString value = line;
        CString key;
        SplitField(value, L':', key);
        if (line.Find(L':') < 0)
            value.Empty();
        key.MakeLower();
        if (key == L"[script info]" || key == L"[v4 styles]" || key == L"[v4+ styles]" || key == L"[events]") {
            sectionSeen = true;
        } else if (key == L"scripttype") {
            CString type = value;
            type.MakeLower();
            if (type.Right(4) == L"4.00")
                version = 4;
            else if (type.Right(5) == L"4.00+")
                version = 5;
        } else if (key == L"dialogue") {
            CString rest = value, field;
            LONGLONG number, start, end;
            bool ok = true;
            if (version <= 4)
                ok = SplitField(rest, L'=', field); // "Marked="
            ok = ok && ParseIntField(rest, L',', number); // marked, or the layer
            ok = ok && ParseSsaTime(rest, start) && ParseSsaTime(rest, end);
            ok = ok && SplitField(rest, L',', field) && SplitField(rest, L',', field); // style, name
            ok = ok && ParseIntField(rest, L',', number) && ParseIntField(rest, L',', number) &&
                 ParseIntField(rest, L',', number);              // margins
            ok = ok && SplitField(rest, L',', field);             // effect
            if (!ok) {
                if (!terminated)
                    break;
                return FALSE;
            }
            AddCue(start, end, ConvertSsaText(rest, 0x00FFFFFF), previousEnd);
        }
    }
    return sectionSeen;
}

CString ConvertSsaText(LPCWSTR text, COLORREF color, long long* work)
{
    const CString in(text);
    CString out;
    const int length = in.GetLength();
    const wchar_t* chars = in.GetString();
    long long read = 0;
    // The first ch at or after from, or length.
    auto next = [&](int from, wchar_t ch) {
        int at = from;
        while (at < length && chars[at] != ch)
            ++at;
        read += at - from + 1;
        return at;
    };
    // Each block is read once: a block without tags is copied whole, the braces inside it with
    // it, so a line of a million '{' costs one pass, not one pass per '{'.
    int i = 0;
    while (i < length) {
        const int open = next(i, L'{');
        out.Append(chars + i, open - i);
        if (open >= length)
            break;
        const int close = next(open + 1, L'}');
        if (close >= length) {
            out.Append(chars + open, length - open);  // no block closes after here
            break;
        }
        CString markup;
        read += close - open - 1;
        if (ParseSsaOverrides(in.Mid(open + 1, close - open - 1), color, markup) > 0)
            out += markup;
        else
            out.Append(chars + open, close - open + 1);
        i = close + 1;
    }
    if (work)
        *work += read;
    out.Replace(L"\\n", L"\n");
    out.Replace(L"\\N", L"\n");
    out.Replace(L"\\h", L"");
    return out;
}

int ParseSsaOverrides(LPCWSTR block, COLORREF color, CString& markup)
{
    // Longer names first where one begins another: the first name a tag begins with is its command.
    static const wchar_t* const kCommands[] = {
        L"1c", L"2c", L"3c", L"4c", L"1a", L"2a", L"3a", L"4a", L"alpha", L"an", L"a", L"bord", L"be", L"b", L"clip",
        L"c", L"fade", L"fad", L"fe", L"fn", L"frx", L"fry", L"frz", L"fr", L"fscx", L"fscy", L"fsc", L"fsp", L"fs",
        L"i", L"kf", L"K", L"ko", L"k", L"move", L"org", L"pbo", L"pos", L"p", L"q", L"r", L"shad", L"s", L"t", L"u"};
    const CString in(block);
    const int length = in.GetLength();
    int tags = 0;
    for (int at = in.Find(L'\\'); at >= 0 && at < length;) {
        int end = at + 1;
        while (end < length && in[end] != L'(' && in[end] != L'\\')
            ++end;
        CString tag = in.Mid(at + 1, end - at - 1);
        tag.Trim();
        if (end < length && in[end] == L'(') {
            // Arguments belong to commands that have no markup.
            const int close = in.Find(L')', end);
            end = close < 0 ? length : close + 1;
        }
        at = end < length ? in.Find(L'\\', end) : -1;
        if (tag.IsEmpty())
            continue;
        ++tags;
        const wchar_t* command = nullptr;
        for (const wchar_t* name : kCommands) {
            if (wcsncmp(tag, name, wcslen(name)) == 0) {
                command = name;
                break;
            }
        }
        if (!command)
            continue;
        CString value = tag.Mid(int(wcslen(command)));
        const CString name(command);
        if (name == L"b") {
            markup += ReadsAsOne(value) ? L"@@<" : L"@@>";
        } else if (name == L"i") {
            markup += ReadsAsOne(value) ? L"@@/" : L"@@\\";
        } else if (name == L"u") {
            markup += ReadsAsOne(value) ? L"@@_" : L"@@-";
        } else if (name == L"c") {
            value.Trim(L"&H");
            DWORD bgr = 0;
            if (value.IsEmpty()) {
                markup += ColorCode(color);
            } else {
                ReadHex(value, bgr);
                markup += ColorCodeFromBgr(bgr);
            }
        }
    }
    return tags;
}

STDMETHODIMP_(POSITION) CTextSubFile::GetHeadPosition()
{
    CAutoLock lock(&m_lock);
    return m_list.GetHeadPosition();
}

STDMETHODIMP_(POSITION) CTextSubFile::GetTailPosition()
{
    CAutoLock lock(&m_lock);
    return m_list.GetTailPosition();
}

STDMETHODIMP_(POSITION) CTextSubFile::GetNext(POSITION pos)
{
    CAutoLock lock(&m_lock);
    if (pos)
        m_list.GetNext(pos);
    return pos;
}

STDMETHODIMP_(POSITION) CTextSubFile::GetPrev(POSITION pos)
{
    CAutoLock lock(&m_lock);
    if (pos)
        m_list.GetPrev(pos);
    return pos;
}

STDMETHODIMP_(POSITION) CTextSubFile::FindAt(POSITION hint, REFERENCE_TIME time)
{
    CAutoLock lock(&m_lock);
    return FindSubTextAt(m_list, hint, time, m_delay);
}

STDMETHODIMP CTextSubFile::GetText(POSITION pos, LPCWSTR* text)
{
    CAutoLock lock(&m_lock);
    return GetSubTextAt(m_list, pos, text);
}

STDMETHODIMP CTextSubFile::GetStart(POSITION pos, REFERENCE_TIME* start)
{
    CAutoLock lock(&m_lock);
    return GetSubStartAt(m_list, pos, start);
}

STDMETHODIMP CTextSubFile::SetDelay(REFERENCE_TIME delay)
{
    CAutoLock lock(&m_lock);
    m_delay = delay;
    return S_OK;
}

STDMETHODIMP_(REFERENCE_TIME) CTextSubFile::GetDelay()
{
    CAutoLock lock(&m_lock);
    return m_delay;
}

ISubPicProvider* OpenTextSubProvider(LPCWSTR path, const SSubOpenParam* param, int format)
{
    CTextSubFile* file = new CTextSubFile;
    file->SetCodePages(0, param ? param->codePage : -1);
    if (param)
        file->SetFrameRate(param->fpsNumerator, param->fpsDenominator);
    if (!file->Open(path, param ? COLORREF(param->defaultColor) : 0x00FFFFFF, format)) {
        delete file;
        return nullptr;
    }
    return file;
}
