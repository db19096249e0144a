/*
 * Builds a tree of statement nodes by trying grammar rules on whole token ranges, peeling
 * statements and operands off the end of each range. A rule that does not fit returns false, and
 * only real errors are thrown as ZXS_ERR, which Parse catches. Parse first builds per-token
 * tables: prefix counts of separators and brackets, the positions of ')' and "else" sorted by
 * depth, and the next "if" and '{'. Rules use these to reject or split a range without walking it.
 * Nodes stay in unique pointers until a rule succeeds, so a failed try frees what it built.
 */
#include "ZXScriptParser.h"

#include "DebugTrace.h"

#include <algorithm>

std::atomic<int> SStmt::s_live{0};

// Sibling nodes are freed in a loop rather than by each node deleting its successor, so a long
// statement list does not recurse once per node. Each successor's link is cleared first, so its
// own destructor does not walk the rest of the chain again.
SStmt::~SStmt()
{
    --s_live;
    SStmt* n = next;
    next = nullptr;
    while (n) {
        SStmt* following = n->next;
        n->next = nullptr;
        delete n;
        n = following;
    }
}

// Deleting the head frees the whole sibling chain through the destructor above.
void DeleteChain(SStmt* head) { delete head; }

namespace {

bool IsTypeKeyword(int code)
{
    return code == TK_INT || code == TK_DOUBLE || code == TK_STRING || code == TK_VOID;
}

int TypeOfKeyword(int code)
{
    switch (code) {
    case TK_DOUBLE: return ZXS_DOUBLE;
    case TK_STRING: return ZXS_STRING;
    case TK_INT: return ZXS_INT;
    default: return ZXS_VOID;
    }
}

// Lists are found back to front; this links each new element before the ones found already.
void Prepend(ZXScriptParser::Node& head, ZXScriptParser::Node node)
{
    // A null node, as an empty statement yields, leaves the list unchanged.
    if (!node)
        return;
    node->next = head.release();
    head = std::move(node);
}

}  // namespace

// Every rule counts as one step and one nesting level while it runs: skin text must neither
// exhaust the stack nor keep the UI thread busy for long.
struct ZXScriptParser::Nest {
    ZXScriptParser& p;
    explicit Nest(ZXScriptParser& parser) : p(parser) { p.Enter(); }
    ~Nest() { --p.m_nesting; }
};

// Runs on every rule entry. Over the nesting limit the count is lowered again before throwing,
// because a Nest whose constructor throws never runs its destructor. Both budget errors are
// reported at the last token.
void ZXScriptParser::Enter()
{
    ++m_nesting;
    if (m_nesting > m_maxNesting) {
        --m_nesting;
        Error(ZXS_ERR_NESTED, static_cast<int>(m_tokens->size()) - 1);
    }
    if (++m_steps + m_visited / kTokensPerStep > m_maxSteps)
        Error(ZXS_ERR_TOO_LONG, static_cast<int>(m_tokens->size()) - 1);
}

// The searches inside a rule walk tokens without entering a rule; they count against the same
// budget, or a range tried once per candidate could still be walked for minutes.
void ZXScriptParser::Visit(long long tokens)
{
    m_visited += tokens;
    if (m_steps + m_visited / kTokensPerStep > m_maxSteps)
        Error(ZXS_ERR_TOO_LONG, static_cast<int>(m_tokens->size()) - 1);
}

// index holds sorted (depth, token) pairs, so lower_bound finds the first token at or after from
// that has the given depth. The result is -1 when there is no such token or it lies past last.
int ZXScriptParser::FirstAt(const std::vector<std::pair<int, int>>& index, int value, int from, int last)
{
    auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(value, from));
    if (it == index.end() || it->first != value || it->second > last)
        return -1;
    return it->second;
}

template <class N>
std::unique_ptr<N> ZXScriptParser::Make(int tokenIndex)
{
    auto node = std::make_unique<N>();
    node->line = Tok(tokenIndex).line;
    node->column = Tok(tokenIndex).column;
    return node;
}

