// Hostile skin texts: mutants of real scripts through one engine, on a thread with the stack a
// UI thread has, in a build that traps on undefined behaviour.
#include "ScriptTestUtil.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

const wchar_t* const kSeeds[] = {
    // A skin's script as skins carry them, with the natives below.
    L"string g_title;\n"
    L"int g_count;\n"
    L"int OnClick(string name)\n{\n  int n;\n  n = GetInt(name);\n  SetText(name, itoa(n + 1));\n"
    L"  g_count = g_count + 1;\n  return g_count;\n}\n"
    L"void main()\n{\n  g_title = GetText(\"title\");\n  if (g_title == \"\") { SetText(\"title\", \"ZevCast\"); }\n"
    L"  else ShowMessage(g_title);\n  OnClick(\"counter\");\n  Do(\"OnClick(\\\"x\\\");\");\n}\n"
    L"main();\n",
    L"int f(int n) { if (n) return f(n - 1) + n; return 0; } x = f(5); while (x > 3) x = x / 2;",
    L"double h(double d, string s) { return d * 2.5; } y = h(1.5, \"a\") % 2; z = -y;",
    L"int a; a = \"text\"; b; c = 1 + 2.5; d = 7 / 2; e = -7 % 2; if (a == \"text\") g(); else { k = 1; }",
    L"if (a) if (b) f(); else g(); f(); ; g(); void f() { x = 1; }; int q(void) { return 1; }",
    L"x = a - b - c; x = y = 1; a[1] = b[c + 1]; (a + b) * c; f(g(a, b), c); 0x1.8 + .5 + 0X1f + 0b101;",
    L"/* comment */ s = \"ab\" + \"cd\"; // line\n t = s == \"abcd\"; u = 0xffffffff;",
};

const wchar_t* const kFragments[] = {
    L"if", L"else", L"while", L"for", L"int", L"double", L"string", L"void", L"return", L"{", L"}",
    L"(", L")", L"[", L"]", L"\"", L"/*", L"*/", L"//", L";", L",", L"=", L"==", L"!", L"-",
    L"0xffffffff", L"0x80000000", L"2147483647", L"0x", L"0b", L"1..2", L"1e5", L".", L"@", L"\n",
    L"/ -1", L"% -1", L"/ 0", L"% 0.0", L"\uD55C", L"main();", L"f(n);", L"OnClick(\"x\");",
    L"void f() { f(); }", L"int f(int n) { return f(n) + f(n); }", L"Do(\"main();\");",
    L"return;", L"x = ;", L"int main() { }", L"GetInt()", L"SetText(1, 2)",
};

// Natives of the kinds a skin window registers.
ZXScript* g_engine = nullptr;
const wchar_t* GetText(const wchar_t* name) { return name; }
void SetText(const wchar_t*, const wchar_t*) {}
int GetInt(const wchar_t* name) { return static_cast<int>(wcslen(name)); }
void ShowMessage(const wchar_t*) {}
const wchar_t* Itoa(int n)
{
    static wchar_t buffer[32];
    swprintf(buffer, 32, L"%d", n);
    return buffer;
}
// Stands for a native that pumps messages, so that another event script runs mid-run.
int Do(const wchar_t* text)
{
    ZXSVal result;
    int code = 0;
    g_engine->Compile(text, result, code);
    return code;
}

std::vector<std::wstring> Pieces(const std::wstring& text)
{
    std::vector<std::wstring> pieces;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i + 1;
        if (iswalnum(text[i]) || text[i] == L'_' || text[i] == L'.') {
            while (j < text.size() && (iswalnum(text[j]) || text[j] == L'_' || text[j] == L'.'))
                ++j;
        }
        pieces.push_back(text.substr(i, j - i));
        i = j;
    }
    return pieces;
}

std::wstring Mutate(std::mt19937& rng, const std::wstring& seed)
{
    std::vector<std::wstring> p = Pieces(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % (n ? n : 1)); };
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !p.empty(); ++e) {
        size_t at = pick(p.size());
        switch (rng() % 7) {
        case 0: p.erase(p.begin() + at); break;
        case 1: p.insert(p.begin() + at, p[at]); break;
        case 2: std::swap(p[at], p[pick(p.size())]); break;
        case 3:
        case 4: p.insert(p.begin() + at, std::wstring(L" ") + kFragments[pick(std::size(kFragments))] + L" "); break;
        case 5: {
            // Deep nesting, of parentheses or of blocks.
            size_t depth = 1 + pick(3000);
            bool braces = rng() % 2;
            p.insert(p.begin() + at, std::wstring(depth, braces ? L'{' : L'('));
            size_t close = at + 1 + pick(p.size() - at);
            p.insert(p.begin() + close, std::wstring(depth - pick(depth / 10 + 1), braces ? L'}' : L')'));
            break;
        }
        default: {
            // Extreme numbers where a number or name stood.
            static const wchar_t* const kNumbers[] = {L"2147483647", L"-2147483648", L"0x80000000", L"-1",
                                                      L"4294967296", L"1.7976931348623157", L"0.0"};
            p[at] = kNumbers[pick(std::size(kNumbers))];
            break;
        }
        }
    }
    std::wstring out;
    for (const std::wstring& s : p)
        out += s;
    return out;
}

