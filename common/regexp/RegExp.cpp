/*
 * Holds a reference-counted compiled program shared between copies, and a shared copy of the last
 * subject, which the program's group pointers point into. Copying and assignment add an owner.
 * Before each match, Unshare gives this object a program of its own when others hold it, so their
 * groups are left alone. MatchText then stores the subject, runs Exec and takes its error code,
 * and the group accessors read spans back from the program.
 */
#include "RegExp.h"

#include "RegCompiler.h"

CRegExpBase::CRegExpBase() = default;

CRegExpBase::CRegExpBase(const wchar_t* pattern, bool ignoreCase)
{
    // folded must live until the program is built, because pattern then points into it; a null
    // pattern skips the rewrite and is left for CRegProgram to reject.
    std::wstring folded;
    if (pattern && ignoreCase) {
        folded = MakeCaseInsensitive(pattern);
        pattern = folded.c_str();
    }
    m_pProgram = new CRegProgram(pattern);
    // On failure the error is kept and no program remains, so later operations report a NULL
    // regexp.
    if (!m_pProgram->IsCompiled()) {
        SetError(m_pProgram->GetErrorCode());
        delete m_pProgram;
        m_pProgram = nullptr;
    }
}

CRegExpBase::CRegExpBase(const CRegExpBase& other)
    : CRegErrorHandler(other),
      m_pProgram(other.m_pProgram),
      m_pSubject(other.m_pSubject),
      m_nStepLimit(other.m_nStepLimit)
{
    if (m_pProgram)
        m_pProgram->AddOwner();
}

CRegExpBase& CRegExpBase::operator=(const CRegExpBase& other)
{
    if (this == &other)
        return *this;
    // The new owner is added before the old one is released, so assigning between two objects that
    // share one program never drops its count to zero in between.
    if (other.m_pProgram)
        other.m_pProgram->AddOwner();
    if (m_pProgram)
        m_pProgram->ReleaseOwner();
    CRegErrorHandler::operator=(other);
    m_pProgram = other.m_pProgram;
    m_pSubject = other.m_pSubject;
    m_nStepLimit = other.m_nStepLimit;
    return *this;
}

CRegExpBase::~CRegExpBase()
{
    if (m_pProgram)
        m_pProgram->ReleaseOwner();
}

// The groups of the next match go into a program of our own; the other owners keep the old one,
// and with it the groups of the subject they share with us.
void CRegExpBase::Unshare()
{
    // Runs only with a program present, since MatchText checks for one first.
    if (!m_pProgram->IsShared())
        return;
    CRegProgram* own = new CRegProgram(*m_pProgram);
    m_pProgram->ReleaseOwner();
    m_pProgram = own;
}

bool CRegExpBase::MatchText(const wchar_t* subject, int length)
{
    ClearError();
    if (!m_pProgram) {
        SetError(REGERR_NULL_REGEXP);
        return false;
    }
    Unshare();
    // Without a subject the stored copy is dropped and Exec gets null, which it reports as a null
    // subject.
    if (!subject || length < 0) {
        m_pSubject.reset();
    } else if (m_pSubject && m_pSubject.use_count() == 1 && m_pSubject->capacity() / 4 <= static_cast<size_t>(length) + 4096) {
        // No copy reads the old subject: its buffer takes the new one.
        m_pSubject->assign(subject, length);
    } else {
        // A new string is made when copies still read the old one, or when the old buffer is much
        // larger than needed. Example: capacity 100000 for 1000 characters gives 25000 > 5096.
        m_pSubject = std::make_shared<std::wstring>(subject, length);
    }
    // Exec runs on the stored copy, so group pointers stay valid after the caller's buffer is
    // gone.
    const bool matched = m_pProgram->Exec(m_pSubject ? m_pSubject->c_str() : nullptr, length,
                                          m_nStepLimit);
    SetError(m_pProgram->GetErrorCode());
    return matched;
}

int CRegExpBase::GetGroupCount()
{
    ClearError();
    if (!m_pProgram) {
        SetError(REGERR_NULL_REGEXP);
        return -1;
    }
    return m_pProgram->GetGroupCount();
}

int CRegExpBase::GetGroupLength(int n)
{
    const wchar_t* start;
    int length;
    return GetGroupSpan(n, &start, &length) ? length : 0;
}

int CRegExpBase::GetGroupOffset(int n)
{
    const wchar_t* start;
    int length;
    if (!GetGroupSpan(n, &start, &length))
        return -1;
    // The group pointers point into m_pSubject's buffer, the one Exec was given.
    return static_cast<int>(start - m_pSubject->c_str());
}

bool CRegExpBase::GetGroupSpan(int n, const wchar_t** start, int* length)
{
    ClearError();
    if (n < 0 || n >= REG_GROUPS) {
        SetError(REGERR_UNKNOWN);
        return false;
    }
    if (!m_pProgram) {
        SetError(REGERR_NULL_REGEXP);
        return false;
    }
    const wchar_t* begin = m_pProgram->GetGroupStart(n);
    const wchar_t* end = m_pProgram->GetGroupEnd(n);
    // A group that did not take part gives false with no error set.
    if (!begin || !end)
        return false;
    *start = begin;
    *length = static_cast<int>(end - begin);
    return true;
}
