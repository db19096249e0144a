// The matcher: a backtracking walk over the program with its choice points on a heap stack, so
// neither the subject nor the pattern can grow the native stack. Whether the rest of the program
// matches from a (node, position) pair does not depend on the groups (there are no
// back-references), so a choice node that failed at a position fails there again: a table of such
// pairs keeps the work polynomial, and a step budget bounds it whatever happens.
#include "RegProgram.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace {

const unsigned kUnset = 0xFFFFFFFFu;
// The table of failed pairs is kept only while it fits in this many bytes.
const size_t kMemoBytes = 4 * 1024 * 1024;
// 12 bytes a frame: 48 MB of choice points at most.
const size_t kMaxFrames = 4 * 1024 * 1024;

enum EFrame : unsigned short {
    FRAME_ALT,    // the next alternative of a BRANCH choice; aux = the BRANCH that opened it
    FRAME_MEMO,   // the last alternative of that choice is running: mark it failed when popped
    FRAME_STAR,   // a STAR or PLUS at pos; aux = the count being tried
    FRAME_START,  // undo a group start; node = group, aux = the old value
    FRAME_END,    // undo a group end
};

// Stacks this big are given back after the match.
const size_t kKeptFrames = 64 * 1024;

static_assert(sizeof(SRegFrame) == 12, "frames stay small: a long subject can stack many");

bool IsWordChar(wchar_t ch)
{
    return ch == L'_' || std::iswalnum(ch);
}

bool InSet(const RegWord* set, wchar_t ch)
{
    for (; *set; ++set) {
        if (*set == ch)
            return true;
    }
    return false;
}

// Linear whatever the texts: the literal can be long and the subject hostile.
bool ContainsLiteral(const wchar_t* subject, unsigned length, const RegWord* literal, int literalLength)
{
    std::vector<int> border(literalLength, 0);
    for (int i = 1, k = 0; i < literalLength; ++i) {
        while (k > 0 && literal[i] != literal[k])
            k = border[k - 1];
        if (literal[i] == literal[k])
            ++k;
        border[i] = k;
    }
    for (unsigned i = 0, k = 0; i < length; ++i) {
        while (k > 0 && subject[i] != literal[k])
            k = border[k - 1];
        if (subject[i] == literal[k] && ++k == static_cast<unsigned>(literalLength))
            return true;
    }
    return false;
}

class CRegMatcher : public CRegProgramAccessor
{
public:
    CRegMatcher(RegWord* words, const std::vector<short>& choiceIndex, int choiceNodes,
                std::vector<SRegFrame>& stack, std::vector<unsigned long long>& failed,
                const wchar_t* subject, unsigned length, unsigned long stepLimit)
        : CRegProgramAccessor(words),
          m_choiceIndex(choiceIndex),
          m_nChoiceNodes(choiceNodes),
          m_s(subject),
          m_nLength(length),
          m_nStepLimit(stepLimit),
          m_stack(stack),
          m_failed(failed)
    {
        m_failed.clear();
    }
    // Big stacks and tables of one long subject are not kept for all later matches.
    ~CRegMatcher()
    {
        m_stack.clear();
        if (m_stack.capacity() > kKeptFrames)
            m_stack.shrink_to_fit();
        if (m_failed.capacity() * sizeof(m_failed[0]) > kMemoBytes / 4)
            m_failed = {};
    }

    // 1 for a match from position at, 0 for none, -1 for an error (the error code says which).
    int Try(unsigned at);
    using CRegErrorHandler::GetErrorCode;

    unsigned m_start[REG_GROUPS];
    unsigned m_end[REG_GROUPS];

private:
    bool Step(int& scan, unsigned& pos);
    bool Backtrack(int& scan, unsigned& pos);
    bool Push(EFrame kind, int node, unsigned pos, unsigned aux);
    unsigned Repeat(int node, unsigned pos);
    bool NextCount(int star, unsigned pos, unsigned from, unsigned* count) const;
    bool Failed(int node, unsigned pos) const;
    void MarkFailed(int node, unsigned pos, unsigned count = 1);
    void MarkStarFailed(int star, unsigned pos, unsigned run);
    int Fail(int code)
    {
        SetError(code);
        return -1;
    }

    const std::vector<short>& m_choiceIndex;
    const int m_nChoiceNodes;
    const wchar_t* const m_s;
    const unsigned m_nLength;
    const unsigned long m_nStepLimit;
    unsigned long long m_nSteps = 0;
    std::vector<SRegFrame>& m_stack;
    std::vector<unsigned long long>& m_failed;
    bool m_bMemoDecided = false;
};

int CRegMatcher::Try(unsigned at)
{
    for (int i = 0; i < REG_GROUPS; ++i)
        m_start[i] = m_end[i] = kUnset;
    m_stack.clear();
    int scan = 1;
    unsigned pos = at;
    for (;;) {
        if (++m_nSteps > m_nStepLimit)
            return Fail(REGERR_TOO_COMPLEX);
        if (scan == 0)
            return Fail(REGERR_POINTERS);
        if (Op(scan) == REG_END) {
            m_start[0] = at;
            m_end[0] = pos;
            return 1;
        }
        if (!Step(scan, pos) && !Backtrack(scan, pos))
            return HasError() ? -1 : 0;
        if (HasError())
            return -1;
    }
}

