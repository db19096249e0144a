/*
 * Reads a SAMI file's text, cuts it into comment, tag and text-run tokens, and builds one cue
 * track per language class. The steps run in a fixed order. First, style rules inside comment
 * tokens create tracks in declaration order. Next, a walk over the tokens collects each cue's text
 * between a P tag and the next SYNC, P of another class or BODY end, turning B, I, U and FONT into
 * @@ codes. Each track's cues are then sorted and joined by start, empty tracks are dropped, and
 * up to sixteen tracks are stacked into a merged track. Finally the cues move into entry lists.
 * The six patterns are compiled once and shared by ParseStyles and ParseTag, and m_trackByClass
 * maps case-folded class names to indexes in m_tracks.
 */
#include "SamPa2.h"

#include "HtmlColorMap.h"

#include <wchar.h>
#include <wctype.h>

#include <algorithm>

namespace {

const LPCWSTR kStylePattern = L"[^.]*\\.([.a-zA-Z_]*) *{ *Name *:[ ]*([^;]*);";
// The digit group may be empty, which ParseTag reads as a start of 0.
const LPCWSTR kSyncPattern = L"< *SYNC *START *= *([0-9]*).*>";
const LPCWSTR kClassPattern = L"< *P *CLASS *= *([a-zA-Z_]*).*>";
// Unlike the other tag patterns this one needs no '>', so a FONT tag cut off at a line end still
// counts as FONT.
const LPCWSTR kFontPattern = L"< *FONT *.*";
const LPCWSTR kFontColorPattern = L"< *FONT.*color *= *([^ ]*).*>";
const LPCWSTR kTagPattern = L"< *([^ ]*) *>";

const WCHAR kReplacementChar = 0xFFFD;

struct STagName {
    LPCWSTR name;
    int type;
};

// Keys are upper case, closing tags with their '/', so ParseTag upper-cases the name before the
// lookup; any name not listed gives SAMITAG_UNKNOWN.
const STagName kTagTable[] = {
    {L"P", SAMITAG_P}, {L"BR", SAMITAG_BR}, {L"FONT", SAMITAG_FONT}, {L"/FONT", SAMITAG_FONT_END},
    {L"RUBY", SAMITAG_RUBY}, {L"/RUBY", SAMITAG_RUBY_END}, {L"RT", SAMITAG_RT}, {L"RP", SAMITAG_RP},
    {L"RB", SAMITAG_RB}, {L"/RT", SAMITAG_RT_END}, {L"/RP", SAMITAG_RP_END}, {L"/RB", SAMITAG_RB_END},
    {L"SAMI", SAMITAG_SAMI}, {L"/SAMI", SAMITAG_SAMI_END}, {L"HEAD", SAMITAG_HEAD}, {L"/HEAD", SAMITAG_HEAD_END},
    {L"TITLE", SAMITAG_TITLE}, {L"/TITLE", SAMITAG_TITLE_END}, {L"STYLE", SAMITAG_STYLE},
    {L"/STYLE", SAMITAG_STYLE_END}, {L"BODY", SAMITAG_BODY}, {L"/BODY", SAMITAG_BODY_END}, {L"B", SAMITAG_B},
    {L"/B", SAMITAG_B_END}, {L"I", SAMITAG_I}, {L"/I", SAMITAG_I_END}, {L"CENTER", SAMITAG_CENTER},
    {L"/CENTER", SAMITAG_CENTER_END}, {L"U", SAMITAG_U}, {L"/U", SAMITAG_U_END},
};

int TagTypeOfName(const CString& upperName)
{
    for (const STagName& t : kTagTable) {
        if (upperName == t.name)
            return t.type;
    }
    return SAMITAG_UNKNOWN;
}

bool IsSpaceChar(WCHAR c)
{
    return c == L'\t' || c == L'\n' || c == L'\r' || c == L' ';
}

// Whether the upper-cased text would contain `upper`, without making the copy.
bool ContainsUpper(const CString& text, LPCWSTR upper)
{
    // Only `text` is upper-cased, so `upper` must already be upper case: "<sync start=10>"
    // contains "SYNC".
    const int n = text.GetLength();
    const int m = int(wcslen(upper));
    const LPCWSTR s = text.GetString();
    for (int i = 0; i + m <= n; ++i) {
        int k = 0;
        while (k < m && WCHAR(towupper(s[i + k])) == upper[k])
            ++k;
        if (k == m)
            return true;
    }
    return false;
}

bool StartsWithNoCase(LPCWSTR text, LPCWSTR prefix)
{
    // Compares only as many characters as the prefix has, ignoring case; a shorter text differs at
    // its terminator and fails.
    return _wcsnicmp(text, prefix, wcslen(prefix)) == 0;
}

std::wstring FoldClass(LPCWSTR className)
{
    // Lower-cases every character so "KRCC" and "krcc" share one key in m_trackByClass.
    std::wstring key(className);
    for (wchar_t& c : key)
        c = wchar_t(towlower(c));
    return key;
}

// Every occurrence of `name` becomes `replacement`, and a ';' right after it goes with it.
void ReplaceEntity(CString& text, LPCWSTR name, WCHAR replacement)
{
    const int at = text.Find(name);
    // The early return leaves the text untouched, with no copy, when the entity does not occur.
    if (at < 0)
        return;
    const int nameLength = int(wcslen(name));
    CString out = text.Left(at);
    int i = at;
    while (i < text.GetLength()) {
        const int next = text.Find(name, i);
        if (next < 0) {
            out.Append(text.GetString() + i, text.GetLength() - i);
            break;
        }
        out.Append(text.GetString() + i, next - i);
        out.AppendChar(replacement);
        i = next + nameLength;
        // The semicolon is optional: "a&gtb" and "a&gt;b" both become "a>b".
        if (i < text.GetLength() && text[i] == L';')
            ++i;
    }
    text = out;
}

// "&#" and its decimal digits as one UTF-16 unit; values a unit cannot hold, and 0 (which would end
// the text early), become the replacement character.
CString DecodeNumericReferences(const CString& text)
{
    CString out;
    const LPCWSTR s = text.GetString();
    const int n = text.GetLength();
    int i = 0;
    while (i < n) {
        if (s[i] != L'&' || i + 1 >= n || s[i + 1] != L'#') {
            out.AppendChar(s[i++]);
            continue;
        }
        int j = i + 2;
        DWORD value = 0;
        while (j < n && s[j] >= L'0' && s[j] <= L'9') {
            // Clamping at 0x10000 keeps a long digit run from overflowing while still marking it
            // too large: "&#65;" gives 'A', "&#70000" gives U+FFFD.
            value = std::min<DWORD>(value * 10 + DWORD(s[j] - L'0'), 0x10000);
            ++j;
        }
        // "&#" with no digit after it emits nothing, so the two characters, and a ';' after them,
        // drop out.
        if (j > i + 2)
            out.AppendChar(value == 0 || value > 0xFFFF ? kReplacementChar : WCHAR(value));
        if (j < n && s[j] == L';')
            ++j;
        i = j;
    }
    return out;
}

void AppendColorCode(CString& text, COLORREF color)
{
    // COLORREF keeps red in its low byte, so the channels are reordered into RRGGBB: RGB(255, 0,
    // 0) becomes "@@^ff0000".
    text.AppendFormat(L"@@^%06x", unsigned((GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color)));
}

void JoinCueTexts(CString& into, const CString& later)
{
    into.AppendChar(L'\n');
    into += later;
}

}  // namespace

