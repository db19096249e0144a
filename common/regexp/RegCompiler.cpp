/*
 * Compiles a pattern by recursive descent: Reg handles alternation and groups, Branch sequences,
 * Piece repetition, and Atom, Bracket and Literal single items, each emitting through five virtual
 * operations. CRegValidator runs the parser only to count words, and stops counting once the limit
 * is reached. CRegCompiler runs it again to write the nodes after a magic word into a buffer of
 * that size. Links between nodes are relative offsets written by SetTail, which lets InsertNode
 * move an operand that is already emitted and put a STAR, PLUS or BRANCH in front of it.
 * MakeCaseInsensitive rewrites a pattern before either pass.
 */
#include "RegCompiler.h"

#include <cstring>
#include <cwctype>

namespace {

bool IsRepeat(wchar_t ch)
{
    return ch == L'*' || ch == L'+' || ch == L'?';
}

// Characters that end a literal run (the NUL ends everything anyway).
bool EndsRun(wchar_t ch)
{
    switch (ch) {
    case L'\n': case L'$': case L'(': case L')': case L'.': case L'[': case L'^': case L'|':
    case L'*': case L'+': case L'?':
        return true;
    default:
        return false;
    }
}

bool IsLetter(wchar_t ch)
{
    return std::iswalpha(ch) != 0;
}

} // namespace

int CRegCompilerBase::Parse(const wchar_t* pattern)
{
    m_p = pattern;
    // Group numbers start at 1; group 0 is the whole match, which the matcher fills in.
    m_nParens = 1;
    int flags;
    // A failing step both returns handle 0 and sets an error code; either one makes the parse
    // fail.
    if (!Reg(false, &flags) || HasError())
        return -1;
    return flags;
}

int CRegCompilerBase::Reg(bool paren, int* flagp)
{
    *flagp = REGF_HASWIDTH;
    int ret = 0;
    int parno = 0;
    if (paren) {
        // m_nParens holds the next group number, so at most REG_GROUPS - 1 parenthesised groups
        // are accepted.
        if (m_nParens >= REG_GROUPS) {
            SetError(REGERR_TOO_MANY_GROUPS);
            return 0;
        }
        parno = m_nParens++;
        ret = EmitNode(static_cast<RegWord>(REG_OPEN + parno));
    }

    int flags;
    int br = Branch(&flags);
    if (!br)
        return 0;
    // When there is an OPEN node it heads the chain and leads to the first BRANCH; otherwise the
    // first BRANCH is the result.
    if (ret)
        SetTail(ret, br);
    else
        ret = br;
    // The alternation has width only if every branch has it; SPSTART from any branch carries up.
    if (!(flags & REGF_HASWIDTH))
        *flagp &= ~REGF_HASWIDTH;
    *flagp |= flags & REGF_SPSTART;
    while (*m_p == L'|') {
        ++m_p;
        br = Branch(&flags);
        if (!br)
            return 0;
        // Each further BRANCH is hung at the end of the chain of alternatives, so Next steps from
        // one alternative to the next.
        SetTail(ret, br);
        if (!(flags & REGF_HASWIDTH))
            *flagp &= ~REGF_HASWIDTH;
        *flagp |= flags & REGF_SPSTART;
    }

    // The chain of alternatives and the end of each alternative's own chain both lead to the CLOSE
    // or END node; the OPEN at the head is skipped by SetOperandTail. Example: "a|b" gives BRANCH
    // -> BRANCH -> END, with EXACTLY a and EXACTLY b each leading to END.
    const int ender = EmitNode(static_cast<RegWord>(paren ? REG_CLOSE + parno : REG_END));
    SetTail(ret, ender);
    for (int node = ret; node; node = Next(node))
        SetOperandTail(node, ender);

    if (paren) {
        // The branch loop stops only at '\0', '|' or ')', and '|' is consumed above, so a group
        // must now stand on its ')'.
        if (*m_p != L')') {
            SetError(REGERR_UNTERMINATED_GROUP);
            return 0;
        }
        ++m_p;
    } else if (*m_p) {
        SetError(*m_p == L')' ? REGERR_UNMATCHED_GROUP : REGERR_JUNK);
        return 0;
    }
    return ret;
}

