// The colour names a SAMI FONT tag may use, as HTML writes them.
#pragma once

#include <windows.h>

#include "framework.h"

// Lower-case names to COLORREF values (red in the low byte), kept in the map's pointer slots. The
// list is the one subtitle files of the studio's time were written against: purple, indigo and
// darkmagenta are not in it, so those names fall through to the "#RRGGBB" reading and fail.
class CHtmlColorMap : public CMapStringToPtr {
public:
    CHtmlColorMap();

    // FALSE for a name the map does not hold; the name must already be lower case.
    BOOL LookupColor(LPCWSTR name, COLORREF& color) const;
};

// The one map, built on first use and only read afterwards, so any thread may look names up.
const CHtmlColorMap& HtmlColorMap();
