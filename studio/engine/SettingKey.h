// One registry key of the member's settings, opened once for a record's values. Reads accept only
// the type the value is written with: a value of another type, or a binary that is too short, is
// treated as missing, so a damaged or foreign key can never overwrite part of a field.
#pragma once

#include <windows.h>

#include "framework.h"

class CSettingKey {
public:
    CSettingKey() = default;
    ~CSettingKey() { Close(); }
    CSettingKey(const CSettingKey&) = delete;
    CSettingKey& operator=(const CSettingKey&) = delete;

    // Opens an existing key of HKEY_CURRENT_USER for reading; FALSE when it is missing, and every
    // read then keeps its default.
    BOOL OpenRead(LPCWSTR pszKey);
    // Opens the key for writing, creating it and its parents.
    BOOL Create(LPCWSTR pszKey);
    void Close();
    BOOL IsOpen() const { return m_hKey != NULL; }

    // REG_SZ only. TRUE when read; the text ends at its first zero.
    BOOL ReadText(LPCWSTR pszName, CString& strValue) const;
    // REG_DWORD of 4 bytes only.
    BOOL ReadDword(LPCWSTR pszName, DWORD& dwValue) const;
    // The field's current value is its default.
    void ReadInt(LPCWSTR pszName, int& nValue) const;
    // REG_BINARY of at least 8 bytes; the first 8 are taken.
    BOOL ReadInt64(LPCWSTR pszName, LONGLONG& llValue) const;
    // As ReadInt64, and only a finite double.
    BOOL ReadDouble(LPCWSTR pszName, double& dValue) const;
    // The stored type and size, FALSE when the value is missing.
    BOOL QueryType(LPCWSTR pszName, DWORD& dwType, DWORD& cbData) const;
    // REG_BINARY of any size.
    BOOL ReadBinary(LPCWSTR pszName, CByteArray& data) const;

    BOOL WriteText(LPCWSTR pszName, LPCWSTR pszValue) const;
    BOOL WriteDword(LPCWSTR pszName, DWORD dwValue) const;
    BOOL WriteInt(LPCWSTR pszName, int nValue) const { return WriteDword(pszName, static_cast<DWORD>(nValue)); }
    BOOL WriteBinary(LPCWSTR pszName, const void* pData, DWORD cbData) const;
    BOOL WriteInt64(LPCWSTR pszName, LONGLONG llValue) const { return WriteBinary(pszName, &llValue, 8); }
    BOOL WriteDouble(LPCWSTR pszName, double dValue) const { return WriteBinary(pszName, &dValue, 8); }

    // The cast password: REG_BINARY protected for the current Windows user, never the text itself.
    // A blob that cannot be unprotected reads as an empty password; a REG_SZ left by an older
    // install is read as it stands (the next save replaces it).
    void ReadSecret(LPCWSTR pszName, CString& strValue) const;
    BOOL WriteSecret(LPCWSTR pszName, LPCWSTR pszValue) const;

private:
    HKEY m_hKey = NULL;
};

// A count stored as DWORD, read unsigned and bounded, so that a damaged count cannot make a load walk
// billions of values.
constexpr DWORD kMaxStoredCount = 1024;

// CryptProtectData for the current user with the studio's own entropy; FALSE when the system refuses.
BOOL ProtectSecret(LPCWSTR pszText, CByteArray& blob);
// FALSE for a blob that is damaged or was protected for someone else.
BOOL UnprotectSecret(const BYTE* pData, DWORD cbData, CString& strText);