int CRegCompilerBase::Branch(int* flagp)
{
    *flagp = REGF_WORST;
    // The BRANCH is emitted first, so the first piece, or the NOTHING, emitted right after it
    // becomes its operand.
    const int ret = EmitNode(REG_BRANCH);
    int chain = 0;
    while (*m_p && *m_p != L'|' && *m_p != L')') {
        int flags;
        const int latest = Piece(&flags);
        if (!latest)
            return 0;
        *flagp |= flags & REGF_HASWIDTH;
        // Only the first piece decides SPSTART; each later piece is linked from the end of the one
        // before.
        if (!chain)
            *flagp |= flags & REGF_SPSTART;
        else
            SetTail(chain, latest);
        chain = latest;
    }
    // An empty alternative, as in "a|" or "()", still gets an operand: a NOTHING node.
    if (!chain)
        EmitNode(REG_NOTHING);
    return ret;
}

int CRegCompilerBase::Piece(int* flagp)
{
    int flags;
    const int ret = Atom(&flags);
    if (!ret)
        return 0;
    const wchar_t op = *m_p;
    if (!IsRepeat(op)) {
        *flagp = flags;
        return ret;
    }
    // x* or x+ on an operand that can match empty could loop without consuming anything, so it is
    // rejected; x? is allowed.
    if (!(flags & REGF_HASWIDTH) && op != L'?') {
        SetError(REGERR_EMPTY_OPERAND);
        return 0;
    }
    *flagp = op != L'+' ? (REGF_WORST | REGF_SPSTART) : (REGF_WORST | REGF_HASWIDTH);

    // x* and x? can match nothing and lose HASWIDTH, while x+ keeps it. A one-character operand
    // gets a STAR or PLUS in front of it; any other operand is built from BRANCH and BACK nodes.
    if (op == L'*' && (flags & REGF_SIMPLE)) {
        InsertNode(REG_STAR, ret);
    } else if (op == L'*') {
        // x* as a loop: BRANCH(x BACK) BRANCH(NOTHING)
        InsertNode(REG_BRANCH, ret);
        // BACK ends the operand's chain and then points back at the inserted BRANCH, so after x
        // the loop is tried again; the second BRANCH with NOTHING is the way out.
        SetOperandTail(ret, EmitNode(REG_BACK));
        SetOperandTail(ret, ret);
        SetTail(ret, EmitNode(REG_BRANCH));
        SetTail(ret, EmitNode(REG_NOTHING));
    } else if (op == L'+' && (flags & REGF_SIMPLE)) {
        InsertNode(REG_PLUS, ret);
    } else if (op == L'+') {
        // x+ as x, then BRANCH(BACK to x) BRANCH(NOTHING)
        const int loop = EmitNode(REG_BRANCH);
        // Here x stays in front and the loop follows it, so x has matched once before any choice
        // is made.
        SetTail(ret, loop);
        SetTail(EmitNode(REG_BACK), ret);
        SetTail(loop, EmitNode(REG_BRANCH));
        SetTail(ret, EmitNode(REG_NOTHING));
    } else {
        // x? as BRANCH(x) BRANCH(NOTHING)
        InsertNode(REG_BRANCH, ret);
        SetTail(ret, EmitNode(REG_BRANCH));
        const int nothing = EmitNode(REG_NOTHING);
        // The NOTHING is both the second alternative and the end of x's chain, so both ways rejoin
        // at it.
        SetTail(ret, nothing);
        SetOperandTail(ret, nothing);
    }
    ++m_p;
    // A second repetition sign, as in "a**", is rejected.
    if (IsRepeat(*m_p)) {
        SetError(REGERR_NESTED_REPEAT);
        return 0;
    }
    return ret;
}