CSamPa2::CSamPa2() = default;

CSamPa2::~CSamPa2() = default;

void CSamPa2::Free()
{
    // Resets what loading produced; the code pages, join flag, detector and compiled patterns
    // stay.
    m_text.Empty();
    m_tokens.clear();
    m_tracks.clear();
    m_trackByClass.clear();
    m_merged.reset();
    m_codePage = 0;
}

const SSubtitle* CSamPa2::GetTrack(int index) const
{
    return index >= 0 && index < GetTrackCount() ? m_tracks[size_t(index)].get() : nullptr;
}

const CSubTextList* CSamPa2::FindEntries(int languageId) const
{
    // AddTrack gives no track the id 0, so when the merged track is missing or empty the loop
    // finds nothing and null comes back.
    if (languageId == 0 && m_merged && !m_merged->entries.IsEmpty())
        return &m_merged->entries;
    for (const auto& track : m_tracks) {
        if (track->languageId == languageId)
            return &track->entries;
    }
    return nullptr;
}

void CSamPa2::CompilePatterns()
{
    // m_reTag is created last, so its presence means all six patterns exist.
    if (m_reTag)
        return;
    m_reStyle.reset(new CRegExp(kStylePattern, true));
    m_reSync.reset(new CRegExp(kSyncPattern, true));
    m_reClass.reset(new CRegExp(kClassPattern, true));
    m_reFont.reset(new CRegExp(kFontPattern, true));
    m_reFontColor.reset(new CRegExp(kFontColorPattern, true));
    m_reTag.reset(new CRegExp(kTagPattern, true));
}