// Runs one node: false when it fails here. On success scan and pos move on.
bool CRegMatcher::Step(int& scan, unsigned& pos)
{
    const RegWord op = Op(scan);
    int next = Next(scan);
    switch (op) {
    case REG_BOL:
        if (pos != 0)
            return false;
        break;
    case REG_EOL:
        if (pos != m_nLength)
            return false;
        break;
    case REG_WORDA:
        if (pos >= m_nLength || !IsWordChar(m_s[pos]) || (pos > 0 && IsWordChar(m_s[pos - 1])))
            return false;
        break;
    case REG_WORDZ:
        if (pos < m_nLength && IsWordChar(m_s[pos]))
            return false;
        break;
    case REG_ANY:
        if (pos >= m_nLength)
            return false;
        ++pos;
        break;
    case REG_EXACTLY: {
        const RegWord* text = m_pWords + Operand(scan);
        for (; *text; ++text, ++pos) {
            if (pos >= m_nLength || m_s[pos] != *text)
                return false;
        }
        break;
    }
    case REG_ANYOF:
    case REG_ANYBUT:
        if (pos >= m_nLength || InSet(m_pWords + Operand(scan), m_s[pos]) != (op == REG_ANYOF))
            return false;
        ++pos;
        break;
    case REG_NOTHING:
    case REG_BACK:
        break;
    case REG_BRANCH:
        if (!next || Op(next) != REG_BRANCH) {
            next = Operand(scan);  // one alternative: no choice
            break;
        }
        if (Failed(scan, pos))
            return false;
        if (!Push(FRAME_ALT, next, pos, scan))
            return false;
        next = Operand(scan);
        break;
    case REG_STAR:
    case REG_PLUS: {
        if (Failed(scan, pos))
            return false;
        unsigned count;
        const unsigned run = Repeat(Operand(scan), pos);
        if (!NextCount(scan, pos, run, &count)) {
            MarkStarFailed(scan, pos, run);
            return false;
        }
        if (!Push(FRAME_STAR, scan, pos, count))
            return false;
        pos += count;
        break;
    }
    default:
        if (op > REG_OPEN && op < REG_OPEN + REG_GROUPS) {
            const int n = op - REG_OPEN;
            if (!Push(FRAME_START, n, pos, m_start[n]))
                return false;
            m_start[n] = pos;
        } else if (op > REG_CLOSE && op < REG_CLOSE + REG_GROUPS) {
            const int n = op - REG_CLOSE;
            if (!Push(FRAME_END, n, pos, m_end[n]))
                return false;
            m_end[n] = pos;
        } else {
            SetError(REGERR_CORRUPTION);
            return false;
        }
    }
    scan = next;
    return true;
}

// Unwinds to the latest choice with something left to try; false when none is left.
bool CRegMatcher::Backtrack(int& scan, unsigned& pos)
{
    while (!m_stack.empty() && !HasError()) {
        const SRegFrame frame = m_stack.back();
        m_stack.pop_back();
        switch (frame.kind) {
        case FRAME_START:
            m_start[frame.node] = frame.aux;
            break;
        case FRAME_END:
            m_end[frame.node] = frame.aux;
            break;
        case FRAME_MEMO:
            MarkFailed(frame.node, frame.pos);
            break;
        case FRAME_ALT: {
            const int following = Next(frame.node);
            if (following && Op(following) == REG_BRANCH)
                m_stack.push_back({FRAME_ALT, static_cast<unsigned short>(following), frame.pos, frame.aux});
            else
                m_stack.push_back({FRAME_MEMO, static_cast<unsigned short>(frame.aux), frame.pos, 0});
            scan = Operand(frame.node);
            pos = frame.pos;
            return true;
        }
        case FRAME_STAR: {
            unsigned count;
            if (frame.aux > 0 && NextCount(frame.node, frame.pos, frame.aux - 1, &count)) {
                m_stack.push_back({FRAME_STAR, frame.node, frame.pos, count});
                scan = Next(frame.node);
                pos = frame.pos + count;
                return true;
            }
            MarkStarFailed(frame.node, frame.pos, Repeat(Operand(frame.node), frame.pos));
            break;
        }
        }
    }
    return false;
}

bool CRegMatcher::Push(EFrame kind, int node, unsigned pos, unsigned aux)
{
    if (m_stack.size() >= kMaxFrames) {
        SetError(REGERR_TOO_COMPLEX);
        return false;
    }
    m_stack.push_back({kind, static_cast<unsigned short>(node), pos, aux});
    return true;
}