void ZXScriptParser::Error(int code, int tokenIndex)
{
    if (tokenIndex >= 0 && tokenIndex < static_cast<int>(m_tokens->size())) {
        m_errorLine = Tok(tokenIndex).line;
        m_errorColumn = Tok(tokenIndex).column;
    }
    ScriptDebugTrace(L"@@rZXScriptParser::Error(err:%d line:%d col:%d)", code, m_errorLine,
                     m_errorColumn);
    throw ZXS_ERR(code);
}

// With the prefix tables this costs O(1). A range counts as an expression candidate only if it
// holds no ';', '{' or '}' and its parentheses and brackets each net to zero. A net of zero does
// not mean well nested: ") a (" passes here and is rejected later.
bool ZXScriptParser::ExpressionRangeOk(int first, int last) const
{
    if (last < first)
        return false;
    return m_separators[last + 1] == m_separators[first] && m_parens[last + 1] == m_parens[first] &&
           m_brackets[last + 1] == m_brackets[first];
}

int ZXScriptParser::Parse()
{
    m_errorLine = -1;
    m_errorColumn = -1;
    m_nesting = 0;
    m_steps = 0;
    m_visited = 0;
    ClearRoot();
    int count = m_tokens ? static_cast<int>(m_tokens->size()) : 0;
    if (count == 0)
        return 0;
    // Each table has count + 1 entries, and entry i + 1 holds the total over tokens 0 to i, so the
    // count over tokens a to b is table[b + 1] - table[a].
    m_separators.assign(count + 1, 0);
    m_parens.assign(count + 1, 0);
    m_brackets.assign(count + 1, 0);
    m_braces.assign(count + 1, 0);
    m_lastSeparator.assign(count + 1, -1);
    m_closeParens.clear();
    m_elses.clear();
    for (int i = 0; i < count; ++i) {
        int c = T(i);
        bool separator = c == TK_SEMI || c == TK_LBRACE || c == TK_RBRACE;
        m_separators[i + 1] = m_separators[i] + separator;
        m_parens[i + 1] = m_parens[i] + (c == TK_LPAREN) - (c == TK_RPAREN);
        m_brackets[i + 1] = m_brackets[i] + (c == TK_LBRACKET) - (c == TK_RBRACKET);
        m_braces[i + 1] = m_braces[i] + (c == TK_LBRACE) - (c == TK_RBRACE);
        m_lastSeparator[i + 1] = separator ? i : m_lastSeparator[i];
        // A ')' is stored with the depth before it, which equals the depth just inside its
        // matching '('. An "else" is stored with the brace depth it stands at.
        if (c == TK_RPAREN)
            m_closeParens.emplace_back(m_parens[i], i);
        else if (c == TK_ELSE)
            m_elses.emplace_back(m_braces[i], i);
    }
    std::sort(m_closeParens.begin(), m_closeParens.end());
    std::sort(m_elses.begin(), m_elses.end());
    // Filled from the end with the first "if" or '{' at or after each index, or count when there
    // is none, so skipped candidates are passed over in one jump.
    m_nextIf.assign(count + 1, count);
    m_nextBrace.assign(count + 1, count);
    for (int i = count - 1; i >= 0; --i) {
        m_nextIf[i] = T(i) == TK_IF ? i : m_nextIf[i + 1];
        m_nextBrace[i] = T(i) == TK_LBRACE ? i : m_nextBrace[i + 1];
    }
    // One flag per token, set once the condition of the "if" at that token has parsed.
    m_conditionOk.assign(count, 0);
    try {
        Node root;
        // The whole text must form a statement list. A rule backing off at the top level is
        // reported as an unexpected end at the last token.
        if (!ParseStatementList(0, count - 1, root))
            Error(ZXS_ERR_EOF, count - 1);
        m_root = root.release();
        return 0;
    } catch (ZXS_ERR err) {
        return err;
    }
}

