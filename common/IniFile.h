#pragma once

#include "framework.h"

// One key and value pair in file order; also the record of an HTTP response header.
class CNameValue
{
public:
    CNameValue() {}
    CNameValue(LPCWSTR name, LPCWSTR value) : m_strName(name), m_strValue(value) {}

    CStringW m_strName;
    CStringW m_strValue;
};

// One section of a sectioned text file: its name and its entries in file order.
// Keys may repeat; lookups find the first.
class CIniSection
{
public:
    explicit CIniSection(LPCWSTR name) : m_strName(name) {}
    ~CIniSection() { RemoveAll(); }
    CIniSection(const CIniSection&) = delete;
    CIniSection& operator=(const CIniSection&) = delete;

    const CStringW& GetName() const { return m_strName; }
    void AddEntry(const CNameValue& entry);
    // First entry whose key matches without regard to case, or null.
    const CNameValue* FindEntry(LPCWSTR key) const;
    void RemoveAll();

    INT_PTR GetCount() const { return m_entries.GetCount(); }
    POSITION GetHeadPosition() const { return m_entries.GetHeadPosition(); }
    const CNameValue* GetNext(POSITION& pos) const { return m_entries.GetNext(pos); }

private:
    CStringW m_strName;
    CTypedPtrList<CPtrList, CNameValue*> m_entries;   // owned
};

// A sectioned key=value text file (the layout of Windows ini files) read
// completely into memory; the system's profile functions are not used.
// Text is UTF-16LE with a byte-order mark, or narrow text in m_nCodePage.
class CIniFile
{
public:
    CIniFile();
    ~CIniFile();
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    // Largest file LoadFile accepts.
    static const DWORD kMaxFileSize = 1000000;

    // Code page of narrow files; 0 is the system ANSI code page. Read at each load.
    UINT m_nCodePage;

    BOOL LoadFile(LPCWSTR path);
    // Adds the sections of the bytes to those already held; never reads past length.
    void ParseBytes(const BYTE* bytes, int length);
    // Adds the sections of the zero-terminated text to those already held.
    BOOL Parse(LPCWSTR text);

    int GetInt(LPCWSTR section, LPCWSTR key, int nDefault, int radix = 10) const;
    CStringW GetString(LPCWSTR section, LPCWSTR key, LPCWSTR pszDefault) const;
    BOOL Lookup(LPCWSTR section, LPCWSTR key, CStringW& value) const;
    BOOL FindEntry(LPCWSTR section, LPCWSTR key, CNameValue& entry) const;
    CIniSection* FindSection(LPCWSTR name) const;
    CIniSection* AddSection(LPCWSTR name);
    void RemoveAll();

    INT_PTR GetSectionCount() const { return m_sections.GetCount(); }
    POSITION GetHeadPosition() const { return m_sections.GetHeadPosition(); }
    CIniSection* GetNextSection(POSITION& pos) const { return m_sections.GetNext(pos); }

private:
    enum LineKind { kEmptyLine, kSectionLine, kCommentLine, kEntryLine, kOtherLine };

    BOOL ReadLine();
    LineKind ClassifyLine() const;
    static BOOL ParseKeyValue(const CStringW& line, CNameValue& entry);
    const CNameValue* FindEntry(LPCWSTR section, LPCWSTR key) const;

    CTypedPtrList<CPtrList, CIniSection*> m_sections;   // owned, in file order

    // Parsing state: the next character to read and the line just read.
    LPCWSTR m_pszPos;
    CStringW m_strLine;
};