// How often the simple node matches in a row from pos.
unsigned CRegMatcher::Repeat(int node, unsigned pos)
{
    const RegWord* operand = m_pWords + Operand(node);
    unsigned end = pos;
    switch (Op(node)) {
    case REG_ANY:
        end = m_nLength;
        break;
    case REG_EXACTLY:
        while (end < m_nLength && m_s[end] == operand[0])
            ++end;
        break;
    case REG_ANYOF:
        while (end < m_nLength && InSet(operand, m_s[end]))
            ++end;
        break;
    case REG_ANYBUT:
        while (end < m_nLength && !InSet(operand, m_s[end]))
            ++end;
        break;
    default:
        SetError(REGERR_REPEAT);
        return 0;
    }
    m_nSteps += end - pos;
    return end - pos;
}

// The largest count from `from` down that the star may take: at least its minimum, and followed by
// the first character of a literal that comes next.
bool CRegMatcher::NextCount(int star, unsigned pos, unsigned from, unsigned* count) const
{
    const unsigned minimum = Op(star) == REG_PLUS ? 1 : 0;
    const int next = Next(star);
    const RegWord nextChar = next && Op(next) == REG_EXACTLY ? m_pWords[Operand(next)] : 0;
    for (unsigned n = from;; --n) {
        if (n < minimum)
            return false;
        if (!nextChar || (pos + n < m_nLength && m_s[pos + n] == nextChar)) {
            *count = n;
            return true;
        }
        if (n == 0)
            return false;
    }
}

bool CRegMatcher::Failed(int node, unsigned pos) const
{
    if (m_failed.empty())
        return false;
    const size_t bit = static_cast<size_t>(m_choiceIndex[node]) * (m_nLength + 1) + pos;
    return (m_failed[bit / 64] >> (bit % 64)) & 1;
}

// A star that failed from pos tried every end its run allows; from a later position inside the
// run it would try some of the same ends and no others, so it fails there too.
void CRegMatcher::MarkStarFailed(int star, unsigned pos, unsigned run)
{
    MarkFailed(star, pos, run + 1);
}

// Marks (node, pos) and the count - 1 positions after it.
void CRegMatcher::MarkFailed(int node, unsigned pos, unsigned count)
{
    if (!m_bMemoDecided) {
        m_bMemoDecided = true;
        const unsigned long long bits = static_cast<unsigned long long>(m_nChoiceNodes) * (m_nLength + 1ull);
        if (bits / 8 <= kMemoBytes)
            m_failed.assign(bits / 64 + 1, 0);
    }
    if (m_failed.empty())
        return;
    const size_t row = static_cast<size_t>(m_choiceIndex[node]) * (m_nLength + 1);
    for (size_t bit = row + pos; bit < row + pos + count; ++bit)
        m_failed[bit / 64] |= 1ull << (bit % 64);
}

} // namespace

bool CRegProgram::Exec(const wchar_t* subject, int length, unsigned long stepLimit)
{
    ClearError();
    ClearGroups();
    m_nGroupCount = -1;
    if (!subject || length < 0) {
        SetError(REGERR_NULL_SUBJECT);
        return false;
    }
    if (!m_pProgram || m_pProgram[0] != REG_MAGIC) {
        SetError(REGERR_CORRUPTED);
        return false;
    }
    const unsigned n = static_cast<unsigned>(length);
    if (m_pRequired && !ContainsLiteral(subject, n, m_pRequired, m_nRequired))
        return false;

    CRegMatcher matcher(m_pProgram, m_choiceIndex, m_nChoiceNodes, m_stack, m_failed, subject, n, stepLimit);
    int result = 0;
    if (m_bAnchored) {
        result = matcher.Try(0);
    } else if (m_chFirst) {
        // Every match starts with the whole literal of the first node: try only where it stands.
        const RegWord* lead = m_pProgram + REG_NODE_WORDS * 2 + 1;
        unsigned leadLength = 0;
        while (lead[leadLength])
            ++leadLength;
        const wchar_t* end = subject + n;
        for (const wchar_t* p = subject; result == 0 && (p = std::wmemchr(p, m_chFirst, end - p)); ++p) {
            if (static_cast<unsigned>(end - p) < leadLength)
                break;
            if (std::equal(lead + 1, lead + leadLength, p + 1))
                result = matcher.Try(static_cast<unsigned>(p - subject));
        }
    } else {
        for (unsigned at = 0; result == 0 && at <= n; ++at)
            result = matcher.Try(at);
    }
    if (result < 0)
        SetError(matcher.GetErrorCode());
    if (result <= 0)
        return false;

    for (int i = 0; i < REG_GROUPS; ++i) {
        if (matcher.m_start[i] != kUnset && matcher.m_end[i] != kUnset) {
            m_startp[i] = subject + matcher.m_start[i];
            m_endp[i] = subject + matcher.m_end[i];
        }
    }
    m_nGroupCount = 0;
    while (m_nGroupCount < REG_GROUPS && m_startp[m_nGroupCount])
        ++m_nGroupCount;
    --m_nGroupCount;
    return true;
}