// Peels statements off the end of the range. Each pass finds where the last statement begins,
// parses it, and goes on with the tokens before it.
bool ZXScriptParser::ParseStatementList(int first, int last, Node& out)
{
    Node head;
    while (last >= first) {
        Nest nest(*this);
        int start = first;
        if (T(last) == TK_SEMI || T(last) == TK_RBRACE) {
            // Walking back, depth counts the braces the current statement holds open, starting at
            // 1 when the statement ends with '}'. The first ';' or '}' met at depth 0 closes the
            // statement before it. For example, in "a ; b ;" the walk from the final ';' stops at
            // the ';' at index 1, so "b ;" is parsed and the loop goes on with "a ;".
            int depth = T(last) == TK_RBRACE ? 1 : 0;
            for (int j = last - 1; j >= first; --j) {
                Visit(1);
                int c = T(j);
                if (depth == 0 && (c == TK_SEMI || c == TK_RBRACE)) {
                    // A ';' or '}' followed by "else" closes the then-branch of an if-else that
                    // belongs to the current statement, so the walk goes on. After a '}' the walk
                    // also enters that branch.
                    if (T(j + 1) == TK_ELSE) {
                        if (c == TK_RBRACE)
                            ++depth;
                        continue;
                    }
                    if (c == TK_RBRACE && j > 0 && T(j - 1) == TK_RPAREN) {
                        ++depth;
                        continue;
                    }
                    start = j + 1;
                    break;
                }
                if (c == TK_RBRACE)
                    ++depth;
                else if (c == TK_LBRACE)
                    --depth;
            }
        }
        // If no separator was found, start stays at first and the whole remaining range must form
        // one statement.
        Node stmt;
        if (!ParseStatement(start, last, stmt))
            return false;
        Prepend(head, std::move(stmt));
        last = start - 1;
    }
    out = std::move(head);
    return true;
}

bool ZXScriptParser::ParseStatement(int first, int last, Node& out)
{
    Nest nest(*this);
    if (last < first)
        return false;
    // The last token picks which rules are tried, and an "if" is tried last for either ending.
    if (T(last) == TK_SEMI) {
        if (ParseVarDecl(first, last, out) || ParseSimpleStatement(first, last, out))
            return true;
    } else if (T(last) == TK_RBRACE) {
        if (ParseFunctionDecl(first, last, out) || ParseCompound(first, last, out))
            return true;
    } else {
        return false;
    }
    return ParseIf(first, last, out);
}

bool ZXScriptParser::ParseSimpleStatement(int first, int last, Node& out)
{
    Nest nest(*this);
    if (last < first)
        return false;
    if (T(first) == TK_LBRACE && T(last) == TK_RBRACE) {
        if (ParseCompound(first, last, out))
            return true;
    } else if (T(first) == TK_IF) {
        if (ParseIf(first, last, out))
            return true;
    } else if (T(first) == TK_RETURN) {
        if (ParseReturn(first, last, out))
            return true;
    }
    return ParseExpressionStatement(first, last, out);
}

bool ZXScriptParser::ParseExpressionStatement(int first, int last, Node& out)
{
    if (last < first || T(last) != TK_SEMI)
        return false;
    // A lone ';' is an empty statement: it succeeds with no node, which Prepend then drops.
    if (first == last) {
        out.reset();
        return true;
    }
    return ParseExpression(first, last - 1, out);
}

bool ZXScriptParser::ParseVarDecl(int first, int last, Node& out)
{
    // A declaration is exactly three tokens: a type keyword (void gives ZXS_VOID), a name and ';'.
    // So "int a = 1;" is not a declaration and also fails as an expression.
    if (last - first != 2 || !IsTypeKeyword(T(first)) || T(first + 1) != TK_IDENT || T(last) != TK_SEMI)
        return false;
    auto decl = Make<SStmtVarDecl>(first);
    decl->type = TypeOfKeyword(T(first));
    auto var = Make<SStmtVar>(first + 1);
    var->name = Tok(first + 1).text;
    decl->variable = var.release();
    out = std::move(decl);
    return true;
}

bool ZXScriptParser::ParseReturn(int first, int last, Node& out)
{
    if (last <= first || T(first) != TK_RETURN || T(last) != TK_SEMI)
        return false;
    auto ret = Make<SStmtReturn>(first);
    // A bare "return;" gets form 4 and no value. Any other return needs a parsable expression
    // before its ';'.
    if (last == first + 1) {
        ret->form = 4;
    } else {
        Node value;
        if (!ParseExpression(first + 1, last - 1, value))
            return false;
        ret->form = 0;
        ret->value = value.release();
    }
    out = std::move(ret);
    return true;
}

