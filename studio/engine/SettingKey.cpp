/*
 * Wraps one HKEY_CURRENT_USER key handle for typed reads and writes of setting values, and
 * protects a password with the Windows data protection API. OpenRead or Create must come first;
 * while the key is closed every read and write fails. Sized reads first ask QueryType for the
 * stored type and byte count, then read into a buffer of that size and refuse a value whose type
 * changed or that grew in between. The secret pair stores the password only as a blob from
 * ProtectSecret and turns it back through UnprotectSecret, both built on the same entropy bytes.
 */
#include "SettingKey.h"

#include <wincrypt.h>

#include <cmath>
#include <cstring>

namespace {

// Ties the blobs to this program's purpose: another program of the same user that unprotects
// blobs blindly does not get the password without knowing it.
const char kSecretEntropy[] = "ZCStudio cast password";

// Subtracting one leaves the terminating zero out of the entropy. Protect and unprotect must build
// the same bytes, so any change to the string makes every stored password read back as empty.
DATA_BLOB EntropyBlob()
{
    DATA_BLOB blob;
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(kSecretEntropy));
    blob.cbData = sizeof(kSecretEntropy) - 1;
    return blob;
}

} // namespace

BOOL CSettingKey::OpenRead(LPCWSTR pszKey)
{
    // Close comes first so that reopening releases the old handle. On failure m_hKey goes back to
    // NULL, so IsOpen reports FALSE and every read fails.
    Close();
    if (RegOpenKeyExW(HKEY_CURRENT_USER, pszKey, 0, KEY_READ, &m_hKey) == ERROR_SUCCESS)
        return TRUE;
    m_hKey = NULL;
    return FALSE;
}

BOOL CSettingKey::Create(LPCWSTR pszKey)
{
    // As in OpenRead, the old handle is released first and a failed create leaves the key closed.
    Close();
    if (RegCreateKeyExW(HKEY_CURRENT_USER, pszKey, 0, NULL, 0, KEY_READ | KEY_WRITE, NULL, &m_hKey, NULL) ==
        ERROR_SUCCESS)
        return TRUE;
    m_hKey = NULL;
    return FALSE;
}

void CSettingKey::Close()
{
    if (m_hKey)
        RegCloseKey(m_hKey);
    m_hKey = NULL;
}

BOOL CSettingKey::QueryType(LPCWSTR pszName, DWORD& dwType, DWORD& cbData) const
{
    // Passing no data buffer asks only for the type and byte size. A closed key reports the value
    // as missing.
    return m_hKey && RegQueryValueExW(m_hKey, pszName, NULL, &dwType, NULL, &cbData) == ERROR_SUCCESS;
}

BOOL CSettingKey::ReadText(LPCWSTR pszName, CString& strValue) const
{
    DWORD type = 0;
    DWORD cb = 0;
    if (!QueryType(pszName, type, cb) || type != REG_SZ)
        return FALSE;
    // Worked example: "abc" stored with its zero has cb 8, so chars is 4 and the buffer holds 5.
    // That leaves room for an added zero even when the stored value lacks one.
    const int chars = static_cast<int>(cb / sizeof(WCHAR));
    CString text;
    LPWSTR buffer = text.GetBuffer(chars + 1);
    DWORD got = cb;
    // The read is refused if the value changed type or grew past cb since QueryType.
    if (RegQueryValueExW(m_hKey, pszName, NULL, &type, reinterpret_cast<LPBYTE>(buffer), &got) != ERROR_SUCCESS ||
        type != REG_SZ || got > cb) {
        text.ReleaseBuffer(0);
        return FALSE;
    }
    // The zero goes at the byte count actually read. ReleaseBuffer then cuts the text at its first
    // zero, so an embedded zero ends it.
    buffer[got / sizeof(WCHAR)] = 0;
    text.ReleaseBuffer();
    strValue = text;
    return TRUE;
}

BOOL CSettingKey::ReadDword(LPCWSTR pszName, DWORD& dwValue) const
{
    DWORD type = 0;
    DWORD value = 0;
    DWORD cb = sizeof(value);
    // With cb set to 4, a larger stored value fails the query and a smaller one fails the size
    // check.
    if (!m_hKey || RegQueryValueExW(m_hKey, pszName, NULL, &type, reinterpret_cast<LPBYTE>(&value), &cb) !=
                       ERROR_SUCCESS ||
        type != REG_DWORD || cb != sizeof(value))
        return FALSE;
    dwValue = value;
    return TRUE;
}

void CSettingKey::ReadInt(LPCWSTR pszName, int& nValue) const
{
    // A missing value leaves nValue unchanged. The cast back to int makes -1, stored by WriteInt
    // as 0xFFFFFFFF, read back as -1.
    DWORD value = 0;
    if (ReadDword(pszName, value))
        nValue = static_cast<int>(value);
}

BOOL CSettingKey::ReadBinary(LPCWSTR pszName, CByteArray& data) const
{
    DWORD type = 0;
    DWORD cb = 0;
    if (!QueryType(pszName, type, cb) || type != REG_BINARY)
        return FALSE;
    // The array is sized to the queried byte count before reading. An empty value skips the second
    // query and returns TRUE with an empty array.
    data.SetSize(cb);
    DWORD got = cb;
    if (cb && (RegQueryValueExW(m_hKey, pszName, NULL, &type, data.GetData(), &got) != ERROR_SUCCESS ||
               type != REG_BINARY || got > cb))
        return FALSE;
    // A got below cb trims the array when the value shrank between the two queries.
    data.SetSize(cb ? got : 0);
    return TRUE;
}