BOOL CSamPa2::Load(LPCWSTR path, COLORREF color)
{
    Free();
    m_defaultColor = color;
    // Parse runs only when the file could be read and decoded.
    return ReadTextFile(path) && Parse();
}

BOOL CSamPa2::LoadText(LPCWSTR text, COLORREF color)
{
    Free();
    m_defaultColor = color;
    m_text = text ? text : L"";
    return Parse();
}

BOOL CSamPa2::Parse()
{
    // Only an empty token list fails. The later steps depend on each other's order: removal must
    // follow sorting and precede merging, which takes the first tracks. FinishTracks comes last
    // because it empties the cue lists.
    if (!Tokenize())
        return FALSE;
    ParseStyles();
    ParseBody();
    SortTracks();
    RemoveEmptyTracks();
    BuildMergedTrack();
    FinishTracks();
    return TRUE;
}

BOOL CSamPa2::ReadTextFile(LPCWSTR path)
{
    SSubtitleTextOptions options;
    options.requestedCodePage = m_requestedCodePage;
    options.fallbackCodePage = m_fallbackCodePage;
    options.detector = m_detector;
    return ReadSubtitleTextFile(path, options, m_text, &m_codePage);
}

BOOL CSamPa2::Tokenize()
{
    TokenizeText(m_text, m_tokens);
    return !m_tokens.empty();
}

void CSamPa2::TokenizeText(const CString& text, std::vector<CString>& tokens)
{
    tokens.clear();
    // Real files hold a token in about every twenty characters.
    tokens.reserve(size_t(text.GetLength() / 16));
    const LPCWSTR s = text.GetString();
    const int n = text.GetLength();
    int i = 0;
    while (i < n) {
        const WCHAR c = s[i];
        // Line breaks between tokens are dropped rather than becoming tokens, so no token is ever
        // empty.
        if (c == L'\r' || c == L'\n') {
            ++i;
            continue;
        }
        int end = i;
        if (c == L'<') {
            if (wcsncmp(s + i, L"<!--", 4) == 0) {
                // A comment ends at the first '>' after its start, or at the end of the text when
                // there is none.
                const WCHAR* close = wmemchr(s + i, L'>', size_t(n - i));
                end = close ? int(close - s) + 1 : n;
            } else {
                end = i + 1;
                // Other tags stop at a line break, so a tag left open on its line becomes a token
                // without a '>'.
                while (end < n && s[end] != L'>' && s[end] != L'\r' && s[end] != L'\n')
                    ++end;
                if (end < n && s[end] == L'>')
                    ++end;
            }
            tokens.emplace_back(s + i, end - i);
        } else {
            while (end < n && s[end] != L'<' && s[end] != L'\r' && s[end] != L'\n')
                ++end;
            // A run stopped by CR or LF keeps that one character; for CRLF the run ends in CR and
            // the LF is skipped as a bare break.
            if (end < n && s[end] != L'<')
                ++end;
            // A run of white space counts as its first character.
            bool runs = false;
            // Checking for a run first lets the common case copy the run in one call.
            for (int k = i + 1; k < end && !runs; ++k)
                runs = IsSpaceChar(s[k]) && IsSpaceChar(s[k - 1]);
            if (!runs) {
                tokens.emplace_back(s + i, end - i);
            } else {
                CString token;
                for (int k = i; k < end; ++k) {
                    // Keeps the first character of each white-space run: "a", two spaces, a tab, a
                    // space, "b" becomes "a b".
                    if (IsSpaceChar(s[k]) && k > i && IsSpaceChar(s[k - 1]))
                        continue;
                    token.AppendChar(s[k]);
                }
                tokens.push_back(std::move(token));
            }
        }
        i = end;
    }
}

