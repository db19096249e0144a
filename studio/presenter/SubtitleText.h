// Reading a subtitle text file into UTF-16, and cutting the text into lines: shared by the
// subtitle parsers.
#pragma once

#include <windows.h>

#include "framework.h"

// Files larger than this are refused.
enum { SUBTITLE_FILE_MAX_BYTES = 9999999 };

// Guesses the code page of byte text. The system's guess comes from MLang, which not every system
// carries; tests put their own answer here.
class ISubtitleCodePageDetector {
public:
    // S_OK with the code page that the bytes most likely use.
    virtual HRESULT Detect(const BYTE* bytes, int size, UINT preferred, UINT* codePage) = 0;

protected:
    ~ISubtitleCodePageDetector() = default;
};

// MLang's DetectInputCodepage for double-byte text; fails where MLang is missing or a stub.
ISubtitleCodePageDetector& MLangCodePageDetector();

// How a text file is decoded: UTF-16LE after an FF FE mark; otherwise the requested code page
// when it is 0 or more, else the detector's answer when it is a CJK double-byte page (932, 936,
// 949, 950), else the fallback.
struct SSubtitleTextOptions {
    int requestedCodePage = -1;
    UINT fallbackCodePage = 0;
    ISubtitleCodePageDetector* detector = nullptr; // null: MLang
};

// The whole file decoded; FALSE when it cannot be read, is larger than the limit or its bytes do
// not convert. A DOS end-of-file mark (0x1A) at the end is not text. effectiveCodePage (may be
// null) receives the page used, 1200 for UTF-16.
BOOL ReadSubtitleTextFile(LPCWSTR path, const SSubtitleTextOptions& options, CString& text,
                          UINT* effectiveCodePage = nullptr);

// The same over bytes already read.
BOOL DecodeSubtitleText(const BYTE* bytes, size_t size, const SSubtitleTextOptions& options, CString& text,
                        UINT* effectiveCodePage = nullptr);

// The code page the options choose for bytes without a UTF-16 mark.
UINT ChooseSubtitleCodePage(const BYTE* bytes, int size, const SSubtitleTextOptions& options);

// Copies the next line into `line` and moves the cursor past it and its line break (LF or CR LF;
// a CR before anything else stays in the line). The last line needs no line break: `terminated`
// (may be null) tells whether it had one. FALSE when the text is used up.
BOOL ReadTextLine(LPCWSTR& cursor, CString& line, BOOL* terminated = nullptr);