bool ZXScriptParser::ParseCompound(int first, int last, Node& out)
{
    Nest nest(*this);
    if (last <= first || T(first) != TK_LBRACE || T(last) != TK_RBRACE)
        return false;
    // The last segment that reads as a declaration ends the declaration part, wherever it stands.
    int declEnd = -1;
    Visit(last - first);
    for (int s = first + 1; s <= last - 1;) {
        int e = -1;
        for (int j = s + 1; j <= last - 1; ++j) {
            if (T(j) == TK_SEMI) {
                e = j;
                break;
            }
        }
        if (e < 0)
            break;
        // For example, in "{ int a ; a = 1 ; int b ; }" declEnd ends at the ';' after b, so "a = 1
        // ;" falls into the declaration list and the block fails. All declarations must come
        // before the first statement.
        if (e - s == 2 && IsTypeKeyword(T(s)) && T(s + 1) == TK_IDENT)
            declEnd = e;
        s = e + 1;
    }
    auto block = Make<SStmtCompound>(first);
    int statementsFirst = first + 1;
    if (declEnd >= 0) {
        Node decls;
        if (!ParseDeclarationList(first + 1, declEnd, decls))
            return false;
        block->declarations = decls.release();
        statementsFirst = declEnd + 1;
    }
    Node statements;
    if (!ParseStatementSequence(statementsFirst, last - 1, statements))
        return false;
    block->statements = statements.release();
    out = std::move(block);
    return true;
}

bool ZXScriptParser::ParseDeclarationList(int first, int last, Node& out)
{
    Node head;
    while (last >= first) {
        int start = first;
        for (int j = last - 1; j >= first; --j) {
            Visit(1);
            if (T(j) == TK_SEMI) {
                start = j + 1;
                break;
            }
        }
        Node decl;
        if (!ParseVarDecl(start, last, decl))
            return false;
        Prepend(head, std::move(decl));
        last = start - 1;
    }
    out = std::move(head);
    return true;
}

// Finds the earliest token from which the rest of the range parses as one simple statement, so the
// last statement is the longest one that fits. That statement is kept, and the tokens before it
// are handled the same way.
bool ZXScriptParser::ParseStatementSequence(int first, int last, Node& out)
{
    Node head;
    while (last >= first) {
        Nest nest(*this);
        int start = first;
        // Only an "if", a '{' when the range ends with '}', or a token after the last separator
        // when it ends with ';' can begin a statement that runs to last. Any other candidate
        // fails without a node or an error, so it is passed over instead of being parsed.
        const bool block = T(last) == TK_RBRACE;
        // For a range ending in ';', every token after the last separator may begin the statement,
        // so all tokens from open on are tried.
        const int open = T(last) == TK_SEMI ? std::max(first, m_lastSeparator[last] + 1) : last;
        for (int i = first; i < last;) {
            Visit(1);
            if (i < open && T(i) != TK_IF && !(block && T(i) == TK_LBRACE)) {
                int next = block ? std::min(m_nextIf[i], m_nextBrace[i]) : m_nextIf[i];
                i = std::min(next, open);
                continue;
            }
            // A probe is parsed and thrown away, and the chosen start is parsed again to keep its
            // node. If no start fits, start stays at first and that parse fails the whole
            // sequence.
            Node probe;
            if (ParseSimpleStatement(i, last, probe)) {
                start = i;
                break;
            }
            ++i;
        }
        Node stmt;
        if (!ParseSimpleStatement(start, last, stmt))
            return false;
        Prepend(head, std::move(stmt));
        last = start - 1;
    }
    out = std::move(head);
    return true;
}

