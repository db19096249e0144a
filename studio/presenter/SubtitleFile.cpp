#include "SubtitleFile.h"

#include "Win32Util.h"

#include <wchar.h>

#include <algorithm>

namespace {

// A media file whose own extension is a subtitle one ("movie.sub" as MPEG) is not its subtitle.
bool IsSubtitleCandidate(const CString& candidate, LPCWSTR mediaPath)
{
    return FileExists(candidate) && _wcsicmp(candidate, mediaPath ? mediaPath : L"") != 0;
}

}  // namespace

CString FindSubtitleFile(LPCWSTR mediaPath)
{
    static const wchar_t* const kExtensions[] = {L"rt", L"smi", L"smil", L"srt", L"idx", L"sub", L"rar", L"cap"};
    for (const wchar_t* extension : kExtensions) {
        const CString candidate = ChangeFileExtension(mediaPath, extension);
        if (IsSubtitleCandidate(candidate, mediaPath))
            return candidate;
    }
    // Names that differ only in '-' and '_' are common among downloaded subtitle files. Only the
    // file name changes: a folder of another name is another folder.
    const CString smi = ChangeFileExtension(mediaPath, L"smi");
    const int nameStart = std::max(smi.ReverseFind(L'\\'), smi.ReverseFind(L'/')) + 1;
    const CString folder = smi.Left(nameStart);
    CString name = smi.Mid(nameStart);
    name.Replace(L'-', L'_');
    if (IsSubtitleCandidate(folder + name, mediaPath))
        return folder + name;
    name.Replace(L'_', L'-');
    if (IsSubtitleCandidate(folder + name, mediaPath))
        return folder + name;
    return CString();
}