void CSamPa2::ParseStyles()
{
    CompilePatterns();
    for (const CString& token : m_tokens) {
        // Style rules are looked for only inside comment tokens, which are the only tokens that
        // can hold line breaks.
        if (wcsncmp(token, L"<!--", 4) != 0)
            continue;
        int start = 0;
        // `<=` lets the segment after the last LF be tried; setting start to end + 1 past the
        // length ends the loop.
        while (start <= token.GetLength()) {
            int end = token.Find(L'\n', start);
            if (end < 0)
                end = token.GetLength();
            const CString line = token.Mid(start, end - start);
            // The rule needs a '.', a '{' and a ';': a line without one cannot match, and most CSS
            // lines are skipped without running the pattern.
            if (line.Find(L'.') >= 0 && line.Find(L'{') >= 0 && line.Find(L';') >= 0 && m_reStyle->Match(line) &&
                m_reStyle->GetGroupCount() == 2)
                AddTrack(m_reStyle->GetGroup(1), m_reStyle->GetGroup(2));
            start = end + 1;
        }
    }
}

int CSamPa2::GetLanguageIdOfClass(LPCWSTR className)
{
    if (!className)
        return SAMI_LANGUAGE_UNKNOWN;
    struct SRule {
        LPCWSTR text;
        int id;
    };
    static const SRule kPrefixes[] = {
        {L"EN", 1033}, {L"EG", 1033}, {L"KO", 1042}, {L"KR", 1042}, {L"JP", 1041}, {L"JA", 1041},
    };
    static const SRule kSubstrings[] = {
        {L"KO", 1042}, {L"KR", 1042}, {L"EN", 1033}, {L"EG", 1033}, {L"JP", 1041}, {L"JA", 1041}, {L"SUBTTL", 1042},
    };
    // Prefixes are tried first, ignoring case; the substring search is case-sensitive, so it finds
    // only upper-case codes. "JPKRCC" gives 1041 through its prefix, "myKRcc" gives 1042 by
    // substring, and "xkrcc" gives SAMI_LANGUAGE_UNKNOWN.
    for (const SRule& r : kPrefixes) {
        if (StartsWithNoCase(className, r.text))
            return r.id;
    }
    for (const SRule& r : kSubstrings) {
        if (wcsstr(className, r.text))
            return r.id;
    }
    // Reached only when nothing above matched; this check ignores case.
    if (StartsWithNoCase(className, L"KNCC") || StartsWithNoCase(className, L"UNKNOWNCC"))
        return 1042;
    return SAMI_LANGUAGE_UNKNOWN;
}

int CSamPa2::AddTrack(LPCWSTR className, LPCWSTR languageName)
{
    // A null class or name sets both to "EGCC".
    if (!className || !languageName)
        className = languageName = L"EGCC";
    if (!*className || !*languageName)
        return -1;
    std::wstring key = FoldClass(className);
    // A class already present under any case is refused, and the first declaration keeps its
    // spelling and language name.
    if (m_trackByClass.count(key))
        return -1;
    auto track = std::make_unique<SSubtitle>();
    track->className = className;
    track->languageName = languageName;
    track->languageName.MakeUpper();
    track->languageId = GetLanguageIdOfClass(className);
    m_tracks.push_back(std::move(track));
    const int index = GetTrackCount() - 1;
    // The index is the position in m_tracks and stays valid until RemoveEmptyTracks rebuilds the
    // map.
    m_trackByClass.emplace(std::move(key), index);
    return index;
}

