// Helpers the script engine tests share: compiling a text, printing trees.
#pragma once

#include "ZXScript.h"

#include <string>

namespace zxstest {

struct Outcome {
    int ok = 0;
    int code = 0;
    ZXSVal value;
};

inline Outcome Compile(ZXScript& engine, const wchar_t* text)
{
    Outcome o;
    o.ok = engine.Compile(text, o.value, o.code);
    return o;
}

inline std::wstring Describe(const ZXSVal& v)
{
    switch (v.type) {
    case ZXS_INT: return L"i:" + std::to_wstring(v.num);
    case ZXS_DOUBLE: {
        wchar_t buf[64];
        swprintf(buf, 64, L"d:%.17g", v.dbl);
        return buf;
    }
    case ZXS_STRING: return std::wstring(L"s:") + v.text.GetString();
    case ZXS_VOID: return L"void";
    default: return L"undef";
    }
}

// A tree as nested text, the shape the parser built.
std::wstring Dump(const SStmt* node);

inline std::wstring DumpChain(const SStmt* node)
{
    std::wstring out;
    for (; node; node = node->next) {
        if (!out.empty())
            out += L" ";
        out += Dump(node);
    }
    return out;
}

inline std::wstring Dump(const SStmt* n)
{
    if (!n)
        return L"_";
    static const wchar_t* kOps[] = {L"lit", L"==", L"!=", L"<=", L">=", L"<", L">", L"+", L"-",
                                    L"*", L"/", L"%", L"!", L"neg"};
    switch (n->kind) {
    case STMT_IF: {
        auto* s = static_cast<const SStmtIf*>(n);
        return L"(if " + Dump(s->condition) + L" " + Dump(s->thenStmt) + L" " + Dump(s->elseStmt) + L")";
    }
    case STMT_VAR: {
        auto* s = static_cast<const SStmtVar*>(n);
        return std::wstring(s->name.GetString()) + (s->index ? L"[" + Dump(s->index) + L"]" : L"");
    }
    case STMT_VARDECL: {
        auto* s = static_cast<const SStmtVarDecl*>(n);
        return L"(decl " + std::to_wstring(s->type) + L" " + Dump(s->variable) + L")";
    }
    case STMT_FUNCDECL: {
        auto* s = static_cast<const SStmtFuncDecl*>(n);
        return L"(func " + std::to_wstring(s->returnType) + L" " + s->name.GetString() + L" [" +
               DumpChain(s->parameters) + L"] " + Dump(s->body) + L")";
    }
    case STMT_ASSIGNMENT: {
        auto* s = static_cast<const SStmtAssignment*>(n);
        return L"(= " + Dump(s->target) + L" " + Dump(s->value) + L")";
    }
    case STMT_EXPRESSION: {
        auto* s = static_cast<const SStmtExpression*>(n);
        if (s->op == OP_LITERAL)
            return Describe(*s->literal);
        return std::wstring(L"(") + kOps[s->op] + (s->left ? L" " + Dump(s->left) : L"") + L" " + Dump(s->right) + L")";
    }
    case STMT_COMPOUND: {
        auto* s = static_cast<const SStmtCompound*>(n);
        return L"{" + DumpChain(s->declarations) + L" | " + DumpChain(s->statements) + L"}";
    }
    case STMT_RETURN: {
        auto* s = static_cast<const SStmtReturn*>(n);
        return L"(return " + Dump(s->value) + L")";
    }
    case STMT_CALL: {
        auto* s = static_cast<const SStmtCall*>(n);
        return L"(call " + std::wstring(s->name.GetString()) + (s->arguments ? L" " + DumpChain(s->arguments) : L"") + L")";
    }
    default: return L"?";
    }
}

}  // namespace zxstest
