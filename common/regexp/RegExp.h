// CRegExp: wide-character regular expressions with ten groups, compiled once and matched many
// times. Copies share one compiled program until one of them matches (copy on write), so copies can
// match on different threads.
//
// Syntax: literals, '.', [set] and [^set] with ranges, '*', '+', '?' (greedy), '|', (groups) up to
// nine, '^' and '$' for the subject's start and end, \< and \> for word starts and ends, and a
// backslash before any other character for that character itself. Characters are UTF-16 code units.
//
// The string type stays outside the engine: CRegStringAdapter<TString> says how to read one and
// how to make one, and TRegExp<TString> does the rest. CRegExp is the framework CString's binding;
// other string classes specialise the adapter.
#pragma once

#include "RegProgram.h"
#include "framework.h"

#include <memory>
#include <string>

// The engine core behind every binding: patterns and subjects as UTF-16 pointer and length.
class CRegExpBase : public CRegErrorHandler
{
public:
    static const unsigned long DEFAULT_STEP_LIMIT = 10000000;

    // No program: every operation fails with "NULL regexp".
    CRegExpBase();
    // Compiles (a null pattern fails with "NULL argument to regcomp"); with ignoreCase, letters
    // outside bracket expressions match either case.
    CRegExpBase(const wchar_t* pattern, bool ignoreCase);
    CRegExpBase(const CRegExpBase& other);
    CRegExpBase& operator=(const CRegExpBase& other);
    ~CRegExpBase();

    // Every operation below clears the error text first.

    // Groups set in a row from group 0 by the last match, minus 1: -1 after a failed match and
    // without a program.
    int GetGroupCount();
    // Characters in group n (0 to 9) of the last match; 0 for a group that did not take part and
    // for a number outside 0 to 9 ("Unknown error").
    int GetGroupLength(int n);
    // Where group n starts in the last subject, -1 when it did not take part (and as for
    // GetGroupLength).
    int GetGroupOffset(int n);

    // Node steps one match may take before it gives up with "regexp too complex".
    void SetStepLimit(unsigned long steps) { m_nStepLimit = steps; }
    unsigned long GetStepLimit() const { return m_nStepLimit; }

    // The compiled program (null without one), for tools that show it.
    const CRegProgram* GetProgram() const { return m_pProgram; }

protected:
    // Keeps its own copy of the subject, which the groups point into.
    bool MatchText(const wchar_t* subject, int length);
    // Start and length of group n, or false (error set when the number or the program is missing).
    bool GetGroupSpan(int n, const wchar_t** start, int* length);

private:
    void Unshare();

    CRegProgram* m_pProgram = nullptr;
    // Shared with copies, so groups of a shared program stay readable from each of them.
    std::shared_ptr<std::wstring> m_pSubject;
    unsigned long m_nStepLimit = DEFAULT_STEP_LIMIT;
};

// How the engine reads and makes a string type; this form fits the framework's CStringT.
template <class TString>
struct CRegStringAdapter
{
    static const wchar_t* Data(const TString& s) { return s.GetString(); }
    static int Length(const TString& s) { return s.GetLength(); }
    static TString Make(const wchar_t* text, int length) { return TString(text, length); }
};

template <>
struct CRegStringAdapter<std::wstring>
{
    static const wchar_t* Data(const std::wstring& s) { return s.c_str(); }
    static int Length(const std::wstring& s) { return static_cast<int>(s.size()); }
    static std::wstring Make(const wchar_t* text, int length) { return std::wstring(text, length); }
};

template <class TString, class TAdapter = CRegStringAdapter<TString>>
class TRegExp : public CRegExpBase
{
public:
    TRegExp() = default;
    TRegExp(const TString& pattern, bool ignoreCase = false)
        : CRegExpBase(TAdapter::Data(pattern), ignoreCase)
    {
    }
    TRegExp(const wchar_t* pattern, bool ignoreCase = false) : CRegExpBase(pattern, ignoreCase) {}

    // True when the pattern matches anywhere in the subject (the leftmost match).
    bool Match(const TString& subject)
    {
        return MatchText(TAdapter::Data(subject), TAdapter::Length(subject));
    }
    // The text of group n of the last match; empty when it did not take part, for a number outside
    // 0 to 9 and without a program.
    TString GetGroup(int n)
    {
        const wchar_t* start = nullptr;
        int length = 0;
        if (!GetGroupSpan(n, &start, &length))
            return TAdapter::Make(L"", 0);
        return TAdapter::Make(start, length);
    }
};

// The studio's binding, over the framework string.
typedef TRegExp<CString> CRegExp;
