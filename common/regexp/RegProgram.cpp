/*
 * Compiles a pattern into a CRegProgram in two passes: a validator walks the pattern only to count
 * words, then a compiler writes the nodes into an array of exactly that size. After a successful
 * compile, FindStartHints derives the first character, the anchoring and a required literal, and
 * IndexChoiceNodes numbers the nodes where the matcher may backtrack. A copy gets its own words
 * rather than sharing the source's. Ownership is counted so that the last owner deletes the
 * program. GetRegErrorText maps each error code to its message.
 */
#include "RegProgram.h"

#include "RegCompiler.h"

#include <algorithm>

namespace {

// Indexed by error code minus 1, so its order must follow ERegError: code 11, REGERR_TOO_BIG,
// reads entry 10, "regexp too big".
const wchar_t* const kMessages[] = {
    L"NULL argument to regexec",
    L"corrupted regexp",
    L"regexp corruption",
    L"corrupted pointers",
    L"internal error: bad call of regrepeat",
    L"corrupted opcode",
    L"NULL parm to regsub",
    L"damaged regexp fed to regsub",
    L"damaged match string",
    L"NULL argument to regcomp",
    L"regexp too big",
    L"too many ()",
    L"unterminated ()",
    L"unmatched ()",
    L"internal error: junk on end",
    L"*+ operand could be empty",
    L"nested *?+",
    L"invalid [] range",
    L"unmatched []",
    L"internal error: \\0|) unexpected",
    L"?+* follows nothing",
    L"trailing \\",
    L"internal error: strcspn 0",
    L"NULL regexp",
    L"regexp too complex",
};

// Counts words up to the 0 word that ends each text operand; for the operand "ab",0 it returns 2.
int LiteralLength(const RegWord* text)
{
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

} // namespace

const wchar_t* GetRegErrorText(int code)
{
    if (code == REGERR_NONE)
        return L"";
    // Codes below 1, REGERR_UNKNOWN among them, and codes past the 25 entries have no message.
    if (code < 1 || code > static_cast<int>(std::size(kMessages)))
        return L"Unknown error";
    return kMessages[code - 1];
}

CRegProgram::CRegProgram(const wchar_t* pattern)
{
    if (!pattern) {
        SetError(REGERR_NULL_PATTERN);
        return;
    }
    CRegValidator validator;
    // A negative result from the sizing pass means the pattern is invalid; its code is copied and
    // no words are allocated.
    if (validator.Parse(pattern) < 0) {
        SetError(validator.GetErrorCode());
        return;
    }
    if (validator.GetSize() >= REG_MAX_WORDS) {
        SetError(REGERR_TOO_BIG);
        return;
    }
    m_nSize = validator.GetSize();
    m_pProgram = new RegWord[m_nSize];
    CRegCompiler compiler(m_pProgram, m_nSize);
    const int flags = compiler.Parse(pattern);
    if (flags < 0) {
        // Both passes read the same pattern: this cannot differ from the sizing pass.
        SetError(compiler.GetErrorCode());
        return;
    }
    // Both steps read the finished words, so they run only after the second pass succeeded;
    // m_bCompiled is set last, so every early return leaves IsCompiled false.
    FindStartHints(flags);
    IndexChoiceNodes();
    m_bCompiled = true;
}

CRegProgram::CRegProgram(const CRegProgram& source)
    : CRegErrorHandler(source),
      m_nSize(source.m_nSize),
      m_chFirst(source.m_chFirst),
      m_bAnchored(source.m_bAnchored),
      m_nRequired(source.m_nRequired),
      m_bCompiled(source.m_bCompiled),
      m_choiceIndex(source.m_choiceIndex),
      m_nChoiceNodes(source.m_nChoiceNodes)
{
    if (source.m_pProgram) {
        m_pProgram = new RegWord[m_nSize];
        std::copy(source.m_pProgram, source.m_pProgram + m_nSize, m_pProgram);
    }
    // The required literal is rebased by its offset: one starting 12 words into the source's
    // program points 12 words into the clone's copy.
    if (source.m_pRequired)
        m_pRequired = m_pProgram + (source.m_pRequired - source.m_pProgram);
}

CRegProgram::~CRegProgram()
{
    delete[] m_pProgram;
}

void CRegProgram::ReleaseOwner()
{
    // fetch_sub returns the count before the decrement, so 0 means no extra owner was left; after
    // one AddOwner, the first call drops the count to 0 and keeps the program, and the second
    // deletes it.
    if (m_nExtraOwners.fetch_sub(1, std::memory_order_acq_rel) == 0)
        delete this;
}

const RegWord* CRegProgram::GetRequiredLiteral(int* length) const
{
    if (length)
        *length = m_nRequired;
    return m_pRequired;
}

void CRegProgram::ClearGroups()
{
    std::fill(std::begin(m_startp), std::end(m_startp), nullptr);
    std::fill(std::begin(m_endp), std::end(m_endp), nullptr);
}

// With one top-level alternative, its first node may give the character every match starts with or
// anchor it; when it may start with a repetition, the longest literal on its main chain must occur.
void CRegProgram::FindStartHints(int flags)
{
    struct Reader : CRegProgramAccessor {
        explicit Reader(RegWord* words) : CRegProgramAccessor(words) {}
        using CRegProgramAccessor::Next;
        using CRegProgramAccessor::Op;
        using CRegProgramAccessor::Operand;
    } reader(m_pProgram);

    // Node 1 holds the first top-level alternative; when its next node is not END there are more
    // alternatives, and no single start holds for all of them.
    const int top = 1;
    if (reader.Op(reader.Next(top)) != REG_END)
        return;
    int scan = reader.Operand(top);
    if (reader.Op(scan) == REG_EXACTLY)
        m_chFirst = static_cast<wchar_t>(m_pProgram[reader.Operand(scan)]);
    else if (reader.Op(scan) == REG_BOL)
        m_bAnchored = true;
    if (!(flags & REGF_SPSTART))
        return;
    for (; scan; scan = reader.Next(scan)) {
        if (reader.Op(scan) != REG_EXACTLY)
            continue;
        const RegWord* text = m_pProgram + reader.Operand(scan);
        const int length = LiteralLength(text);
        // Since m_nRequired starts at 0 the first literal is always taken, and >= lets the later
        // of two equally long literals win.
        if (length >= m_nRequired) {
            m_pRequired = text;
            m_nRequired = length;
        }
    }
}

// Nodes lie one after another, each followed by its operand; only the text nodes have one.
void CRegProgram::IndexChoiceNodes()
{
    // Indexed by word offset, so every word gets an entry; operand words keep -1.
    m_choiceIndex.assign(m_nSize, -1);
    m_nChoiceNodes = 0;
    for (int node = 1; node < m_nSize;) {
        const RegWord op = m_pProgram[node];
        int next = node + REG_NODE_WORDS;
        if (op == REG_EXACTLY || op == REG_ANYOF || op == REG_ANYBUT)
            next += LiteralLength(m_pProgram + next) + 1;
        if (op == REG_BRANCH || op == REG_STAR || op == REG_PLUS)
            m_choiceIndex[node] = static_cast<short>(m_nChoiceNodes++);
        node = next;
    }
}