int CSamPa2::FindTrack(LPCWSTR className) const
{
    if (!className) {
        // With one track, a missing class selects it whatever its class is.
        if (m_tracks.size() == 1)
            return 0;
        className = L"EGCC";
    }
    const auto found = m_trackByClass.find(FoldClass(className));
    return found == m_trackByClass.end() ? -1 : found->second;
}

BOOL CSamPa2::ParseColor(LPCWSTR text, COLORREF& color)
{
    CString name(text ? text : L"");
    name.Remove(L'"');
    name.MakeLower();
    // Quotes are removed and the text is lowered before the name lookup, so "\"Red\"" finds the
    // HTML red.
    if (HtmlColorMap().LookupColor(name, color))
        return TRUE;
    name.Remove(L'#');
    if (name.GetLength() != 6)
        return FALSE;
    DWORD value = 0;
    for (int i = 0; i < 6; ++i) {
        const WCHAR c = name[i];
        if (c >= L'0' && c <= L'9')
            value = value * 16 + DWORD(c - L'0');
        else if (c >= L'a' && c <= L'f')
            value = value * 16 + DWORD(c - L'a' + 10);
        else
            break;
    }
    // "#FF8000" becomes "ff8000", giving 0xFF8000 and RGB(255, 128, 0).
    color = RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    return TRUE;
}

BOOL CSamPa2::ParseTag(const CString& token, SSamiTag& tag)
{
    CompilePatterns();
    // The reset keeps fields from an earlier call out of this tag; color returns to -1.
    tag = SSamiTag();
    // Every pattern but the bare FONT one ends in '>': without one they cannot match, and a long
    // run of '<' is not walked position by position.
    const bool closed = token.Find(L'>') >= 0;

    // The order decides a token that fits several patterns: SYNC first, then a classed P, then
    // FONT, then any tag. Each regex runs only after a cheap substring check.
    if (ContainsUpper(token, L"SYNC") && closed && m_reSync->Match(token) && m_reSync->GetGroupCount() == 1) {
        tag.type = SAMITAG_SYNC;
        LONGLONG start = 0;
        const CString digits = m_reSync->GetGroup(1);
        for (int i = 0; i < digits.GetLength(); ++i)
            start = std::min<LONGLONG>(start * 10 + (digits[i] - L'0'), INT_MAX);
        tag.start = INT32(start);
        return TRUE;
    }
    if (ContainsUpper(token, L"CLASS") && closed && m_reClass->Match(token)) {
        tag.type = SAMITAG_P;
        tag.hasClass = true;
        tag.className = m_reClass->GetGroup(1);
        return TRUE;
    }
    // FONT is recognised even unclosed, but its colour is read only from a closed tag whose colour
    // parses.
    if (ContainsUpper(token, L"FONT") && m_reFont->Match(token)) {
        tag.type = SAMITAG_FONT;
        COLORREF color = 0;
        if (closed && m_reFontColor->Match(token) && ParseColor(m_reFontColor->GetGroup(1), color))
            tag.color = LONG(color);
        return TRUE;
    }
    if (closed && m_reTag->Match(token)) {
        // The name runs to the first space, so "<br>" gives SAMITAG_BR and "<P>" gives SAMITAG_P
        // with no class.
        CString name = m_reTag->GetGroup(1);
        name.MakeUpper();
        tag.type = TagTypeOfName(name);
        return TRUE;
    }
    return FALSE;
}

void CSamPa2::AddEntry(const CString* className, INT32 start, const CString& text)
{
    const LPCWSTR name = className ? className->GetString() : nullptr;
    int index = FindTrack(name);
    if (index < 0)
        index = AddTrack(name, name);
    if (index < 0)
        return;
    m_tracks[size_t(index)]->cues.push_back({start, text});
}

