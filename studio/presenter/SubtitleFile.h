// Finding the subtitle file that lies beside a media file.
#pragma once

#include <windows.h>

#include "framework.h"

// The first existing file named after the media path with a subtitle extension ("rt", "smi",
// "smil", "srt", "idx", "sub", "rar", "cap"), then the "smi" name with '-' as '_' and with '_' as
// '-'; empty when none exists. Never the media file itself.
CString FindSubtitleFile(LPCWSTR mediaPath);
