/*
 * Each text goes through the lexer, the parser and the machine in turn, and any failure becomes an
 * error code plus a line, a column and a trimmed source line for the window. The machine persists
 * between texts, so a run can happen inside another run; the tree and source already loaded are
 * saved first and put back afterwards. Compile is the entry point: CompileText does the work, and
 * Compile turns any exception that escapes it into the memory error.
 */
#include "ZXScript.h"

ZXScript::ZXScript()
    : m_lexer(std::make_unique<ZXScriptLexer>()),
      m_parser(std::make_unique<ZXScriptParser>()),
      m_vm(std::make_unique<ZXScriptVM>())
{
}

ZXScript::~ZXScript() = default;

void ZXScript::Reset(bool clearApis)
{
    m_errorLine = -1;
    m_errorColumn = -1;
    m_errorSourceLine.Empty();
    m_lexer->Clear();
    m_parser->ClearRoot();
    m_vm->Reset(clearApis);
}

// One step budget goes to both the parser and the machine, each with its own nesting limit.
void ZXScript::SetLimits(int parserNesting, int machineNesting, long long steps)
{
    m_parser->SetLimits(parserNesting, steps);
    m_vm->SetLimits(machineNesting, steps);
}

int ZXScript::Compile(const wchar_t* text, ZXSVal& result, int& errorCode)
{
    try {
        return CompileText(text, result, errorCode);
    } catch (...) {
        // Lexing or parsing a huge text ran out of memory: a script error like any other.
        m_lexer->Clear();
        m_parser->ClearRoot();
        result = ZXSVal();
        m_errorLine = -1;
        m_errorColumn = -1;
        m_errorSourceLine.Empty();
        m_errorPosition.Empty();
        errorCode = ZXS_ERR_MEMORY;
        return 0;
    }
}

int ZXScript::CompileText(const wchar_t* text, ZXSVal& result, int& errorCode)
{
    m_errorLine = -1;
    m_errorColumn = -1;
    m_errorSourceLine.Empty();
    m_errorPosition.Empty();
    result = ZXSVal();
    // The source is shared with the machine along with the tree, so an error found later, inside a
    // function this text defined, can still show its line.
    auto source = std::make_shared<const CString>(text ? text : L"");
    std::shared_ptr<const CString> errorText = source;

    int code = m_lexer->Tokenize(source->GetString());
    if (code) {
        m_errorLine = m_lexer->Line();
        m_errorColumn = m_lexer->Column();
    } else {
        m_parser->SetTokens(&m_lexer->Tokens());
        code = m_parser->Parse();
        if (code) {
            m_errorLine = m_parser->ErrorLine();
            m_errorColumn = m_parser->ErrorColumn();
        } else {
            SStmt* root = m_parser->DetachRoot();
            // The tokens are done with; a native may compile another text before this run ends.
            m_lexer->Clear();
            if (root) {
                // A native called by an outer run may be compiling this text. The outer tree and
                // source are saved here and loaded back after this run, so the outer run goes on
                // with its own tree.
                SStmt* outerTree = m_vm->LoadedTree();
                std::shared_ptr<const CString> outerSource = m_vm->LoadedSource();
                m_vm->LoadTree(root, source);
                code = m_vm->Run(result);
                m_vm->FreeTree();
                m_vm->LoadTree(outerTree, outerSource);
                if (code) {
                    m_vm->GetErrorPosition(m_errorLine, m_errorColumn, m_errorPosition);
                    // An error inside a function from an earlier text lies in that text.
                    if (m_vm->ErrorSource())
                        errorText = m_vm->ErrorSource();
                }
            }
        }
    }
    m_lexer->Clear();
    m_parser->ClearRoot();
    errorCode = code;
    if (code) {
        m_errorSourceLine = GetSourceLine(errorText->GetString(), m_errorLine);
        return 0;
    }
    return 1;
}

void ZXScript::GetErrorMessage(CString& text) const
{
    text = m_errorSourceLine;
    if (!m_errorPosition.IsEmpty()) {
        text += L"/";
        text += m_errorPosition;
    }
}

CString ZXScript::GetSourceLine(const wchar_t* text, int line)
{
    if (!text || line < 0)
        return CString();
    const wchar_t* p = text;
    for (int i = 0; i < line; ++i) {
        p = wcschr(p, L'\n');
        if (!p)
            return CString();
        ++p;
    }
    const wchar_t* end = wcschr(p, L'\n');
    CString s = end ? CString(p, static_cast<int>(end - p)) : CString(p);
    s.Remove(L'\r');
    s.Trim();
    return s;
}