bool ZXScriptParser::ParseFunctionDecl(int first, int last, Node& out)
{
    Nest nest(*this);
    if (last - first < 4 || !IsTypeKeyword(T(first)) || T(first + 1) != TK_IDENT || T(first + 2) != TK_LPAREN)
        return false;
    int close = -1;
    int open = -1;
    // The parameter list ends at the first ')' in the range, and open is the last '(' before it.
    for (int j = first; j <= last; ++j) {
        Visit(1);
        if (T(j) == TK_LPAREN)
            open = j;
        else if (T(j) == TK_RPAREN) {
            close = j;
            break;
        }
    }
    if (close < 0 || close + 1 > last)
        return false;
    auto func = Make<SStmtFuncDecl>(first);
    func->returnType = TypeOfKeyword(T(first));
    func->name = Tok(first + 1).text;
    int pFirst = open + 1;
    int pLast = close - 1;
    // Both "()" and "(void)" mean no parameters.
    if (pLast >= pFirst && !(pLast == pFirst && T(pFirst) == TK_VOID)) {
        Node params;
        if (!ParseParameterList(pFirst, pLast, params))
            return false;
        func->parameters = params.release();
    }
    Node body;
    if (!ParseCompound(close + 1, last, body))
        return false;
    func->body = static_cast<SStmtCompound*>(body.release());
    out = std::move(func);
    return true;
}

bool ZXScriptParser::ParseParameterList(int first, int last, Node& out)
{
    // Splitting at the rightmost comma and falling back to the whole range as one parameter
    // comes down to this loop: a range that still holds a comma can never be one parameter.
    Node head;
    for (;;) {
        int comma = -1;
        for (int j = last; j >= first; --j) {
            Visit(1);
            if (T(j) == TK_COMMA) {
                comma = j;
                break;
            }
        }
        int pFirst = comma < 0 ? first : comma + 1;
        // Each piece between commas must be exactly "type name". For example, "int a , string b"
        // gives two declarations, while "int a ," fails on its empty last piece.
        if (last - pFirst != 1 || !IsTypeKeyword(T(pFirst)) || T(last) != TK_IDENT)
            return false;
        auto decl = Make<SStmtVarDecl>(pFirst);
        decl->type = TypeOfKeyword(T(pFirst));
        auto var = Make<SStmtVar>(last);
        var->name = Tok(last).text;
        decl->variable = var.release();
        Prepend(head, std::move(decl));
        if (comma < 0)
            break;
        last = comma - 1;
    }
    out = std::move(head);
    return true;
}

bool ZXScriptParser::ParseIf(int first, int last, Node& out)
{
    Nest nest(*this);
    if (last - first < 3 || T(first) != TK_IF || T(first + 1) != TK_LPAREN)
        return false;
    // The condition ends at the first ')' at the depth it starts at; the first "else" outside
    // every brace pair after it splits the rest. Both are found by their counts, not by walking.
    const int close = FirstAt(m_closeParens, m_parens[first + 2], first + 2, last);
    if (close < 0)
        return false;
    // The condition depends on the "if" alone, not on where the range ends: once it parsed, a
    // later try of the same "if" checks the branches first and builds the condition only for a
    // statement that is kept.
    const bool conditionKnown = m_conditionOk[first] != 0;
    Node condition;
    if (!conditionKnown) {
        // A condition that does not parse is a hard syntax error rather than a back-off, because
        // the condition's range does not depend on where the statement's range ends.
        if (!ParseExpression(first + 2, close - 1, condition))
            Error(ZXS_ERR_SYNTAX, first);
        m_conditionOk[first] = 1;
    }
    // m_braces[close + 1] is the brace depth where the then-branch starts, so an "else" inside a
    // brace pair within that branch is never chosen.
    const int elseAt = FirstAt(m_elses, m_braces[close + 1], close + 1, last);
    auto node = Make<SStmtIf>(first);
    Node thenStmt, elseStmt;
    if (elseAt < 0) {
        if (!ParseSimpleStatement(close + 1, last, thenStmt))
            return false;
    } else {
        if (!ParseSimpleStatement(close + 1, elseAt - 1, thenStmt) ||
            !ParseSimpleStatement(elseAt + 1, last, elseStmt))
            return false;
    }
    // On a later try the condition is built only here, after both branches have parsed, so a try
    // that fails on its branches builds nothing to throw away.
    if (conditionKnown && !ParseExpression(first + 2, close - 1, condition))
        Error(ZXS_ERR_SYNTAX, first);
    node->condition = condition.release();
    node->thenStmt = thenStmt.release();
    node->elseStmt = elseStmt.release();
    out = std::move(node);
    return true;
}

