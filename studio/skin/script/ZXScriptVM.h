// The skin script machine: walks statement trees and keeps what lives between texts (global
// variables, script functions, the host's API functions).
#pragma once

#include "ZXScriptTree.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The one function type the machine calls: the object given at registration (null for a global
// API), the arguments as the signature's letters describe them, and the result to fill in.
// Each text argument is the call's own copy; the result is copied by the machine at once.
typedef void (*ZXSApiFunc)(void* object, const ZXSVal* args, int count, ZXSVal& result);

class ZXScriptVM
{
public:
    static const int kDefaultMaxNesting = 2000;
    static const long long kDefaultMaxSteps = 10000000;
    static const int kMaxApiParameters = 10;
    // Text budget: one string, and all the text that variables and pending operands hold.
    static const int kDefaultMaxStringChars = 2 * 1024 * 1024;
    static const long long kDefaultMaxHeldChars = 16 * 1024 * 1024;

    ZXScriptVM();
    ~ZXScriptVM();
    ZXScriptVM(const ZXScriptVM&) = delete;
    ZXScriptVM& operator=(const ZXScriptVM&) = delete;

    // The tree to run next and the text it came from (kept by functions it declares).
    void LoadTree(SStmt* root, std::shared_ptr<const CString> source);
    SStmt* LoadedTree() const { return m_tree; }
    std::shared_ptr<const CString> LoadedSource() const { return m_source; }
    int Run(ZXSVal& result);
    void FreeTree();
    void GetErrorPosition(int& line, int& column, CString& text) const;
    // The text in which the last run error lies: a function's declaring text may be an earlier one.
    std::shared_ptr<const CString> ErrorSource() const { return m_errorSource; }
    void Reset(bool clearApis);

    int RegisterApi(const wchar_t* name, const wchar_t* signature, ZXSApiFunc func, void* object);
    int RegisterGlobalApi(const wchar_t* name, const wchar_t* signature, ZXSApiFunc func)
    {
        return RegisterApi(name, signature, func, nullptr);
    }
    SStmtFuncDecl* FindFunction(const wchar_t* name) const;

    void SetLimits(int maxNesting, long long maxSteps) { m_maxNesting = maxNesting; m_maxSteps = maxSteps; }
    long long StepsOfLastRun() const { return m_steps; }
    void SetMemoryLimits(int maxStringChars, long long maxHeldChars)
    {
        m_maxStringChars = maxStringChars;
        m_maxHeldChars = maxHeldChars;
    }
    // Characters that variables and pending operands hold now.
    long long HeldChars() const { return m_heldChars; }

    [[noreturn]] void Error(int code, const SStmt* node);

private:
    struct ApiRecord {
        CString signature;
        ZXSApiFunc func = nullptr;
        void* object = nullptr;
        bool hasObject = false;
    };
    struct Nest;
    struct Hold;

    void Execute(SStmt* node, ZXSVal& result, bool single);
    void ExecuteOne(SStmt* node, ZXSVal& result);
    void EvalOperator(SStmtExpression* node, int op, ZXSVal& result, const ZXSVal& left, const ZXSVal& right);
    void CallByName(SStmtCall* call, ZXSVal& result);
    void CallFunction(SStmtFuncDecl* decl, SStmtCall* call, ZXSVal& result);
    void CallApi(const ApiRecord& api, SStmtCall* call, ZXSVal& result);
    void InvokeApi(const ApiRecord& api, const ZXSVal* args, int count, ZXSVal& result);

    static std::wstring MakeVariableKey(const CString& name, int depth);
    ZXSVal* FindVariable(const CString& name, int depth, bool outward);
    ZXSVal* DeclareVariable(const CString& name, const ZXSVal& value, int depth);
    void PopVariables(size_t mark);
    void DeclareFunction(SStmtFuncDecl* decl);
    void AddHeld(long long chars, const SStmt* node);

    SStmt* m_tree = nullptr;
    std::shared_ptr<const CString> m_source;
    std::vector<std::unique_ptr<ZXSVal>> m_variables;
    std::unordered_map<std::wstring, ZXSVal*> m_variableIndex;
    std::vector<SStmtFuncDecl*> m_functions;
    std::unordered_map<std::wstring, SStmtFuncDecl*> m_functionIndex;
    std::unordered_map<std::wstring, ApiRecord> m_apis;
    int m_depth = 0;
    int m_functionLine = -1;
    std::vector<CString> m_callStack;
    std::vector<SStmtFuncDecl*> m_callDecls;  // the function running at each depth
    int m_errorLine = -1;
    int m_errorColumn = -1;
    CString m_errorText;
    std::shared_ptr<const CString> m_errorSource;
    SStmt* m_current = nullptr;

    // A return travels back as this state, not as an exception.
    bool m_returning = false;
    ZXSVal m_returnValue;

    int m_maxNesting = kDefaultMaxNesting;
    long long m_maxSteps = kDefaultMaxSteps;
    int m_nesting = 0;
    long long m_steps = 0;
    int m_runs = 0;  // runs in progress: a native may compile another text mid-run

    int m_maxStringChars = kDefaultMaxStringChars;
    long long m_maxHeldChars = kDefaultMaxHeldChars;
    long long m_heldChars = 0;
};
