// The statement tree the parser builds and the machine walks.
#pragma once

#include "ZXSVal.h"

#include <atomic>
#include <memory>

enum ZXSStmtKind : int {
    STMT_IF = 1, STMT_VAR = 3, STMT_VARDECL = 4, STMT_FUNCDECL = 5, STMT_ASSIGNMENT = 6,
    STMT_EXPRESSION = 7, STMT_COMPOUND = 8, STMT_RETURN = 9, STMT_CALL = 10,
};

enum ZXSOperator : int {
    OP_LITERAL = 0, OP_EQ = 1, OP_NE = 2, OP_LE = 3, OP_GE = 4, OP_LT = 5, OP_GT = 6, OP_ADD = 7,
    OP_SUB = 8, OP_MUL = 9, OP_DIV = 10, OP_MOD = 11, OP_NOT = 12, OP_NEG = 13,
};

struct SStmt {
    int kind;
    SStmt* next = nullptr;  // owned: deleting a node deletes the chain behind it
    int line = -1;
    int column = -1;

    explicit SStmt(int k) : kind(k) { ++s_live; }
    virtual ~SStmt();
    SStmt(const SStmt&) = delete;
    SStmt& operator=(const SStmt&) = delete;

    // Nodes alive in the process: every compilation must give back all it made.
    static int LiveCount() { return s_live.load(); }

private:
    static std::atomic<int> s_live;
};

// Deletes a chain node by node: a long statement list must not recurse once per element.
void DeleteChain(SStmt* head);

struct SStmtVar : SStmt {
    CString name;
    SStmt* index = nullptr;
    SStmtVar() : SStmt(STMT_VAR) {}
    ~SStmtVar() override { DeleteChain(index); }
};

struct SStmtVarDecl : SStmt {
    int type = ZXS_UNDEFINED;
    SStmtVar* variable = nullptr;
    SStmtVarDecl() : SStmt(STMT_VARDECL) {}
    ~SStmtVarDecl() override { DeleteChain(variable); }
};

struct SStmtCompound : SStmt {
    SStmt* declarations = nullptr;
    SStmt* statements = nullptr;
    SStmtCompound() : SStmt(STMT_COMPOUND) {}
    ~SStmtCompound() override
    {
        DeleteChain(declarations);
        DeleteChain(statements);
    }
};

struct SStmtFuncDecl : SStmt {
    int returnType = ZXS_UNDEFINED;
    CString name;
    SStmt* parameters = nullptr;
    SStmtCompound* body = nullptr;
    // The text the declaration came from, so an error inside it can show its own source line.
    std::shared_ptr<const CString> source;
    SStmtFuncDecl() : SStmt(STMT_FUNCDECL) {}
    ~SStmtFuncDecl() override
    {
        DeleteChain(parameters);
        DeleteChain(body);
    }
};

struct SStmtIf : SStmt {
    SStmt* condition = nullptr;
    SStmt* thenStmt = nullptr;
    SStmt* elseStmt = nullptr;
    SStmtIf() : SStmt(STMT_IF) {}
    ~SStmtIf() override
    {
        DeleteChain(condition);
        DeleteChain(thenStmt);
        DeleteChain(elseStmt);
    }
};

struct SStmtAssignment : SStmt {
    SStmtVar* target = nullptr;
    SStmt* value = nullptr;
    SStmtAssignment() : SStmt(STMT_ASSIGNMENT) {}
    ~SStmtAssignment() override
    {
        DeleteChain(target);
        DeleteChain(value);
    }
};

struct SStmtExpression : SStmt {
    int op = OP_LITERAL;
    SStmt* left = nullptr;
    SStmt* right = nullptr;
    ZXSVal* literal = nullptr;
    SStmtExpression() : SStmt(STMT_EXPRESSION) {}
    ~SStmtExpression() override
    {
        DeleteChain(left);
        DeleteChain(right);
        delete literal;
    }
};

struct SStmtReturn : SStmt {
    int form = 4;  // 4 without a value, 0 with one
    SStmt* value = nullptr;
    SStmtReturn() : SStmt(STMT_RETURN) {}
    ~SStmtReturn() override { DeleteChain(value); }
};

struct SStmtCall : SStmt {
    CString name;
    SStmt* arguments = nullptr;
    SStmtCall() : SStmt(STMT_CALL) {}
    ~SStmtCall() override { DeleteChain(arguments); }
};