bool ZXScriptParser::ParseExpression(int first, int last, Node& out)
{
    Nest nest(*this);
    if (!ExpressionRangeOk(first, last))
        return false;
    // An assignment needs a name first and is split at the first '=' after it. If the left side is
    // not a variable reference, or the right side does not parse, the range is read as a
    // comparison instead. The right side is itself an expression, so "a = b = 1" assigns from
    // right to left.
    if (T(first) == TK_IDENT) {
        for (int k = first + 1; k < last; ++k) {
            Visit(1);
            if (T(k) != TK_ASSIGN)
                continue;
            Node target, value;
            if (ParseVarRef(first, k - 1, target) && ParseExpression(k + 1, last, value)) {
                auto node = Make<SStmtAssignment>(first);
                node->target = static_cast<SStmtVar*>(target.release());
                node->value = value.release();
                out = std::move(node);
                return true;
            }
            break;
        }
    }
    return ParseComparison(first, last, out);
}

bool ZXScriptParser::ParseComparison(int first, int last, Node& out)
{
    Nest nest(*this);
    if (!ExpressionRangeOk(first, last))
        return false;
    // The split is at the leftmost comparison operator, and both sides must be sums, so "a < b <
    // c" is not read as a comparison. If that split fails, the whole range is tried as a sum.
    for (int k = first + 1; k < last; ++k) {
        Visit(1);
        int c = T(k);
        if (c < TK_EQ || c > TK_GT)
            continue;
        Node left, right;
        if (ParseAdditive(first, k - 1, left) && ParseAdditive(k + 1, last, right)) {
            auto node = Make<SStmtExpression>(first);
            node->op = OP_EQ + (c - TK_EQ);
            node->left = left.release();
            node->right = right.release();
            out = std::move(node);
            return true;
        }
        break;
    }
    return ParseAdditive(first, last, out);
}

bool ZXScriptParser::ParseAdditive(int first, int last, Node& out)
{
    Nest nest(*this);
    if (!ExpressionRangeOk(first, last))
        return false;
    // Only the rightmost '+' or '-' after the first token is tried as the split, and the left part
    // is again a sum, so "a - b - c" groups as (a - b) - c. A sign on the first token is left to
    // ParseUnary.
    for (int k = last - 1; k > first; --k) {
        Visit(1);
        int c = T(k);
        if (c != TK_PLUS && c != TK_MINUS)
            continue;
        Node left, right;
        if (ParseAdditive(first, k - 1, left) && ParseMultiplicative(k + 1, last, right)) {
            auto node = Make<SStmtExpression>(first);
            node->op = c == TK_PLUS ? OP_ADD : OP_SUB;
            node->left = left.release();
            node->right = right.release();
            out = std::move(node);
            return true;
        }
        break;
    }
    return ParseMultiplicative(first, last, out);
}

bool ZXScriptParser::ParseMultiplicative(int first, int last, Node& out)
{
    Nest nest(*this);
    if (!ExpressionRangeOk(first, last))
        return false;
    // The same right-to-left split is used for '*', '/' and '%', with a unary right part: "- a *
    // b" is (-a) * b, and "a / - b" keeps its sign on b.
    for (int k = last - 1; k > first; --k) {
        Visit(1);
        int c = T(k);
        if (c != TK_STAR && c != TK_SLASH && c != TK_PERCENT)
            continue;
        Node left, right;
        if (ParseMultiplicative(first, k - 1, left) && ParseUnary(k + 1, last, right)) {
            auto node = Make<SStmtExpression>(first);
            node->op = c == TK_STAR ? OP_MUL : c == TK_SLASH ? OP_DIV : OP_MOD;
            node->left = left.release();
            node->right = right.release();
            out = std::move(node);
            return true;
        }
        break;
    }
    return ParseUnary(first, last, out);
}

