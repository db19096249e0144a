// The script engine as a skin window uses it: every text is lexed, parsed and run at once in one
// persistent machine, and the position and text of the last error are kept for the window.
#pragma once

#include "ZXScriptApi.h"
#include "ZXScriptErrors.h"
#include "ZXScriptLexer.h"
#include "ZXScriptParser.h"
#include "ZXScriptVM.h"

#include <memory>

class ZXScript
{
public:
    ZXScript();
    ~ZXScript();
    ZXScript(const ZXScript&) = delete;
    ZXScript& operator=(const ZXScript&) = delete;

    void Reset(bool clearApis);
    // 1 on success, 0 on failure; never throws.
    int Compile(const wchar_t* text, ZXSVal& result, int& errorCode);
    int RegisterApi(const wchar_t* name, const wchar_t* signature, ZXSApiFunc func, void* object)
    {
        return m_vm->RegisterApi(name, signature, func, object);
    }
    int RegisterGlobalApi(const wchar_t* name, const wchar_t* signature, ZXSApiFunc func)
    {
        return m_vm->RegisterGlobalApi(name, signature, func);
    }
    bool HasFunction(const wchar_t* name) const { return m_vm->FindFunction(name) != nullptr; }
    static CString GetErrorText(int code) { return ZXScriptErrorText(code); }
    void GetErrorMessage(CString& text) const;

    // Nesting limits (parser rules, machine nodes) and the step budget of one text.
    void SetLimits(int parserNesting, int machineNesting, long long steps);
    // The text budget of the machine: one string's length and all text held, in characters.
    void SetMemoryLimits(int maxStringChars, long long maxHeldChars)
    {
        m_vm->SetMemoryLimits(maxStringChars, maxHeldChars);
    }

    static CString GetSourceLine(const wchar_t* text, int line);

    int m_errorLine = -1;
    int m_errorColumn = -1;

private:
    int CompileText(const wchar_t* text, ZXSVal& result, int& errorCode);

    std::unique_ptr<ZXScriptLexer> m_lexer;
    std::unique_ptr<ZXScriptParser> m_parser;
    std::unique_ptr<ZXScriptVM> m_vm;
    CString m_errorSourceLine;
    CString m_errorPosition;
};