int CRegCompilerBase::Atom(int* flagp)
{
    *flagp = REGF_WORST;
    switch (*m_p) {
    // Anchors and word boundaries return without setting any flag: no width and not SIMPLE, so
    // "^*" fails as an empty operand.
    case L'^':
        ++m_p;
        return EmitNode(REG_BOL);
    case L'$':
        ++m_p;
        return EmitNode(REG_EOL);
    case L'.':
        ++m_p;
        *flagp |= REGF_HASWIDTH | REGF_SIMPLE;
        return EmitNode(REG_ANY);
    case L'[':
        ++m_p;
        return Bracket(flagp);
    case L'(': {
        ++m_p;
        int flags;
        const int ret = Reg(true, &flags);
        if (ret)
            *flagp |= flags & (REGF_HASWIDTH | REGF_SPSTART);
        return ret;
    }
    case L'\0':
    case L'|':
    case L')':
        SetError(REGERR_UNEXPECTED);
        return 0;
    // A repetition sign with no atom before it, as at the start of "*a" or right after "(" or "|".
    case L'?':
    case L'+':
    case L'*':
        SetError(REGERR_FOLLOWS_NOTHING);
        return 0;
    case L'\\':
        if (m_p[1] == L'\0') {
            SetError(REGERR_TRAILING_BACKSLASH);
            return 0;
        }
        // \< and \> become word-boundary nodes; any other escaped character starts a literal run.
        if (m_p[1] == L'<' || m_p[1] == L'>') {
            const RegWord op = m_p[1] == L'<' ? REG_WORDA : REG_WORDZ;
            m_p += 2;
            return EmitNode(op);
        }
        return Literal(flagp);
    default:
        return Literal(flagp);
    }
}

// After '[' (or '[^'): a leading ']' or '-' is a member, "a-z" adds the characters between the
// ends, a '-' before ']' is a member. No escapes inside.
int CRegCompilerBase::Bracket(int* flagp)
{
    int ret;
    if (*m_p == L'^') {
        ret = EmitNode(REG_ANYBUT);
        ++m_p;
    } else {
        ret = EmitNode(REG_ANYOF);
    }
    // A leading ']' or '-' can neither close the set nor start a range.
    if (*m_p == L']' || *m_p == L'-')
        EmitChar(*m_p++);
    while (*m_p && *m_p != L']') {
        if (*m_p != L'-') {
            EmitChar(*m_p++);
            continue;
        }
        ++m_p;
        // A '-' before ']', or at the end of the pattern, is a member.
        if (*m_p == L']' || *m_p == L'\0') {
            EmitChar(L'-');
            continue;
        }
        // The start was emitted as a member already.
        unsigned from = static_cast<unsigned>(m_p[-2]) + 1;
        const unsigned to = static_cast<unsigned>(*m_p);
        // from is one past the start, so "a-a" passes with nothing more to emit, "c-a" (from 'd',
        // to + 1 'b') is an error, and "a-d" emits b, c and d.
        if (from > to + 1) {
            SetError(REGERR_BAD_RANGE);
            return 0;
        }
        // m_bFull is set by the sizing pass once the word limit is reached, which stops a wide
        // range from counting on.
        for (; from <= to && !m_bFull; ++from)
            EmitChar(static_cast<wchar_t>(from));
        ++m_p;
    }
    // The member list ends with a NUL, where InSet in the matcher stops.
    EmitChar(L'\0');
    if (*m_p != L']') {
        SetError(REGERR_UNMATCHED_BRACKET);
        return 0;
    }
    ++m_p;
    *flagp |= REGF_HASWIDTH | REGF_SIMPLE;
    return ret;
}

// A run of literal characters, escaped ones included, as one EXACTLY node.
int CRegCompilerBase::Literal(int* flagp)
{
    const wchar_t* end = m_p;
    // lastUnit keeps where the last unit starts, so backing off one unit keeps an escape pair
    // whole.
    const wchar_t* lastUnit = m_p;
    int units = 0;
    for (;;) {
        const wchar_t ch = *end;
        // A line feed ends a run but may start one: as the first character it is a literal.
        if (ch == L'\0' || (EndsRun(ch) && !(ch == L'\n' && units == 0)))
            break;
        lastUnit = end;
        if (ch == L'\\') {
            // A trailing backslash and \< or \> are left to Atom.
            if (end[1] == L'\0' || end[1] == L'<' || end[1] == L'>')
                break;
            end += 2;
        } else {
            end += 1;
        }
        ++units;
    }
    if (units == 0) {
        SetError(REGERR_EMPTY_RUN);
        return 0;
    }
    // Leave the last character to a repetition that follows.
    if (units > 1 && IsRepeat(*end)) {
        // Example: "abc*" gives 3 units with *end '*', so EXACTLY "ab" is emitted and 'c' is left
        // as the next atom for the star.
        --units;
        end = lastUnit;
    }
    *flagp |= REGF_HASWIDTH;
    // Only a one-character literal is SIMPLE; the matcher repeats an EXACTLY by its first
    // character.
    if (units == 1)
        *flagp |= REGF_SIMPLE;
    const int ret = EmitNode(REG_EXACTLY);
    // The backslash of each escape is skipped, and the character after it is emitted as it stands.
    while (m_p < end) {
        if (*m_p == L'\\')
            ++m_p;
        EmitChar(*m_p++);
    }
    EmitChar(L'\0');
    return ret;
}

