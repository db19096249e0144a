#include "FailNthAllocation.h"
#include "ScriptTestUtil.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using zxstest::Describe;
using zxstest::Compile;

// Natives of the kinds a skin window registers; 'calls' counts side effects.
struct FakeWindow {
    int calls = 0;
    std::wstring last;
};
void Note(FakeWindow* w, const wchar_t* text, int n)
{
    ++w->calls;
    w->last = std::wstring(text) + L"/" + std::to_wstring(n);
}
int Bump(FakeWindow* w) { return ++w->calls; }
const wchar_t* Itoa(int n)
{
    // One shared buffer, as the skin window's own conversion keeps: the engine must copy it.
    static wchar_t buffer[32];
    swprintf(buffer, 32, L"%d", n);
    return buffer;
}
double Half(double d) { return d / 2; }
int Len(const wchar_t* s) { return static_cast<int>(wcslen(s)); }
void BadLetter(void*, const ZXSVal*, int, ZXSVal&) {}

void RegisterFakes(ZXScript& engine, FakeWindow& window)
{
    ASSERT_EQ(1, (ZXSRegisterMember<L"Vsi", &Note>(engine, L"Note", &window)));
    ASSERT_EQ(1, (ZXSRegisterMember<L"I", &Bump>(engine, L"Bump", &window)));
    ASSERT_EQ(1, (ZXSRegisterGlobal<L"Si", &Itoa>(engine, L"itoa")));
    ASSERT_EQ(1, (ZXSRegisterGlobal<L"Dd", &Half>(engine, L"Half")));
    ASSERT_EQ(1, (ZXSRegisterGlobal<L"Is", &Len>(engine, L"Len")));
    ASSERT_EQ(1, engine.RegisterGlobalApi(L"Bad", L"Xi", &BadLetter));
    ASSERT_EQ(1, engine.RegisterGlobalApi(L"BadArg", L"Vq", &BadLetter));
}

struct VmCase {
    const wchar_t* text;
    int code;
    const wchar_t* value;  // Describe() of the result, on success
};

void RunTable(const VmCase* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const VmCase& c = cases[i];
        SCOPED_TRACE(testing::Message() << "text: " << CStringA(c.text).GetString());
        int nodes = SStmt::LiveCount();
        {
            ZXScript engine;
            FakeWindow window;
            RegisterFakes(engine, window);
            zxstest::Outcome o = Compile(engine, c.text);
            EXPECT_EQ(c.code, o.code);
            EXPECT_EQ(c.code == 0 ? 1 : 0, o.ok);
            if (c.code == 0) {
                EXPECT_EQ(std::wstring(c.value), Describe(o.value));
            }
        }
        EXPECT_EQ(nodes, SStmt::LiveCount());
    }
}

TEST(ZXScriptVM, ValuesAndOperators)
{
    const VmCase cases[] = {
        {L"1 + 2.5;", 0, L"d:3.5"},
        {L"7 / 2;", 0, L"i:3"},
        {L"-7 / 2;", 0, L"i:-3"},
        {L"-7 % 2;", 0, L"i:-1"},
        {L"7 % -2;", 0, L"i:1"},
        {L"1.5 + 2.5;", 0, L"d:4"},
        {L"2 < 2.5;", 0, L"i:1"},
        {L"2.5 >= 3;", 0, L"i:0"},
        {L"0x7fffffff + 1;", 0, L"i:-2147483648"},
        {L"0x80000000 * 2;", 0, L"i:0"},
        {L"x = 0x80000000; -x;", 0, L"i:-2147483648"},
        // Mends: the quotient that does not fit wraps, the remainder is 0, no trap.
        {L"x = 0x80000000; x / -1;", 0, L"i:-2147483648"},
        {L"x = 0x80000000; x % -1;", 0, L"i:0"},
        {L"7.5 % 2;", 0, L"d:1.5"},
        {L"-7 % 2.0;", 0, L"d:-1"},
        {L"7.5 % 0;", ZXS_ERR_DIV_ZERO, nullptr},
        {L"5 / 0;", ZXS_ERR_DIV_ZERO, nullptr},
        {L"5.0 / 0;", ZXS_ERR_DIV_ZERO, nullptr},
        {L"5 % 0;", ZXS_ERR_DIV_ZERO, nullptr},
        {L"!0;", 0, L"i:1"},
        {L"!2.5;", 0, L"d:0"},
        {L"!\"a\";", ZXS_ERR_BINARY_OP, nullptr},
        {L"-\"a\";", ZXS_ERR_BINARY_OP, nullptr},
        {L"\"ab\" + 1;", ZXS_ERR_BINARY_OP, nullptr},
        {L"\"ab\" < \"b\";", ZXS_ERR_STRING_OP, nullptr},
        {L"\"ab\" == \"ab\";", 0, L"i:1"},
        {L"\"ab\" == \"AB\";", 0, L"i:0"},
        {L"\"ab\" != \"AB\";", 0, L"i:1"},
        {L"\"ab\" + \"cd\";", 0, L"s:abcd"},
        {L"u + 1;", ZXS_ERR_BINARY_OP, nullptr},
        {L"x = Note(\"a\", 1) + 1;", ZXS_ERR_BINARY_OP, nullptr},
        // Conditions: non-zero numbers and non-empty texts are true.
        {L"x = 1; if (\"\") x = 2; x;", 0, L"i:1"},
        {L"x = 1; if (0.5) x = 2; x;", 0, L"i:2"},
        {L"x = 1; while (x) x = 0; x;", 0, L"i:0"},
        {L"if (1) ;", ZXS_ERR_INTERNAL, nullptr},
        {L"x = 3; if (x > 2) y = 1; else y = 2; y;", 0, L"i:1"},
    };
    RunTable(cases, std::size(cases));
}

