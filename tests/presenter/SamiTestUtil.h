// What the SAMI tests share: a document around a STYLE block and a body, and the tracks of a
// parser as one comparable text.
#pragma once

#include <windows.h>

#include <string>

#include "SamPa2.h"

namespace samitest {

inline std::wstring Document(const std::wstring& styles, const std::wstring& body)
{
    return L"<SAMI>\r\n<HEAD>\r\n<TITLE>test</TITLE>\r\n<STYLE TYPE=\"text/css\">\r\n<!--\r\n"
           L"P { margin-left: 8pt; margin-right: 8pt; }\r\n" +
           styles + L"-->\r\n</STYLE>\r\n</HEAD>\r\n<BODY>\r\n" + body + L"\r\n</BODY>\r\n</SAMI>\r\n";
}

// "CLASS{start:text|...}" for every track, separated by spaces.
inline std::wstring DumpTracks(const CSamPa2& parser)
{
    std::wstring out;
    for (int i = 0; i < parser.GetTrackCount(); ++i) {
        const SSubtitle* track = parser.GetTrack(i);
        if (!out.empty())
            out += L' ';
        out += std::wstring(track->className.GetString()) + L"{";
        bool first = true;
        for (POSITION pos = track->entries.GetHeadPosition(); pos;) {
            const SSubText* entry = track->entries.GetNext(pos);
            out += (first ? L"" : L"|") + std::to_wstring(entry->start) + L":" + (entry->text ? entry->text : L"~");
            first = false;
        }
        out += L"}";
    }
    return out;
}

}  // namespace samitest