int CRegValidator::EmitNode(RegWord)
{
    Count(REG_NODE_WORDS);
    return 1;  // any handle but 0: the sizing pass never follows it
}

void CRegValidator::Count(int words)
{
    // Once full, counting stops, so the size ends at or just past REG_MAX_WORDS however long the
    // pattern is.
    if (m_bFull)
        return;
    m_nWords += words;
    if (m_nWords >= REG_MAX_WORDS)
        m_bFull = true;
}

CRegCompiler::CRegCompiler(RegWord* words, int size) : CRegCompilerBase(words), m_nSize(size)
{
    // Word 0 holds the magic that Exec checks; nodes start at word 1, where the matcher begins,
    // and the sizing pass counts that word by starting at 1.
    m_pWords[0] = REG_MAGIC;
}

int CRegCompiler::EmitNode(RegWord op)
{
    const int node = m_nPos;
    // A node is three words: the op, the offset to the next node (0 for none) and a third word,
    // zeroed.
    m_pWords[m_nPos++] = op;
    m_pWords[m_nPos++] = 0;
    m_pWords[m_nPos++] = 0;
    return node;
}

void CRegCompiler::InsertNode(RegWord op, int operand)
{
    // Offsets are relative, so links inside the moved words stay right. Nothing emitted earlier
    // links into the operand yet, because Branch links a piece only after Piece returns. The
    // operand's handle now names the new node.
    std::memmove(m_pWords + operand + REG_NODE_WORDS, m_pWords + operand,
                 (m_nPos - operand) * sizeof(RegWord));
    m_nPos += REG_NODE_WORDS;
    m_pWords[operand] = op;
    m_pWords[operand + 1] = 0;
    m_pWords[operand + 2] = 0;
}

void CRegCompiler::SetTail(int node, int target)
{
    int last = node;
    // Walks Next to the end of the chain; a BACK stores its distance backward as a positive
    // offset, and any other node stores it forward.
    for (int next = Next(last); next; next = Next(last))
        last = next;
    const int offset = Op(last) == REG_BACK ? last - target : target - last;
    m_pWords[last + 1] = static_cast<RegWord>(offset);
}

void CRegCompiler::SetOperandTail(int node, int target)
{
    // Handle 0 and any node other than a BRANCH, such as the OPEN at the head of a group's chain,
    // are skipped.
    if (node && Op(node) == REG_BRANCH)
        SetTail(Operand(node), target);
}

std::wstring MakeCaseInsensitive(const wchar_t* pattern)
{
    std::wstring out;
    const wchar_t* p = pattern;
    // Example: 'a' becomes "[Aa]", which the compiler reads as one SIMPLE set, so "a*" still
    // repeats a single character.
    const auto bothCases = [&out](wchar_t ch) {
        out += L'[';
        out += static_cast<wchar_t>(std::towupper(ch));
        out += static_cast<wchar_t>(std::towlower(ch));
        out += L']';
    };
    while (*p) {
        if (*p == L'[') {
            // Copied whole, up to the ']' that ends it for the compiler.
            out += *p++;
            // An optional '^' and then a leading ']' are copied before the scan for the closing
            // ']', as Bracket reads them; letters inside keep their case.
            if (*p == L'^')
                out += *p++;
            if (*p == L']')
                out += *p++;
            while (*p && *p != L']')
                out += *p++;
            if (*p)
                out += *p++;
        } else if (*p == L'\\' && p[1]) {
            // An escaped letter loses its backslash inside the set, so "\q" becomes "[Qq]"; an
            // escaped non-letter, \< and \> among them, is copied whole.
            if (IsLetter(p[1])) {
                bothCases(p[1]);
            } else {
                out += p[0];
                out += p[1];
            }
            p += 2;
        } else if (IsLetter(*p)) {
            bothCases(*p++);
        } else {
            // A trailing backslash ends up here and is copied alone, for the compiler to reject.
            out += *p++;
        }
    }
    return out;
}
