// The SAMI parser: the file's text, its tokens, one track per language class and the merged track
// that stacks the languages of a file with several.
#pragma once

#include <windows.h>

#include "SubPicProviderImpl.h"
#include "SubtitleText.h"
#include "framework.h"
#include "regexp/RegExp.h"

#include <memory>
#include <unordered_map>
#include <vector>

// What ParseTag makes of a tag; codes are those of the tag table, 0 for a tag it does not know.
enum SamiTagType {
    SAMITAG_UNKNOWN = 0,
    SAMITAG_SYNC = 1,
    SAMITAG_P = 2,
    SAMITAG_BR = 3,
    SAMITAG_FONT = 5,
    SAMITAG_FONT_END = 6,
    SAMITAG_RUBY = 7,
    SAMITAG_RUBY_END = 8,
    SAMITAG_RT = 9,
    SAMITAG_RP = 10,
    SAMITAG_RB = 11,
    SAMITAG_RT_END = 12,
    SAMITAG_RP_END = 13,
    SAMITAG_RB_END = 14,
    SAMITAG_SAMI = 15,
    SAMITAG_SAMI_END = 16,
    SAMITAG_HEAD = 17,
    SAMITAG_HEAD_END = 18,
    SAMITAG_TITLE = 19,
    SAMITAG_TITLE_END = 20,
    SAMITAG_STYLE = 21,
    SAMITAG_STYLE_END = 22,
    SAMITAG_BODY = 23,
    SAMITAG_BODY_END = 24,
    SAMITAG_B = 25,
    SAMITAG_B_END = 26,
    SAMITAG_I = 27,
    SAMITAG_I_END = 28,
    SAMITAG_CENTER = 29,
    SAMITAG_CENTER_END = 30,
    SAMITAG_U = 31,
    SAMITAG_U_END = 32,
};

// The language id of a class that names no language the studio knows.
enum { SAMI_LANGUAGE_UNKNOWN = 99999 };

struct SSamiTag {
    int type = SAMITAG_UNKNOWN;
    INT32 start = 0;          // SYNC: milliseconds
    bool hasClass = false;    // P: whether the tag names a class (it may name an empty one)
    CString className;        // P
    LONG color = -1;          // FONT: a COLORREF, -1 for none
};

// One language track: the entries of one class, in start order once loading is over.
struct SSubtitle {
    CString className;
    CString languageName; // upper case
    int languageId = 0;   // an LCID, SAMI_LANGUAGE_UNKNOWN, or 0 for the merged track
    CSubTextList entries;

    // While the file is parsed.
    struct SCue {
        INT32 start;
        CString text;
    };
    std::vector<SCue> cues;
};

class CSamPa2 {
public:
    CSamPa2();
    virtual ~CSamPa2();
    CSamPa2(const CSamPa2&) = delete;
    CSamPa2& operator=(const CSamPa2&) = delete;

    void SetCodePages(UINT fallback, int requested)
    {
        m_fallbackCodePage = fallback;
        m_requestedCodePage = requested;
    }
    void SetJoinLines(BOOL join) { m_joinLines = join; }
    void SetCodePageDetector(ISubtitleCodePageDetector* detector) { m_detector = detector; }

    // Reads and parses the file; `color` is where a colour change returns. FALSE when the file
    // cannot be read or holds no token; a file without cues loads with no tracks.
    BOOL Load(LPCWSTR path, COLORREF color);
    // The same over text already decoded.
    BOOL LoadText(LPCWSTR text, COLORREF color);
    void Free();

    int GetTrackCount() const { return int(m_tracks.size()); }
    const SSubtitle* GetTrack(int index) const;
    const SSubtitle* GetMergedTrack() const { return m_merged.get(); }
    // The list that the id selects: for 0 the merged track when it has entries, else the first
    // track with that id; null when there is none.
    const CSubTextList* FindEntries(int languageId) const;
    UINT GetCodePage() const { return m_codePage; }

    // The pieces of loading, in their order; public for the tables that test them.
    BOOL ReadTextFile(LPCWSTR path);
    BOOL Tokenize();
    void ParseStyles();
    BOOL ParseTag(const CString& token, SSamiTag& tag);
    void ParseBody();
    void SortTracks();
    void RemoveEmptyTracks();
    void BuildMergedTrack();

    // The tokens of a text: comments whole, other tags up to their '>' or the line's end, and
    // text runs up to a tag or through the line break, their white-space runs cut to one character.
    static void TokenizeText(const CString& text, std::vector<CString>& tokens);
    // -1 when a track of that class exists or the class or name is empty; a missing (null) class
    // or name makes both "EGCC". Else the new track's index.
    int AddTrack(LPCWSTR className, LPCWSTR languageName);
    // A missing class means the only track, or else class "EGCC"; -1 when there is no such track.
    int FindTrack(LPCWSTR className) const;

    static int GetLanguageIdOfClass(LPCWSTR className);
    // A colour name of the HTML list, or six hex digits RRGGBB after quotes and '#' are removed.
    static BOOL ParseColor(LPCWSTR text, COLORREF& color);
    static CString DecodeEntities(const CString& text);
    // Equal starts joined (earlier text, LF, later text), then start order as an exchange sort
    // leaves it, then equal starts joined again. 'comparisons', when given, counts the work.
    static void SortCues(std::vector<SSubtitle::SCue>& cues, size_t* comparisons = nullptr);
    // Tracks longer than this with equal starts that meet only after sorting join them in file
    // order: the exchange sort's own order costs time in the square of the count.
    static const size_t kMaxExchangeSortCues = 2048;
    // The cues of both lists at their own starts, each with the text of the other list's entry
    // then showing above it: B above A. Those texts from the other list come out of 'budget'
    // (characters); once it is spent an entry carries its own text only.
    static std::vector<SSubtitle::SCue> MergeTracks(const std::vector<SSubtitle::SCue>& a,
                                                    const std::vector<SSubtitle::SCue>& b, size_t& budget);
    static std::vector<SSubtitle::SCue> MergeTracks(const std::vector<SSubtitle::SCue>& a,
                                                    const std::vector<SSubtitle::SCue>& b)
    {
        size_t budget = kMaxStackedChars;
        return MergeTracks(a, b, budget);
    }
    // The merged track stacks at most this many languages and this many characters of texts
    // repeated from other lists: a long cue shown beside many cues of another language, or many
    // languages, would otherwise copy ever longer texts.
    static const int kMaxMergedTracks = 16;
    static const size_t kMaxStackedChars = 8 * 1024 * 1024;

private:
    BOOL Parse();
    void AddEntry(const CString* className, INT32 start, const CString& text);
    void FinishTracks();
    void CompilePatterns();

    COLORREF m_defaultColor = 0x00FFFFFF;
    CString m_text;
    UINT m_fallbackCodePage = 949;
    int m_requestedCodePage = -1;
    UINT m_codePage = 0;
    BOOL m_joinLines = FALSE;
    std::vector<CString> m_tokens;
    std::vector<std::unique_ptr<SSubtitle>> m_tracks;
    std::unique_ptr<SSubtitle> m_merged;
    ISubtitleCodePageDetector* m_detector = nullptr;

    // Class names folded to one case, to their track: a STYLE block may declare thousands.
    std::unordered_map<std::wstring, int> m_trackByClass;

    std::unique_ptr<CRegExp> m_reStyle;
    std::unique_ptr<CRegExp> m_reSync;
    std::unique_ptr<CRegExp> m_reClass;
    std::unique_ptr<CRegExp> m_reFont;
    std::unique_ptr<CRegExp> m_reFontColor;
    std::unique_ptr<CRegExp> m_reTag;
};