bool ZXScriptParser::ParseUnary(int first, int last, Node& out)
{
    Nest nest(*this);
    if (!ExpressionRangeOk(first, last))
        return false;
    // Prefix operators nest, so "! - a" applies '!' to the negation of a. The operand goes in
    // right, and left stays empty.
    if (T(first) == TK_NOT || T(first) == TK_MINUS) {
        Node operand;
        if (!ParseUnary(first + 1, last, operand))
            return false;
        auto node = Make<SStmtExpression>(first);
        node->op = T(first) == TK_NOT ? OP_NOT : OP_NEG;
        node->right = operand.release();
        out = std::move(node);
        return true;
    }
    return ParsePrimary(first, last, out);
}

bool ZXScriptParser::ParsePrimary(int first, int last, Node& out)
{
    Nest nest(*this);
    if (!ExpressionRangeOk(first, last))
        return false;
    // The outer pair of parentheses is dropped only when what lies between them parses; otherwise
    // the range is tried as a variable, a literal or a call.
    if (T(first) == TK_LPAREN && T(last) == TK_RPAREN && ParseExpression(first + 1, last - 1, out))
        return true;
    if (ParseVarRef(first, last, out))
        return true;
    if (first == last && (T(first) == TK_REAL || T(first) == TK_INTEGER || T(first) == TK_STRLIT)) {
        auto node = Make<SStmtExpression>(first);
        node->op = OP_LITERAL;
        const SToken& t = Tok(first);
        node->literal = new ZXSVal(T(first) == TK_REAL      ? ZXSVal::Double(t.real)
                                   : T(first) == TK_INTEGER ? ZXSVal::Int(t.integer)
                                                            : ZXSVal::String(t.text));
        out = std::move(node);
        return true;
    }
    return ParseCall(first, last, out);
}

bool ZXScriptParser::ParseVarRef(int first, int last, Node& out)
{
    if (last < first || T(first) != TK_IDENT)
        return false;
    if (first == last) {
        auto var = Make<SStmtVar>(first);
        var->name = Tok(first).text;
        out = std::move(var);
        return true;
    }
    if (last - first >= 3 && T(first + 1) == TK_LBRACKET && T(last) == TK_RBRACKET) {
        Node index;
        if (!ParseExpression(first + 2, last - 1, index))
            return false;
        auto var = Make<SStmtVar>(first);
        var->name = Tok(first).text;
        var->index = index.release();
        out = std::move(var);
        return true;
    }
    return false;
}

bool ZXScriptParser::ParseCall(int first, int last, Node& out)
{
    if (last - first < 2 || T(first) != TK_IDENT || T(first + 1) != TK_LPAREN || T(last) != TK_RPAREN)
        return false;
    auto call = Make<SStmtCall>(first);
    call->name = Tok(first).text;
    if (last - 1 >= first + 2) {
        Node args;
        if (!ParseArgumentList(first + 2, last - 1, args))
            return false;
        call->arguments = args.release();
    }
    out = std::move(call);
    return true;
}

bool ZXScriptParser::ParseArgumentList(int first, int last, Node& out)
{
    // As with parameters: once the part right of the rightmost comma parses, the whole range
    // cannot be one argument (its parentheses would not balance), so no backtracking is lost.
    Node head;
    for (;;) {
        // Each argument counts as one rule entry against the step budget. The nesting level is
        // released again at the end of each pass, so it is held for one argument at a time.
        Nest nest(*this);
        int comma = -1;
        for (int j = last; j >= first; --j) {
            Visit(1);
            if (T(j) == TK_COMMA) {
                comma = j;
                break;
            }
        }
        Node arg;
        // For example, in "a , b + 1" the part after the comma parses, so "b + 1" is linked first.
        // The loop then goes on with "a", which has no comma and is parsed whole.
        if (comma >= 0 && ParseExpression(comma + 1, last, arg)) {
            Prepend(head, std::move(arg));
            last = comma - 1;
            continue;
        }
        if (!ParseExpression(first, last, arg))
            return false;
        Prepend(head, std::move(arg));
        break;
    }
    out = std::move(head);
    return true;
}
