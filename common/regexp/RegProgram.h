// The compiled form of a regular expression: a program of 16-bit words, built once by the compiler
// and walked by the matcher, with the ten groups of the last match.
#pragma once

#include <atomic>
#include <vector>

typedef unsigned short RegWord;
static_assert(sizeof(wchar_t) == sizeof(RegWord), "program words hold UTF-16 code units");

// A node is three words (opcode, offset to the next node in words with 0 for none, 0) followed by
// its operand; BACK's offset counts backwards.
enum ERegOpcode : RegWord {
    REG_END = 0,
    REG_BOL = 1,
    REG_EOL = 2,
    REG_ANY = 3,
    REG_ANYOF = 4,
    REG_ANYBUT = 5,
    REG_BRANCH = 6,
    REG_BACK = 7,
    REG_EXACTLY = 8,
    REG_NOTHING = 9,
    REG_STAR = 10,
    REG_PLUS = 11,
    REG_WORDA = 12,
    REG_WORDZ = 13,
    REG_OPEN = 20,   // + group number 1..9
    REG_CLOSE = 30,  // + group number 1..9
};

const RegWord REG_MAGIC = 0xFF9C;
const int REG_NODE_WORDS = 3;
const int REG_MAX_WORDS = 0x7FFF;  // programs of this size or more are refused
const int REG_GROUPS = 10;         // group 0 is the whole match

enum ERegError {
    REGERR_NONE = 0,
    REGERR_NULL_SUBJECT = 1,
    REGERR_CORRUPTED = 2,
    REGERR_CORRUPTION = 3,
    REGERR_POINTERS = 4,
    REGERR_REPEAT = 5,
    REGERR_OPCODE = 6,
    REGERR_SUB_NULL = 7,
    REGERR_SUB_DAMAGED = 8,
    REGERR_SUB_STRING = 9,
    REGERR_NULL_PATTERN = 10,
    REGERR_TOO_BIG = 11,
    REGERR_TOO_MANY_GROUPS = 12,
    REGERR_UNTERMINATED_GROUP = 13,
    REGERR_UNMATCHED_GROUP = 14,
    REGERR_JUNK = 15,
    REGERR_EMPTY_OPERAND = 16,
    REGERR_NESTED_REPEAT = 17,
    REGERR_BAD_RANGE = 18,
    REGERR_UNMATCHED_BRACKET = 19,
    REGERR_UNEXPECTED = 20,
    REGERR_FOLLOWS_NOTHING = 21,
    REGERR_TRAILING_BACKSLASH = 22,
    REGERR_EMPTY_RUN = 23,
    REGERR_NULL_REGEXP = 24,
    REGERR_TOO_COMPLEX = 25,
    REGERR_UNKNOWN = -1,  // any code outside the table
};

// The message of a code; "Unknown error" for a code outside the table, "" for none.
const wchar_t* GetRegErrorText(int code);

class CRegErrorHandler
{
public:
    int GetErrorCode() const { return m_nError; }
    const wchar_t* GetErrorText() const { return GetRegErrorText(m_nError); }

protected:
    void ClearError() { m_nError = REGERR_NONE; }
    void SetError(int code) { m_nError = code; }
    bool HasError() const { return m_nError != REGERR_NONE; }

    int m_nError = REGERR_NONE;
};

// Reads nodes of a program; the sizing pass has no program, and every chain then ends at once.
class CRegProgramAccessor : public CRegErrorHandler
{
protected:
    explicit CRegProgramAccessor(RegWord* words = nullptr) : m_pWords(words) {}

    RegWord Op(int node) const { return m_pWords[node]; }
    static int Operand(int node) { return node + REG_NODE_WORDS; }
    // The node after this one, 0 at the end of a chain.
    int Next(int node) const
    {
        if (!m_pWords)
            return 0;
        const int offset = m_pWords[node + 1];
        if (offset == 0)
            return 0;
        return m_pWords[node] == REG_BACK ? node - offset : node + offset;
    }

    RegWord* m_pWords;
};

// A choice point or an undo record of the matcher's backtrack stack.
struct SRegFrame {
    unsigned short kind;
    unsigned short node;
    unsigned pos;
    unsigned aux;
};

class CRegProgram : public CRegErrorHandler
{
public:
    // Compiles; IsCompiled tells whether it worked, the error code why not.
    explicit CRegProgram(const wchar_t* pattern);
    // The copy-on-write clone: own words (the required literal points into them), no groups,
    // no other owner.
    CRegProgram(const CRegProgram& source);
    CRegProgram& operator=(const CRegProgram&) = delete;
    ~CRegProgram();

    bool IsCompiled() const { return m_bCompiled; }
    const RegWord* GetWords() const { return m_pProgram; }
    int GetSize() const { return m_nSize; }
    wchar_t GetFirstChar() const { return m_chFirst; }
    bool IsAnchored() const { return m_bAnchored; }
    // The literal run every match contains (not terminated), null when there is none.
    const RegWord* GetRequiredLiteral(int* length) const;

    // Matches subject[0, length). Group pointers then point into the subject, which must outlive
    // them. Work is bounded by stepLimit node steps; past it the match fails with
    // REGERR_TOO_COMPLEX.
    bool Exec(const wchar_t* subject, int length, unsigned long stepLimit);
    // Groups set in a row from group 0 by the last match, minus 1; -1 after a failed one.
    int GetGroupCount() const { return m_nGroupCount; }
    const wchar_t* GetGroupStart(int n) const { return m_startp[n]; }
    const wchar_t* GetGroupEnd(int n) const { return m_endp[n]; }

    // Owners besides the first; the last one out deletes the program.
    void AddOwner() { m_nExtraOwners.fetch_add(1, std::memory_order_relaxed); }
    void ReleaseOwner();
    bool IsShared() const { return m_nExtraOwners.load(std::memory_order_acquire) > 0; }

private:
    void FindStartHints(int flags);
    void IndexChoiceNodes();
    void ClearGroups();

    RegWord* m_pProgram = nullptr;
    int m_nSize = 0;
    const wchar_t* m_startp[REG_GROUPS] = {};
    const wchar_t* m_endp[REG_GROUPS] = {};
    wchar_t m_chFirst = 0;
    bool m_bAnchored = false;
    const RegWord* m_pRequired = nullptr;
    int m_nRequired = 0;
    bool m_bCompiled = false;
    std::atomic<long> m_nExtraOwners{0};
    int m_nGroupCount = -1;
    // Nodes where the matcher chooses (BRANCH, STAR, PLUS) numbered from 0, -1 for the others,
    // by word offset: the rows of the matcher's table of failed (node, position) pairs.
    std::vector<short> m_choiceIndex;
    int m_nChoiceNodes = 0;
    // The matcher's stack and table of failed pairs, kept for the next match of this owner.
    std::vector<SRegFrame> m_stack;
    std::vector<unsigned long long> m_failed;
};
