// Small helpers of the launcher module; all texts are ANSI. Only the download routine's cancel
// request (HttpGetFileCancel, common/net/HttpGetFile.h) keeps state.
#pragma once

#include "framework.h"

// CRC-32 of IEEE 802.3 and zlib; chained from 0 over consecutive blocks it gives the whole data's.
UINT32 Crc32Update(UINT32 crc, const void* data, size_t length);
// The CRC of the file from the offset to its end; FALSE (crc untouched) when it cannot be opened.
BOOL FileCrc32(LPCSTR pszPath, UINT32* pCrc, DWORD dwOffset);

// A value of a predefined root named exactly ("HKEY_LOCAL_MACHINE", ...); FALSE for any other root.
BOOL ParseRegistryRoot(LPCSTR pszRoot, LPCSTR pszKey, LPCSTR pszValueName, CStringA& strValue);
// "ROOT\key\path\value" (one backslash: a value of the root key itself).
BOOL ReadRegistryPathValue(LPCSTR pszPath, CStringA& strValue);

// A new empty file in the folder (the temporary folder when none or no such folder), named
// "t<index><tick>.tmp"; created exclusively, so two callers never get one name. Empty when no
// name could be created.
CStringA MakeUniqueTempFile(LPCSTR pszFolder);

// A folder of the launcher's own for one command's downloads: a new, randomly named folder in the
// parent that only the current user may open, created by us (so nothing was planted in it), and
// removed with everything in it when the object goes. Path() ends with '\\'; empty when Create failed.
class CPrivateFolder {
public:
    CPrivateFolder() = default;
    ~CPrivateFolder() { Remove(); }
    CPrivateFolder(const CPrivateFolder&) = delete;
    CPrivateFolder& operator=(const CPrivateFolder&) = delete;

    BOOL Create(LPCSTR pszParent);
    void Remove();
    const CStringA& Path() const { return m_strPath; }

private:
    CStringA m_strPath;
};

// Private-profile access; a file name without ':' or a leading "\\" is relative to the folder of
// the host program.
CStringA GetIniString(LPCSTR pszSection, LPCSTR pszKey, LPCSTR pszDefault, LPCSTR pszFile);
BOOL WriteIniString(LPCSTR pszSection, LPCSTR pszKey, LPCSTR pszValue, LPCSTR pszFile);
BOOL WritePrivateProfileInt(LPCSTR pszSection, LPCSTR pszKey, int nValue, LPCSTR pszFile);

// An Internet shortcut; the icon lines only with an icon file. TRUE when the file exists afterwards.
BOOL WriteInternetShortcut(LPCSTR pszFile, LPCSTR pszUrl, LPCSTR pszIconFile, int nIconIndex);

// The file name of the URL's path; FALSE (and empty) when the URL cannot be parsed.
BOOL ParseUrlParts(LPCSTR pszUrl, CStringA& strFileName);

// & > < " ' as entities (the ampersand first); in double quotes unless bNoQuotes.
CStringA EscapeXmlText(LPCSTR pszText, BOOL bNoQuotes);

// The text in the code page, terminated, on the heap (free it with free()); null on failure.
char* WideToMultiByteAlloc(LPCWSTR pszText, UINT nCodePage);

// Dispatches what is waiting for the window (all windows of the thread when none).
void PumpWindowMessages(HWND hWnd);

// Digits of the number with a ',' before every third from the right: 1234567 gives "1,234,567".
CStringA FormatThousands(int nValue);