BOOL CSettingKey::ReadInt64(LPCWSTR pszName, LONGLONG& llValue) const
{
    CByteArray data;
    if (!ReadBinary(pszName, data) || data.GetSize() < 8)
        return FALSE;
    // memcpy takes the bytes whatever the buffer's alignment, in the layout WriteInt64 stored.
    std::memcpy(&llValue, data.GetData(), 8);
    return TRUE;
}

BOOL CSettingKey::ReadDouble(LPCWSTR pszName, double& dValue) const
{
    CByteArray data;
    if (!ReadBinary(pszName, data) || data.GetSize() < 8)
        return FALSE;
    double value;
    std::memcpy(&value, data.GetData(), 8);
    // NaN or infinity reads as missing, so the field keeps its value.
    if (!std::isfinite(value))
        return FALSE;
    dValue = value;
    return TRUE;
}

BOOL CSettingKey::WriteText(LPCWSTR pszName, LPCWSTR pszValue) const
{
    const CString text(pszValue);
    // The size counts the terminating zero: "abc" is (3 + 1) * 2 = 8 bytes.
    return m_hKey && RegSetValueExW(m_hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.GetString()),
                                    static_cast<DWORD>((text.GetLength() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

BOOL CSettingKey::WriteDword(LPCWSTR pszName, DWORD dwValue) const
{
    return m_hKey && RegSetValueExW(m_hKey, pszName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                                    sizeof(dwValue)) == ERROR_SUCCESS;
}

BOOL CSettingKey::WriteBinary(LPCWSTR pszName, const void* pData, DWORD cbData) const
{
    return m_hKey && RegSetValueExW(m_hKey, pszName, 0, REG_BINARY, static_cast<const BYTE*>(pData), cbData) ==
                         ERROR_SUCCESS;
}

void CSettingKey::ReadSecret(LPCWSTR pszName, CString& strValue) const
{
    DWORD type = 0;
    DWORD cb = 0;
    if (!QueryType(pszName, type, cb))
        return;
    // A REG_SZ is taken as plain text. Any other type than REG_BINARY leaves strValue unchanged.
    if (type == REG_SZ) {
        ReadText(pszName, strValue);
        return;
    }
    CByteArray blob;
    if (type != REG_BINARY || !ReadBinary(pszName, blob))
        return;
    CString text;
    // An empty blob is the empty password and never goes to the system. A blob that fails to
    // unprotect sets strValue to empty rather than keeping the old text.
    if (blob.GetSize() && !UnprotectSecret(blob.GetData(), static_cast<DWORD>(blob.GetSize()), text))
        text.Empty();
    strValue = text;
}

BOOL CSettingKey::WriteSecret(LPCWSTR pszName, LPCWSTR pszValue) const
{
    // An empty password is no secret: it is stored as an empty blob rather than asking the system.
    CByteArray blob;
    if (pszValue && *pszValue && !ProtectSecret(pszValue, blob)) {
        // Never the clear text: without protection the password is not kept at all.
        RegDeleteValueW(m_hKey, pszName);
        return FALSE;
    }
    // A null or empty password writes a zero-length binary, which ReadSecret reads back as empty
    // text.
    return WriteBinary(pszName, blob.GetData(), static_cast<DWORD>(blob.GetSize()));
}

BOOL ProtectSecret(LPCWSTR pszText, CByteArray& blob)
{
    DATA_BLOB in;
    in.pbData = reinterpret_cast<BYTE*>(const_cast<LPWSTR>(pszText));
    // The byte count leaves out the terminating zero, so "pw" gives 4 bytes. UnprotectSecret
    // builds the text from its length and needs no zero.
    in.cbData = static_cast<DWORD>(wcslen(pszText) * sizeof(WCHAR));
    DATA_BLOB entropy = EntropyBlob();
    DATA_BLOB out = {};
    if (!CryptProtectData(&in, L"ZCStudio", &entropy, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return FALSE;
    // The output buffer comes from the system. It is copied into blob and then released with
    // LocalFree.
    blob.SetSize(out.cbData);
    std::memcpy(blob.GetData(), out.pbData, out.cbData);
    LocalFree(out.pbData);
    return TRUE;
}

BOOL UnprotectSecret(const BYTE* pData, DWORD cbData, CString& strText)
{
    DATA_BLOB in;
    in.pbData = const_cast<BYTE*>(pData);
    in.cbData = cbData;
    DATA_BLOB entropy = EntropyBlob();
    DATA_BLOB out = {};
    // This only succeeds with the same entropy ProtectSecret used and for the same Windows user.
    if (!CryptUnprotectData(&in, NULL, &entropy, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return FALSE;
    // A blob of an odd length cannot hold UTF-16 text that this program protected.
    const BOOL ok = out.cbData % sizeof(WCHAR) == 0;
    if (ok)
        strText = CString(reinterpret_cast<LPCWSTR>(out.pbData), static_cast<int>(out.cbData / sizeof(WCHAR)));
    // The clear text is wiped before its buffer is released, whether it was accepted or refused.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return ok;
}