TEST(ZXScriptVM, VariablesAndScopes)
{
    const VmCase cases[] = {
        {L"int a; a = \"s\"; a;", 0, L"s:s"},
        {L"int a; double d; string s; a;", 0, L"i:0"},
        {L"string s; s;", 0, L"s:"},
        {L"b; int b;", ZXS_ERR_VAR_REDEF, nullptr},
        {L"c = b;", ZXS_ERR_ASSIGN_UNDEFINED, nullptr},
        {L"int a; int a;", ZXS_ERR_VAR_REDEF, nullptr},
        // Block locals stay at their depth until the function returns.
        {L"{ int a; a = 1; } { int a; }", ZXS_ERR_VAR_REDEF, nullptr},
        {L"{ int a; a = 4; } { return a; }", 0, L"i:4"},
        {L"int f() { { int a; a = 4; } { return a; } } f();", 0, L"i:4"},
        // A callee sees its caller's locals; its own are gone after it returns.
        {L"int g() { return m + 1; } int main() { int m; m = 41; return g(); } main();", 0, L"i:42"},
        {L"int g(int p) { int q; q = 1; return p; } g(3); q;", 0, L"undef"},
        {L"int g(int p) { return p; } g(3); p;", 0, L"undef"},
        {L"x = 5; void f() { x = 6; } f(); x;", 0, L"i:6"},
        {L"a[3] = 2; a[7];", 0, L"i:2"},
    };
    RunTable(cases, std::size(cases));
}

TEST(ZXScriptVM, FunctionsAndReturns)
{
    const VmCase cases[] = {
        {L"f(); void f() { }", ZXS_ERR_UNDECLARED, nullptr},
        {L"int f(double x) { return 1; } f(1);", ZXS_ERR_PARAM_TYPE, nullptr},
        {L"int f(double x) { return 1; } f();", ZXS_ERR_PARAM_COUNT, nullptr},
        {L"int f(double x) { return 1; } f(1.0, 2.0);", ZXS_ERR_PARAM_COUNT, nullptr},
        {L"int f(double x) { return 1; } f(1.0);", 0, L"i:1"},
        {L"int f(int a, int a) { return a; } f(1, 2);", ZXS_ERR_VAR_REDEF, nullptr},
        {L"void f() { } void f() { }", ZXS_ERR_FUNC_REDEF, nullptr},
        {L"int f() { x = 3; } f();", 0, L"i:3"},
        {L"int f() { return; } y = f();", ZXS_ERR_ASSIGN_UNDEFINED, nullptr},
        {L"int f() { if (1) { return 7; } return 8; } f();", 0, L"i:7"},
        {L"int f() { return 7; x = 9; } f(); x;", 0, L"undef"},
        {L"int f(int n) { if (n) return f(n - 1) + n; return 0; } f(10);", 0, L"i:55"},
        {L"string f(string s) { return s + s; } f(\"ab\");", 0, L"s:abab"},
        // A script function hides an API of the same name.
        {L"int Len(string s) { return 99; } Len(\"ab\");", 0, L"i:99"},
        // Mend: a return at the top level ends the text with its value.
        {L"x = 1; return x + 1; x = 5;", 0, L"i:2"},
        {L"return;", 0, L"undef"},
    };
    RunTable(cases, std::size(cases));
}

