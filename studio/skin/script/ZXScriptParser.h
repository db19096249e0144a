// The skin script parser. It never walks a cursor: each rule receives a token range and
// recognises its construct by the tokens at the ends and by splitting the range. Skins rely on
// exactly which texts this accepts, quirks included.
#pragma once

#include "ZXScriptLexer.h"
#include "ZXScriptTree.h"

#include <memory>
#include <utility>
#include <vector>

class ZXScriptParser
{
public:
    typedef std::unique_ptr<SStmt> Node;

    static const int kDefaultMaxNesting = 1000;
    static const long long kDefaultMaxSteps = 10000000;

    void SetTokens(ZXSTokenArray* tokens) { m_tokens = tokens; }
    int Parse();
    // The tree; ownership goes to the caller.
    SStmt* DetachRoot() { SStmt* r = m_root; m_root = nullptr; return r; }
    SStmt* Root() const { return m_root; }
    void ClearRoot() { delete m_root; m_root = nullptr; }
    ~ZXScriptParser() { ClearRoot(); }

    int ErrorLine() const { return m_errorLine; }
    int ErrorColumn() const { return m_errorColumn; }

    void SetLimits(int maxNesting, long long maxSteps) { m_maxNesting = maxNesting; m_maxSteps = maxSteps; }
    // Tokens looked at in a rule's searches count against the step budget, this many a step.
    static const long long kTokensPerStep = 16;

    [[noreturn]] void Error(int code, int tokenIndex);

private:
    struct Nest;

    int T(int i) const { return (*m_tokens)[i]->code; }
    const SToken& Tok(int i) const { return *(*m_tokens)[i]; }
    void Enter();
    void Visit(long long tokens);
    // The first position in [from, last] of a token listed in index (value, position) whose
    // value is the one given, or -1.
    static int FirstAt(const std::vector<std::pair<int, int>>& index, int value, int from, int last);
    bool ExpressionRangeOk(int first, int last) const;
    template <class N> std::unique_ptr<N> Make(int tokenIndex);

    bool ParseStatementList(int first, int last, Node& out);
    bool ParseStatement(int first, int last, Node& out);
    bool ParseSimpleStatement(int first, int last, Node& out);
    bool ParseExpressionStatement(int first, int last, Node& out);
    bool ParseVarDecl(int first, int last, Node& out);
    bool ParseReturn(int first, int last, Node& out);
    bool ParseCompound(int first, int last, Node& out);
    bool ParseDeclarationList(int first, int last, Node& out);
    bool ParseStatementSequence(int first, int last, Node& out);
    bool ParseFunctionDecl(int first, int last, Node& out);
    bool ParseParameterList(int first, int last, Node& out);
    bool ParseIf(int first, int last, Node& out);
    bool ParseExpression(int first, int last, Node& out);
    bool ParseComparison(int first, int last, Node& out);
    bool ParseAdditive(int first, int last, Node& out);
    bool ParseMultiplicative(int first, int last, Node& out);
    bool ParseUnary(int first, int last, Node& out);
    bool ParsePrimary(int first, int last, Node& out);
    bool ParseVarRef(int first, int last, Node& out);
    bool ParseCall(int first, int last, Node& out);
    bool ParseArgumentList(int first, int last, Node& out);

    ZXSTokenArray* m_tokens = nullptr;
    SStmt* m_root = nullptr;
    int m_errorLine = -1;
    int m_errorColumn = -1;

    // Prefix counts over the token array, so an expression range that can never parse (a ';' or
    // brace inside, unbalanced brackets) fails at once instead of being split again and again.
    std::vector<int> m_separators;
    std::vector<int> m_parens;
    std::vector<int> m_brackets;
    std::vector<int> m_braces;
    // Searches that would walk the rest of the range for each candidate statement are answered
    // from these: every ')' by its parenthesis count, every "else" by its brace count, the next
    // "if" and '{' from each position, the last separator before each position, and whether an
    // if's condition was parsed already (it parses the same wherever the if is tried).
    std::vector<std::pair<int, int>> m_closeParens;
    std::vector<std::pair<int, int>> m_elses;
    std::vector<int> m_nextIf;
    std::vector<int> m_nextBrace;
    std::vector<int> m_lastSeparator;
    std::vector<char> m_conditionOk;

    int m_maxNesting = kDefaultMaxNesting;
    long long m_maxSteps = kDefaultMaxSteps;
    int m_nesting = 0;
    long long m_steps = 0;
    long long m_visited = 0;
};
