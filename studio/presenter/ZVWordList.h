// The runs of one overlay text: cut at spaces, line feeds and style markup, wrapped greedily at a
// maximum width, and drawn a line at a time in three passes (shadow, outline, body).
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "ZVWord.h"

class ZVWordList {
public:
    // Replaces the runs with those of `text` (which may carry SubtitleStyleCode markup) in `base`
    // style; `dc` measures and must outlive the list. Never leaves the list empty.
    void Layout(LPCWSTR text, const SFontStyle& base, int spacingPercent, HDC dc, int maxWidth);
    // Draws the line that starts at run `index` with its top-left at x, y pixels into a 32-bit
    // bitmap whose rows are counted from the bottom of memory; `drawn` is every pass's area in that
    // numbering, `index` moves to the next line. 0 when `index` is past the last run.
    BOOL DrawLine(const BITMAP& bitmap, int x, int y, int& index, RECT& drawn);

    void Clear() { m_words.clear(); }
    int GetCount() const { return int(m_words.size()); }
    ZVWord& GetAt(int index) const { return *m_words[index]; }

private:
    void AddRun(const std::wstring& text, const SFontStyle& style, BOOL underline, int spacingPercent, HDC dc,
                int maxWidth, BOOL lineFeed);

    std::vector<std::unique_ptr<ZVWord>> m_words;
};