void CSamPa2::ParseBody()
{
    // Outside a cue only SYNC, which sets the start, and P, which opens a cue, have an effect.
    // Inside a cue, text runs and tags build the text until a SYNC, BODY end or a P that ends the
    // cue closes it.
    bool inCue = false;
    CString cue;
    bool lastWasText = false;
    bool classSet = false;
    CString currentClass;
    bool haveSync = false;
    INT32 lastStart = 0;
    COLORREF color = m_defaultColor;
    std::vector<COLORREF> colorStack;

    auto endCue = [&] {
        inCue = false;
        // A cue ahead of every SYNC has no time to be shown at.
        if (haveSync)
            AddEntry(classSet ? &currentClass : nullptr, lastStart, DecodeEntities(cue));
    };

    for (size_t k = 0; k < m_tokens.size();) {
        const CString& token = m_tokens[k];
        // Safe to index: the tokenizer never makes an empty token.
        const bool isText = token[0] != L'<';
        SSamiTag tag;
        const bool isTag = !isText && ParseTag(token, tag);

        if (!inCue) {
            if (isTag && tag.type == SAMITAG_SYNC) {
                lastStart = tag.start;
                haveSync = true;
            } else if (isTag && tag.type == SAMITAG_P) {
                if (tag.hasClass) {
                    currentClass = tag.className;
                    classSet = true;
                }
                // Every cue starts at the default colour with an empty stack, so colours never
                // carry over between cues.
                color = m_defaultColor;
                colorStack.clear();
                cue.Empty();
                lastWasText = false;
                inCue = true;
            }
            ++k;
            continue;
        }

        if (isText) {
            // The separator goes only between text runs that follow one another directly, since
            // any tag in between clears lastWasText.
            if (lastWasText && !cue.IsEmpty())
                cue.AppendChar(m_joinLines ? L'\n' : L' ');
            // The line break that ends a run is the file's, not the cue's: a CR goes with the
            // entities, and a bare LF (a file with Unix line ends) must not stay either.
            if (token[token.GetLength() - 1] == L'\n')
                cue.Append(token.GetString(), token.GetLength() - 1);
            else
                cue += token;
            lastWasText = true;
            ++k;
            continue;
        }
        if (!isTag) {
            ++k;
            continue;
        }
        lastWasText = false;
        switch (tag.type) {
        case SAMITAG_SYNC:
        case SAMITAG_BODY_END:
            endCue();
            // Because k is not advanced, the token is read again outside the cue, where a SYNC
            // then sets the next start.
            continue; // the same token again, outside the cue
        case SAMITAG_P:
            // A P without a class, or with a class other than the current one, ends the cue. A P
            // of the same class, or a classed P before any class was set, stays in the cue as a
            // line break.
            if (!tag.hasClass || (classSet && tag.className.CompareNoCase(currentClass) != 0)) {
                endCue();
                continue;
            }
            cue.AppendChar(L'\n');
            break;
        case SAMITAG_BR: cue.AppendChar(L'\n'); break;
        case SAMITAG_B: cue += L"@@<"; break;
        case SAMITAG_B_END: cue += L"@@>"; break;
        case SAMITAG_I: cue += L"@@/"; break;
        case SAMITAG_I_END: cue += L"@@\\"; break;
        case SAMITAG_U: cue += L"@@_"; break;
        case SAMITAG_U_END: cue += L"@@-"; break;
        case SAMITAG_FONT:
            // Every FONT pushes, even one with no colour, so its /FONT pops back to the colour it
            // found.
            colorStack.push_back(color);
            if (tag.color != -1) {
                color = COLORREF(tag.color);
                AppendColorCode(cue, color);
            }
            break;
        case SAMITAG_FONT_END:
            // A /FONT without a matching FONT changes nothing.
            if (!colorStack.empty()) {
                color = colorStack.back();
                colorStack.pop_back();
                AppendColorCode(cue, color);
            }
            break;
        default: break;
        }
        ++k;
    }
    // A cue still open when the tokens run out is kept.
    if (inCue)
        endCue();
}