bool KnownCode(int code)
{
    return code == 0 || (code >= 112 && code <= 117) || (code >= 200 && code <= 202) || (code >= 300 && code <= 314);
}

// Whether (line, column) lies in one of the texts: a run error inside a function declared by an
// earlier text is reported in that text.
bool InsideSomeText(const std::vector<std::wstring>& texts, int line, int column)
{
    for (const std::wstring& t : texts) {
        int l = 0;
        int lineStart = 0;
        for (int i = 0; i <= static_cast<int>(t.size()); ++i) {
            if (i == static_cast<int>(t.size()) || t[i] == L'\n') {
                if (l == line && column >= 0 && column <= i - lineStart)
                    return true;
                ++l;
                lineStart = i + 1;
            }
        }
    }
    return false;
}

struct RunReport {
    int mutants = 0;
    std::vector<std::string> failures;
    std::set<int> codes;
};

void RunMutants(RunReport& report)
{
    const int kMutants = 20000;
    const int kResetEvery = 100;
    std::mt19937 rng(20261212);
    const int baseNodes = SStmt::LiveCount();
    const int baseTokens = SToken::LiveCount();
    ZXScript engine;
    g_engine = &engine;
    ZXSRegisterGlobal<L"Ss", &GetText>(engine, L"GetText");
    ZXSRegisterGlobal<L"Vss", &SetText>(engine, L"SetText");
    ZXSRegisterGlobal<L"Is", &GetInt>(engine, L"GetInt");
    ZXSRegisterGlobal<L"Vs", &ShowMessage>(engine, L"ShowMessage");
    ZXSRegisterGlobal<L"Si", &Itoa>(engine, L"itoa");
    ZXSRegisterGlobal<L"Is", &Do>(engine, L"Do");
    std::vector<std::wstring> texts;
    auto fail = [&](const std::wstring& text, const std::string& what) {
        if (report.failures.size() < 20)
            report.failures.push_back(what + " in: " + CStringA(text.substr(0, 300).c_str()).GetString());
    };
    for (int i = 0; i < kMutants; ++i) {
        std::wstring text = Mutate(rng, kSeeds[rng() % std::size(kSeeds)]);
        texts.push_back(text);
        ZXSVal result;
        int code = -1;
        int ok = engine.Compile(text.c_str(), result, code);
        report.codes.insert(code);
        if (!KnownCode(code) || (ok == 1) != (code == 0))
            fail(text, "code " + std::to_string(code));
        if (engine.m_errorLine == -1 ? engine.m_errorColumn != -1 : !InsideSomeText(texts, engine.m_errorLine, engine.m_errorColumn))
            fail(text, "position " + std::to_string(engine.m_errorLine) + ":" + std::to_string(engine.m_errorColumn));
        if (SToken::LiveCount() != baseTokens)
            fail(text, "tokens left");
        if ((i + 1) % kResetEvery == 0) {
            engine.Reset(false);
            texts.clear();
            if (SStmt::LiveCount() != baseNodes)
                fail(text, "nodes left after reset: " + std::to_string(SStmt::LiveCount() - baseNodes));
        }
        ++report.mutants;
    }
    g_engine = nullptr;
}

DWORD WINAPI MutantThread(void* param)
{
    RunMutants(*static_cast<RunReport*>(param));
    return 0;
}

TEST(ZXScriptMutation, MutantsEndWithKnownCodesAndLeaveNothing)
{
    RunReport report;
    // The stack of a UI thread: the limits must hold within it.
    HANDLE thread = CreateThread(nullptr, 1 << 20, &MutantThread, &report, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(nullptr, thread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
    DWORD exitCode = 1;
    GetExitCodeThread(thread, &exitCode);
    CloseHandle(thread);
    EXPECT_EQ(0u, exitCode);
    EXPECT_EQ(20000, report.mutants);
    for (const std::string& f : report.failures)
        ADD_FAILURE() << f;
    // The mutants reach the lexer, the parser, the limits and the machine's errors.
    for (int expected : {ZXS_OK, ZXS_ERR_TOKEN, ZXS_ERR_EOF, ZXS_ERR_SYNTAX, ZXS_ERR_NESTED, ZXS_ERR_STACK,
                         ZXS_ERR_DIV_ZERO, ZXS_ERR_UNDECLARED})
        EXPECT_TRUE(report.codes.count(expected)) << "no mutant ended with " << expected;
}

}  // namespace