TEST(ZXScriptVM, ApiCalls)
{
    const VmCase cases[] = {
        {L"Len(\"abc\");", 0, L"i:3"},
        {L"Half(3.0);", 0, L"d:1.5"},
        {L"itoa(-12);", 0, L"s:-12"},
        {L"Note(\"a\", 1);", 0, L"void"},
        {L"Note(\"a\");", ZXS_ERR_API_COUNT, nullptr},
        {L"Note(\"a\", 1.0);", ZXS_ERR_API_TYPE, nullptr},
        {L"Half(3);", ZXS_ERR_API_TYPE, nullptr},
        {L"Bad(1);", ZXS_ERR_API_FAILED, nullptr},
        {L"BadArg(1);", ZXS_ERR_API_TYPE, nullptr},
        {L"Nothing(1);", ZXS_ERR_UNDECLARED, nullptr},
        // Arguments beyond the signature are never evaluated.
        {L"Note(\"a\", 1, Bump()); Bump();", 0, L"i:2"},
        {L"Note(\"a\", Bump(), Bump()); Bump();", 0, L"i:3"},
    };
    RunTable(cases, std::size(cases));
}

TEST(ZXScriptVM, NativeTextsAreCopies)
{
    ZXScript engine;
    FakeWindow window;
    RegisterFakes(engine, window);
    // The shared conversion buffer changes with every call; a kept text must not.
    zxstest::Outcome o = Compile(engine, L"a = itoa(1); b = itoa(2); a + b;");
    EXPECT_EQ(L"s:12", Describe(o.value));
    o = Compile(engine, L"Note(\"x\" + \"y\", Len(\"abcd\"));");
    EXPECT_EQ(1, o.ok);
    EXPECT_EQ(L"xy/4", window.last);
}