CString CSamPa2::DecodeEntities(const CString& text)
{
    CString out = text;
    // "&lt;" and "&quot;" need their semicolon; the other names take it when present.
    out.Remove(L'\r');
    out.Replace(L'\t', L' ');
    ReplaceEntity(out, L"&nbsp", L' ');
    out.Replace(L"&lt;", L"<");
    ReplaceEntity(out, L"&gt", L'>');
    ReplaceEntity(out, L"&amp", L'&');
    ReplaceEntity(out, L"&shy", L'-');
    ReplaceEntity(out, L"&apos", L'\'');
    out.Replace(L"&quot;", L"\"");
    // The numeric pass, which rebuilds the whole text, runs only when "&#" occurs.
    if (out.Find(L"&#") >= 0)
        out = DecodeNumericReferences(out);
    return out;
}

void CSamPa2::SortCues(std::vector<SSubtitle::SCue>& cues, size_t* comparisons)
{
    size_t counted = 0;
    // Compacts in place: each cue whose start equals the previous kept one adds its text, after an
    // LF, to that cue and is removed.
    auto joinEqualNeighbours = [&cues] {
        size_t kept = 0;
        for (size_t r = 0; r < cues.size(); ++r) {
            if (kept > 0 && cues[kept - 1].start == cues[r].start) {
                JoinCueTexts(cues[kept - 1].text, cues[r].text);
            } else {
                if (kept != r)
                    cues[kept] = std::move(cues[r]);
                ++kept;
            }
        }
        cues.resize(kept);
    };
    joinEqualNeighbours();
    const auto byStart = [](const SSubtitle::SCue& a, const SSubtitle::SCue& b) { return a.start < b.start; };
    if (std::is_sorted(cues.begin(), cues.end(), byStart)) {
        if (comparisons)
            *comparisons = cues.size();
        return; // strictly ascending now: the exchange sort and the second join change nothing
    }
    const size_t n = cues.size();
    std::vector<INT32> starts(n);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) {
        starts[i] = cues[i].start;
        order[i] = i;
    }
    // Without equal starts every sort gives the exchange sort's order; with them the exchange
    // sort is not stable and equal starts are joined in the order it leaves them, so it runs as
    // it is while that stays cheap.
    std::vector<INT32> distinct(starts);
    // Sorting a copy of the starts shows whether equal starts remain that are not neighbours;
    // these comparisons are counted too.
    std::sort(distinct.begin(), distinct.end(), [&counted](INT32 a, INT32 b) { return ++counted, a < b; });
    const bool repeated = std::adjacent_find(distinct.begin(), distinct.end()) != distinct.end();
    // The exchange sort costs about n * n / 2 comparisons, around two million at 2048 cues.
    if (repeated && n <= kMaxExchangeSortCues) {
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = i + 1; j < n; ++j) {
                ++counted;
                // Swapping on strictly less only, across any distance, is what makes this order
                // unstable.
                if (starts[j] < starts[i]) {
                    std::swap(starts[i], starts[j]);
                    std::swap(order[i], order[j]);
                }
            }
        }
    } else {
        // stable_sort keeps file order among equal starts.
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return ++counted, starts[a] < starts[b]; });
    }
    if (comparisons)
        *comparisons = counted;
    std::vector<SSubtitle::SCue> sorted;
    sorted.reserve(n);
    for (size_t i : order)
        sorted.push_back(std::move(cues[i]));
    cues.swap(sorted);
    // Equal starts that the sort brought together are joined here.
    joinEqualNeighbours();
}

void CSamPa2::SortTracks()
{
    for (auto& track : m_tracks)
        SortCues(track->cues);
}

void CSamPa2::RemoveEmptyTracks()
{
    // Indexes shift once tracks are removed, so the class map is rebuilt from the remaining
    // tracks.
    m_tracks.erase(std::remove_if(m_tracks.begin(), m_tracks.end(),
                                  [](const std::unique_ptr<SSubtitle>& t) { return t->cues.empty(); }),
                   m_tracks.end());
    m_trackByClass.clear();
    for (size_t i = 0; i < m_tracks.size(); ++i)
        m_trackByClass.emplace(FoldClass(m_tracks[i]->className), int(i));
}

