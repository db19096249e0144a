// The two passes over one parser: the sizing pass counts the words a pattern needs, the emitting
// pass writes them into a program of exactly that size.
#pragma once

#include "RegProgram.h"

#include <string>

// What a parsed piece can do, passed up the parser.
enum ERegParseFlags {
    REGF_WORST = 0,
    REGF_HASWIDTH = 1,  // never matches the empty string
    REGF_SIMPLE = 2,    // one character wide: STAR and PLUS can repeat it directly
    REGF_SPSTART = 4,   // starts with a repetition
};

// reg / branch / piece / atom over the five node operations of a pass. Node handles are word
// offsets; 0 means failure (the error code says why).
class CRegCompilerBase : public CRegProgramAccessor
{
public:
    // Parses the whole pattern; the flags of the top level, or -1 on failure.
    int Parse(const wchar_t* pattern);

protected:
    explicit CRegCompilerBase(RegWord* words) : CRegProgramAccessor(words) {}
    virtual ~CRegCompilerBase() = default;

    virtual void EmitChar(wchar_t ch) = 0;
    virtual int EmitNode(RegWord op) = 0;
    // Moves the operand (everything emitted from it on) up and puts the node in front of it.
    virtual void InsertNode(RegWord op, int operand) = 0;
    // Points the last node of the chain from node at target.
    virtual void SetTail(int node, int target) = 0;
    // The same for the chain of a BRANCH's operand; other nodes are left alone.
    virtual void SetOperandTail(int node, int target) = 0;

    // The sizing pass sets this once the program is too big: ranges stop emitting.
    bool m_bFull = false;

private:
    int Reg(bool paren, int* flags);
    int Branch(int* flags);
    int Piece(int* flags);
    int Atom(int* flags);
    int Bracket(int* flags);
    int Literal(int* flags);

    const wchar_t* m_p = nullptr;
    int m_nParens = 1;
};

class CRegValidator : public CRegCompilerBase
{
public:
    CRegValidator() : CRegCompilerBase(nullptr) {}
    // Words counted so far, the magic word included; stops growing past the limit.
    int GetSize() const { return static_cast<int>(m_nWords); }

protected:
    void EmitChar(wchar_t) override { Count(1); }
    int EmitNode(RegWord) override;
    void InsertNode(RegWord, int) override { Count(REG_NODE_WORDS); }
    void SetTail(int, int) override {}
    void SetOperandTail(int, int) override {}

private:
    void Count(int words);

    long long m_nWords = 1;
};

class CRegCompiler : public CRegCompilerBase
{
public:
    // words holds size words, the size the sizing pass gave for the same pattern.
    CRegCompiler(RegWord* words, int size);

protected:
    void EmitChar(wchar_t ch) override { m_pWords[m_nPos++] = ch; }
    int EmitNode(RegWord op) override;
    void InsertNode(RegWord op, int operand) override;
    void SetTail(int node, int target) override;
    void SetOperandTail(int node, int target) override;

private:
    int m_nPos = 1;
    int m_nSize;
};

// The pattern rewritten so that letters outside bracket expressions match either case: a letter,
// or a backslash and a letter, becomes "[" upper lower "]"; bracket expressions are copied as the
// compiler reads them.
std::wstring MakeCaseInsensitive(const wchar_t* pattern);