TEST(ZXScriptVM, RegistrationRules)
{
    ZXScriptVM vm;
    const struct { const wchar_t* name; const wchar_t* sig; bool func; int expected; } cases[] = {
        {L"A", L"Vs", true, 1},
        {L"A", L"Vi", true, 0},  // no replacement
        {L"", L"V", true, 0},
        {L"B", L"", true, 0},
        {L"C", L"V", false, 0},
        {L"D", L"Viiiiiiiiii", true, 1},
        {L"E", L"Viiiiiiiiiii", true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, vm.RegisterGlobalApi(c.name, c.sig, c.func ? &BadLetter : nullptr)) << CStringA(c.name).GetString();
}

TEST(ZXScript, FacadeErrorsAndLifecycle)
{
    ZXScript engine;
    FakeWindow window;
    RegisterFakes(engine, window);
    CString message;

    for (const wchar_t* empty : {L"", L"/* only */ // comments"}) {
        zxstest::Outcome o = Compile(engine, empty);
        EXPECT_EQ(1, o.ok);
        EXPECT_EQ(L"undef", Describe(o.value));
    }

    zxstest::Outcome o = Compile(engine, L"y = 2;\n  x = 1 +;");
    EXPECT_EQ(ZXS_ERR_EOF, o.code);
    EXPECT_EQ(1, engine.m_errorLine);
    engine.GetErrorMessage(message);
    EXPECT_STREQ(L"x = 1 +;", message.GetString());

    o = Compile(engine, L"a = 1;\r\n  b = 0x;");
    EXPECT_EQ(ZXS_ERR_HEX, o.code);
    EXPECT_EQ(1, engine.m_errorLine);
    EXPECT_EQ(8, engine.m_errorColumn);
    engine.GetErrorMessage(message);
    EXPECT_STREQ(L"b = 0x;", message.GetString());

    // A run error inside a function names the function and the line counted from its declaration.
    o = Compile(engine, L"int main()\n{\n  int a;\n  a = 1 / 0;\n}\n");
    EXPECT_EQ(1, o.ok);
    o = Compile(engine, L"main();");
    EXPECT_EQ(ZXS_ERR_DIV_ZERO, o.code);
    EXPECT_EQ(3, engine.m_errorLine);
    EXPECT_EQ(6, engine.m_errorColumn);
    engine.GetErrorMessage(message);
    // The line lies in the text that declared main, so that text's line is shown.
    EXPECT_STREQ(L"a = 1 / 0;/function[main] line[3]", message.GetString());

    o = Compile(engine, L"x = (;");
    engine.GetErrorMessage(message);
    EXPECT_STREQ(L"x = (;", message.GetString());

    EXPECT_TRUE(engine.HasFunction(L"main"));
    o = Compile(engine, L"int main() { return 2; }");
    EXPECT_EQ(ZXS_ERR_FUNC_REDEF, o.code);
    engine.Reset(false);
    EXPECT_FALSE(engine.HasFunction(L"main"));
    o = Compile(engine, L"int main() { return Len(\"abc\"); } main();");
    EXPECT_EQ(L"i:3", Describe(o.value));
    engine.Reset(true);
    o = Compile(engine, L"Len(\"abc\");");
    EXPECT_EQ(ZXS_ERR_UNDECLARED, o.code);

    EXPECT_STREQ(L"call stack overflow", ZXScript::GetErrorText(313).GetString());
    EXPECT_STREQ(L"ZXScript err(code:999)", ZXScript::GetErrorText(999).GetString());
    EXPECT_STREQ(L"assign failed (undefined type)", ZXScript::GetErrorText(312).GetString());
}

// The limits that keep hostile skin text from crashing or hanging the studio.
TEST(ZXScript, RunawayTextsEnd)
{
    const VmCase cases[] = {
        {L"void f() { f(); } f();", ZXS_ERR_STACK, nullptr},
        {L"int f(int n) { return f(n + 1) + 1; } f(0);", ZXS_ERR_STACK, nullptr},
        // Branching recursion is exponential within the depth limit: the step budget ends it.
        {L"void f(int n) { if (n) { f(n - 1); f(n - 1); } } f(40);", ZXS_ERR_TOO_LONG, nullptr},
        {L"void f(int n) { if (n) { f(n - 1); f(n - 1); } } f(10);", 0, L"undef"},
    };
    RunTable(cases, std::size(cases));

    std::wstring deep = L"x = " + std::wstring(5000, L'(') + L"1" + std::wstring(5000, L')') + L";";
    ZXScript engine;
    zxstest::Outcome o = Compile(engine, deep.c_str());
    EXPECT_EQ(ZXS_ERR_NESTED, o.code);
    EXPECT_EQ(0, engine.m_errorLine);
    EXPECT_EQ(static_cast<int>(deep.size()) - 1, engine.m_errorColumn);

    // The limits are settings.
    engine.SetLimits(100000, 2000, 10000000);
    std::wstring fine = L"x = " + std::wstring(300, L'(') + L"1" + std::wstring(300, L')') + L";";
    o = Compile(engine, fine.c_str());
    EXPECT_EQ(1, o.ok);
    engine.SetLimits(1000, 2000, 50);
    o = Compile(engine, L"void f(int n) { if (n) { f(n - 1); } } f(20);");
    EXPECT_EQ(ZXS_ERR_TOO_LONG, o.code);
}

// Text is budgeted: doubling a string, copying it into many variables or keeping long operands
// alive through recursion ends in the memory error, and the engine goes on working.
TEST(ZXScript, TextBudgetEndsInError)
{
    std::wstring doubling = L"s = \"ab\";";
    for (int i = 0; i < 35; ++i)
        doubling += L"\ns = s + s;";
    // 1M characters, below the string cap, then kept in ever more places.
    const std::wstring mega = L"m = \"x\"; " + [] {
        std::wstring t;
        for (int i = 0; i < 20; ++i)
            t += L"m = m + m; ";
        return t;
    }();
    std::wstring copies = mega;
    for (int i = 0; i < 40; ++i)
        copies += L"a" + std::to_wstring(i) + L" = m; ";
    const struct {
        const wchar_t* name;
        std::wstring text;
        int line;  // of the failing statement
    } cases[] = {
        {L"doubling", doubling, 21},
        {L"copies", copies, 0},
        {L"operands held through recursion",
         mega + L"string h(int n) { if (n) { if (m != h(n - 1)) { n = 0; } } return \"x\"; } h(40);", 0},
        {L"parameters", mega + L"int p(string t, int n) { if (n) { return p(t + \"\", n - 1); } return 0; } p(m, 40);", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << CStringA(c.name).GetString());
        ZXScript engine;
        zxstest::Outcome o = Compile(engine, c.text.c_str());
        EXPECT_EQ(0, o.ok);
        EXPECT_EQ(ZXS_ERR_MEMORY, o.code);
        EXPECT_EQ(c.line, engine.m_errorLine);
        // The same engine runs the next text, and after a reset the budget is whole again.
        o = Compile(engine, L"y = 2; y * 3;");
        EXPECT_EQ(L"i:6", Describe(o.value));
        engine.Reset(false);
        o = Compile(engine, mega.c_str());
        EXPECT_EQ(1, o.ok);
    }
    EXPECT_STREQ(L"script out of memory", ZXScript::GetErrorText(ZXS_ERR_MEMORY).GetString());

    // The caps are settings; a native's long result counts too.
    ZXScript engine;
    engine.SetMemoryLimits(4, 100);
    ASSERT_EQ(1, (ZXSRegisterGlobal<L"Si", &Itoa>(engine, L"itoa")));
    EXPECT_EQ(ZXS_ERR_MEMORY, Compile(engine, L"x = \"abc\" + \"de\";").code);
    EXPECT_EQ(ZXS_ERR_MEMORY, Compile(engine, L"x = itoa(123456);").code);
    EXPECT_EQ(L"s:abcd", Describe(Compile(engine, L"x = \"ab\" + \"cd\";").value));
}

// Whatever allocation of a compile and run fails (the lexer's, the parser's, the machine's, a
// native's result), the text ends in the memory error: no exception leaves the engine, no token
// or node is left behind, and the engine runs the next text.
TEST(ZXScript, EachFailedAllocationIsTheMemoryError)
{
    const wchar_t* text =
        L"string g; int n;\n"
        L"int add(int a, int b) { return a + b; }\n"
        L"string twiceOver(string s) { return s + s; }\n"
        L"void main() { string t; t = twiceOver(\"ab\"); g = t + itoa(n); n = add(Len(g), 3); if (n > 5) g = g + \"!\"; }\n"
        L"main(); g;";
    long failures = 0;
    for (long n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        const int nodes = SStmt::LiveCount();
        const int tokens = SToken::LiveCount();
        {
            ZXScript engine;
            FakeWindow window;
            RegisterFakes(engine, window);
            zxstest::Outcome o;
            bool failed;
            {
                zctest::FailingAllocation failing(n);
                try {
                    o = Compile(engine, text);
                } catch (...) {
                    ADD_FAILURE() << "an exception left the engine";
                }
                failed = failing.Stop();
            }
            if (!failed) {
                EXPECT_EQ(L"s:abab0!", Describe(o.value));
                break;
            }
            ++failures;
            EXPECT_EQ(0, o.ok);
            EXPECT_EQ(ZXS_ERR_MEMORY, o.code);
            EXPECT_EQ(0, SToken::LiveCount() - tokens);
            engine.Reset(false);
            EXPECT_EQ(nodes, SStmt::LiveCount());
            EXPECT_EQ(L"s:abab0!", Describe(Compile(engine, text).value));
        }
        EXPECT_EQ(nodes, SStmt::LiveCount());
        if (HasFailure())
            break;  // one allocation's report is enough
    }
    EXPECT_GT(failures, 0) << "the failing allocator never reached the engine";
}

// A native that pumps messages lets another script text into the same engine mid-run.
ZXScript* g_reentered = nullptr;
int CompileInside(const wchar_t* text)
{
    ZXSVal result;
    int code = 0;
    g_reentered->Compile(text, result, code);
    return code;
}

TEST(ZXScript, NestedCompileMidRun)
{
    ZXScript engine;
    g_reentered = &engine;
    ASSERT_EQ(1, (ZXSRegisterGlobal<L"Is", &CompileInside>(engine, L"Do")));
    zxstest::Outcome o = Compile(engine, L"int g() { return 5; } int h() { return 1 / 0; }");
    ASSERT_EQ(1, o.ok);
    o = Compile(engine, L"int f(int a) { int b; b = Do(\"g();\"); c = Do(\"h();\"); return a + b + c; } r = f(10); r;");
    EXPECT_EQ(1, o.ok);
    EXPECT_EQ(L"i:313", Describe(o.value));  // 0 + 303 + 10
    // After the nested texts the outer function's position is intact.
    o = Compile(engine, L"int k() { Do(\"g();\"); return 1 / 0; } k();");
    EXPECT_EQ(ZXS_ERR_DIV_ZERO, o.code);
    CString message;
    engine.GetErrorMessage(message);
    EXPECT_STREQ(L"int k() { Do(\"g();\"); return 1 / 0; } k();/function[k] line[0]", message.GetString());
    g_reentered = nullptr;
}

}  // namespace