std::vector<SSubtitle::SCue> CSamPa2::MergeTracks(const std::vector<SSubtitle::SCue>& a,
                                                  const std::vector<SSubtitle::SCue>& b, size_t& budget)
{
    // Whether the other list's text may stand beside this entry's, taking it from the budget.
    const auto stack = [&budget](const CString& other) {
        // The extra character pays for the LF that joins the texts.
        const size_t cost = size_t(other.GetLength()) + 1;
        if (cost > budget)
            return false;
        budget -= cost;
        return true;
    };
    std::vector<SSubtitle::SCue> merged;
    merged.reserve(a.size() + b.size());
    size_t ia = 0, ib = 0;
    const SSubtitle::SCue* currentA = nullptr;
    const SSubtitle::SCue* currentB = nullptr;
    while (ia < a.size() && ib < b.size()) {
        const SSubtitle::SCue& nextA = a[ia];
        const SSubtitle::SCue& nextB = b[ib];
        // Equal starts make one cue with B's text above A's; this costs nothing from the budget.
        if (nextA.start == nextB.start) {
            CString text = nextB.text;
            JoinCueTexts(text, nextA.text);
            merged.push_back({nextA.start, text});
            currentA = &nextA;
            currentB = &nextB;
            ++ia;
            ++ib;
        } else if (nextB.start < nextA.start) {
            CString text = nextB.text;
            // With A = {0 "a", 10 "a2"} and B = {5 "b"}, the output is 0 "a", 5 "b\na", 10
            // "b\na2".
            if (currentA && !currentA->text.IsEmpty() && stack(currentA->text))
                JoinCueTexts(text, currentA->text);
            merged.push_back({nextB.start, text});
            currentB = &nextB;
            ++ib;
        } else {
            CString text;
            if (currentB && !currentB->text.IsEmpty() && stack(currentB->text)) {
                text = currentB->text;
                text.AppendChar(L'\n');
            }
            text += nextA.text;
            merged.push_back({nextA.start, text});
            currentA = &nextA;
            ++ia;
        }
    }
    // Once one list is used up, the other's remaining cues are copied unchanged, without the last
    // text of the finished list.
    for (; ia < a.size(); ++ia)
        merged.push_back(a[ia]);
    for (; ib < b.size(); ++ib)
        merged.push_back(b[ib]);
    return merged;
}

void CSamPa2::BuildMergedTrack()
{
    m_merged.reset();
    if (m_tracks.size() < 2)
        return;
    auto merged = std::make_unique<SSubtitle>();
    merged->languageId = 0;
    // One budget is shared by all the merges, so later tracks stack only what earlier merges left.
    size_t budget = kMaxStackedChars;
    merged->cues = MergeTracks(m_tracks[0]->cues, m_tracks[1]->cues, budget);
    // Each further track is merged in as B, so its text shows above everything merged before it.
    for (size_t i = 2; i < m_tracks.size() && i < size_t(kMaxMergedTracks); ++i)
        merged->cues = MergeTracks(merged->cues, m_tracks[i]->cues, budget);
    m_merged = std::move(merged);
}

void CSamPa2::FinishTracks()
{
    auto finish = [](SSubtitle& track) {
        // Cues are already in start order, so entries are appended in that order.
        for (const SSubtitle::SCue& cue : track.cues)
            track.entries.Append(cue.start, cue.text);
        // Swapping with an empty vector releases the capacity, which clear would keep.
        std::vector<SSubtitle::SCue>().swap(track.cues);
    };
    for (auto& track : m_tracks)
        finish(*track);
    if (m_merged)
        finish(*m_merged);
    // Positions point into the entry lists; the text and tokens are not needed once they exist.
    m_tokens.clear();
    m_tokens.shrink_to_fit();
    m_text.Empty();
}
