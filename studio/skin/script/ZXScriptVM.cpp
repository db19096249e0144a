/*
 * Runs the statement tree the parser builds by recursing through Execute and ExecuteOne, with the
 * Nest and Hold guards charging each node against the nesting, step and held-text budgets.
 * Variables live in one flat vector indexed by a name@depth key; a script call declares its
 * parameters one depth deeper and pops everything above a mark when it returns or throws. Error
 * records a position and source text and throws ZXS_ERR, which Run turns into a return code,
 * restoring the outer run's state when runs nest. Function declarations are registered in
 * m_functions, so FreeTree skips them and Reset deletes them.
 */
#include "ZXScriptVM.h"

#include "DebugTrace.h"
#include "ZXScriptErrors.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>

// Each node the machine enters counts against the nesting limit (the native stack) and the step
// budget of the run (the UI thread's time).
struct ZXScriptVM::Nest {
    ZXScriptVM& vm;
    // The weight is added before the check, so a call of weight 3 entered at nesting 998 with a
    // limit of 1000 reaches 1001 and fails. Each failing branch takes the weight back itself,
    // because a destructor does not run when its constructor throws.
    Nest(ZXScriptVM& machine, const SStmt* node, int weight) : vm(machine), w(weight)
    {
        vm.m_nesting += w;
        if (vm.m_nesting > vm.m_maxNesting) {
            vm.m_nesting -= w;
            vm.Error(ZXS_ERR_STACK, node);
        }
        // The step counter grows by one per guard, whatever its weight.
        if (++vm.m_steps > vm.m_maxSteps) {
            vm.m_nesting -= w;
            vm.Error(ZXS_ERR_TOO_LONG, node);
        }
    }
    ~Nest() { vm.m_nesting -= w; }
    // Kept so the destructor removes exactly the weight the constructor added.
    int w;
};

// Text that stays alive while other nodes run (a left operand, a native's arguments) counts
// against the machine's text budget until the guard ends.
struct ZXScriptVM::Hold {
    ZXScriptVM& vm;
    long long chars = 0;
    explicit Hold(ZXScriptVM& machine) : vm(machine) {}
    // AddHeld throws before anything is counted, so a rejected value is neither in m_heldChars nor
    // in chars, and the destructor gives back only what was accepted.
    void Add(const ZXSVal& v, const SStmt* node)
    {
        const long long n = v.text.GetLength();
        vm.AddHeld(n, node);
        chars += n;
    }
    ~Hold() { vm.m_heldChars -= chars; }
};

namespace {
// A script call passes through several native frames; it weighs that much more than a node.
const int kCallWeight = 3;
}  // namespace

// Slot 0 is the top level: the call stack and its declarations are indexed by depth, and code
// outside functions reads slot 0.
ZXScriptVM::ZXScriptVM()
{
    m_callStack.resize(1);
    m_callDecls.resize(1, nullptr);
}

ZXScriptVM::~ZXScriptVM()
{
    // The order matters: FreeTree keeps the declarations listed in m_functions, and Reset then
    // deletes them; the other way round, m_functions would be empty when FreeTree ran and those
    // nodes would be deleted twice.
    FreeTree();
    Reset(true);
}

// The declarations found in this tree take this source when they are declared, so their errors
// show their own text.
void ZXScriptVM::LoadTree(SStmt* root, std::shared_ptr<const CString> source)
{
    m_tree = root;
    m_source = std::move(source);
}

int ZXScriptVM::Run(ZXSVal& result)
{
    // A native may pump messages and so compile another text into this machine while a run is
    // under way: the outer run's position must survive it.
    const int savedDepth = m_depth;
    const int savedFunctionLine = m_functionLine;
    // The call stack is copied only when a run is already under way; a top-level run leaves it as
    // it is afterwards.
    const std::vector<CString> savedCallStack = m_runs ? m_callStack : std::vector<CString>();
    const std::vector<SStmtFuncDecl*> savedCallDecls = m_runs ? m_callDecls : std::vector<SStmtFuncDecl*>();
    const bool savedReturning = m_returning;
    const ZXSVal savedReturnValue = m_returnValue;
    SStmt* const savedCurrent = m_current;
    const long long savedSteps = m_steps;
    const bool nested = m_runs > 0;

    ++m_runs;
    m_errorText.Empty();
    m_errorLine = -1;
    m_errorColumn = -1;
    m_errorSource.reset();
    m_depth = 0;
    // Each run starts with a full step budget; for a nested run the outer count is added back
    // afterwards.
    m_steps = 0;
    m_returning = false;
    int code = 0;
    try {
        Execute(m_tree, result, false);
        // A return outside every function ends the text; its value is the text's result.
        if (m_returning)
            result = m_returnValue;
    } catch (ZXS_ERR err) {
        code = err;
    } catch (const std::bad_alloc&) {
        // Whatever the budget missed: the skin sees a script error, the studio lives on.
        code = ZXS_ERR_MEMORY;
    } catch (...) {
        code = ZXS_ERR_INTERNAL;
    }
    // Cleared on every path, so a return left pending by a throw cannot leak into the next run.
    m_returning = false;
    m_returnValue = ZXSVal();
    --m_runs;
    if (nested) {
        m_depth = savedDepth;
        m_functionLine = savedFunctionLine;
        m_callStack = savedCallStack;
        m_callDecls = savedCallDecls;
        m_returning = savedReturning;
        m_returnValue = savedReturnValue;
        m_current = savedCurrent;
        // Example: the outer run at 400 steps, the inner text spends 50, and the outer run
        // continues from 450.
        m_steps += savedSteps;  // the outer budget covers what the inner text spent
    }
    return code;
}

// Walks the top-level chain in a loop and cuts each link first, since a node owns the chain behind
// it and deleting it would otherwise take the rest with it.
void ZXScriptVM::FreeTree()
{
    SStmt* n = m_tree;
    m_tree = nullptr;
    while (n) {
        SStmt* following = n->next;
        n->next = nullptr;
        // Found by address: freeing must not allocate (it runs in the destructor too).
        const bool kept = n->kind == STMT_FUNCDECL &&
                          std::find(m_functions.begin(), m_functions.end(), n) != m_functions.end();
        if (!kept)
            delete n;
        n = following;
    }
}

void ZXScriptVM::GetErrorPosition(int& line, int& column, CString& text) const
{
    line = m_errorLine;
    column = m_errorColumn;
    text = m_errorText;
}

// Only the variables' own text is given back; during a run, the Hold guards still on the stack
// keep their counts until they end.
void ZXScriptVM::Reset(bool clearApis)
{
    for (const auto& v : m_variables)
        m_heldChars -= v->text.GetLength();
    if (!m_runs)
        m_heldChars = 0;  // nothing else is pending between runs
    m_variableIndex.clear();
    m_variables.clear();
    m_functionIndex.clear();
    for (SStmtFuncDecl* f : m_functions)
        delete f;
    m_functions.clear();
    if (clearApis)
        m_apis.clear();
    m_functionLine = -1;
    m_depth = 0;
    // Shrinking to one keeps the top-level slot that the constructor made.
    m_callStack.resize(1);
    m_callDecls.resize(1);
}

// Returns 1 when registered and 0 when rejected. The signature's first letter is the return type
// and each later letter is a parameter: "Isd" returns an int and takes a string and a double,
// hence the limit of 1 + kMaxApiParameters. A name already registered is refused, not replaced.
int ZXScriptVM::RegisterApi(const wchar_t* name, const wchar_t* signature, ZXSApiFunc func, void* object)
{
    if (!name || !*name || !signature || !*signature || !func)
        return 0;
    if (wcslen(signature) > 1 + kMaxApiParameters)
        return 0;
    std::wstring key(name);
    if (m_apis.count(key))
        return 0;
    ApiRecord& api = m_apis[key];
    api.signature = signature;
    api.func = func;
    api.object = object;
    api.hasObject = object != nullptr;
    return 1;
}

SStmtFuncDecl* ZXScriptVM::FindFunction(const wchar_t* name) const
{
    // A null name is looked up as the empty name.
    auto it = m_functionIndex.find(std::wstring(name ? name : L""));
    return it == m_functionIndex.end() ? nullptr : it->second;
}

void ZXScriptVM::Error(int code, const SStmt* node)
{
    ScriptDebugTrace(L"@@rZXScriptVM::Error - %d", code);
    // Without a viewer the call-stack lines go nowhere; a deep stack would only cost time.
    if (FindDebugTraceWindow()) {
        for (int d = 0; d <= m_depth && d < static_cast<int>(m_callStack.size()); ++d)
            ScriptDebugTrace(L"@@r ZXScriptVM Call stack - [%d], [%s]", d, m_callStack[d].GetString());
    }
    if (m_functionLine != -1 && node && m_depth < static_cast<int>(m_callStack.size()))
        m_errorText.Format(L"function[%s] line[%d]", m_callStack[m_depth].GetString(), node->line - m_functionLine);
    m_errorLine = node ? node->line : -1;
    m_errorColumn = node ? node->column : -1;
    SStmtFuncDecl* running = m_depth < static_cast<int>(m_callDecls.size()) ? m_callDecls[m_depth] : nullptr;
    // At depth above zero the running declaration's own source is used, so a function compiled
    // from another text reports against that text.
    m_errorSource = m_depth > 0 && running && running->source ? running->source : m_source;
    throw ZXS_ERR(code);
}

// With single set, only the head node runs; otherwise the chain runs until a return is pending.
void ZXScriptVM::Execute(SStmt* node, ZXSVal& result, bool single)
{
    for (SStmt* n = node; n; n = n->next) {
        ExecuteOne(n, result);
        if (single || m_returning)
            break;
    }
}

void ZXScriptVM::ExecuteOne(SStmt* node, ZXSVal& result)
{
    Nest nest(*this, node, 1);
    // Read by DeclareVariable, DeclareFunction and InvokeApi, which receive no node of their own
    // to report.
    m_current = node;
    switch (node->kind) {
    case STMT_IF: {
        auto* s = static_cast<SStmtIf*>(node);
        if (!s->condition || !s->thenStmt)
            Error(ZXS_ERR_INTERNAL, node);
        ZXSVal condition;
        Execute(s->condition, condition, true);
        const bool yes = condition.IsTrue();
        // Copying an empty value over the condition drops its text before the chosen branch runs.
        condition = ZXSVal();  // a long text condition must not stay alive through the branch
        if (yes)
            Execute(s->thenStmt, result, true);
        else if (s->elseStmt)
            Execute(s->elseStmt, result, true);
        break;
    }
    case STMT_VAR: {
        auto* s = static_cast<SStmtVar*>(node);
        // Found at this depth or any outer one; reading a name that is nowhere declares it at this
        // depth with an empty value.
        ZXSVal* v = FindVariable(s->name, m_depth, true);
        if (!v)
            v = DeclareVariable(s->name, ZXSVal(), m_depth);
        result = *v;
        break;
    }
    case STMT_VARDECL: {
        auto* s = static_cast<SStmtVarDecl*>(node);
        // The variable gets the declared type and an otherwise empty value; declaring the same
        // name twice at one depth is an error.
        ZXSVal value;
        value.type = s->type;
        result = *DeclareVariable(s->variable->name, value, m_depth);
        break;
    }
    case STMT_FUNCDECL:
        DeclareFunction(static_cast<SStmtFuncDecl*>(node));
        break;
    case STMT_ASSIGNMENT: {
        auto* s = static_cast<SStmtAssignment*>(node);
        ZXSVal value;
        Execute(s->value, value, true);
        if (value.type == ZXS_UNDEFINED)
            Error(ZXS_ERR_ASSIGN_UNDEFINED, node);
        if (ZXSVal* v = FindVariable(s->target->name, m_depth, true)) {
            // The difference can be negative, so shrinking a text never fails: a variable going
            // from 10 chars to 4 adds -6. The check comes before the store, so a failure leaves
            // the variable as it was.
            AddHeld(static_cast<long long>(value.text.GetLength()) - v->text.GetLength(), node);
            v->type = value.type;
            v->dbl = value.dbl;
            v->num = value.num;
            v->text = value.text;
        } else {
            DeclareVariable(s->target->name, value, m_depth);
        }
        result = value;
        break;
    }
    case STMT_EXPRESSION: {
        auto* s = static_cast<SStmtExpression*>(node);
        if (s->op == OP_LITERAL) {
            if (!s->literal)
                Error(ZXS_ERR_INTERNAL, node);
            result = *s->literal;
            break;
        }
        // A unary operator has no left operand, and its left value stays empty.
        if (!s->right)
            Error(ZXS_ERR_INTERNAL, node);
        ZXSVal left, right;
        // Only the left text needs holding: it stays alive while the right side runs, but the
        // right side lives only until EvalOperator.
        Hold held(*this);
        if (s->left) {
            Execute(s->left, left, true);
            held.Add(left, node);
        }
        Execute(s->right, right, true);
        EvalOperator(s, s->op, result, left, right);
        break;
    }
    case STMT_COMPOUND: {
        auto* s = static_cast<SStmtCompound*>(node);
        const int outer = m_depth;
        ++m_depth;
        if (static_cast<int>(m_callStack.size()) <= m_depth) {
            m_callStack.resize(m_depth + 1);
            m_callDecls.resize(m_depth + 1, nullptr);
        }
        // A block belongs to the function around it.
        m_callStack[m_depth] = m_callStack[outer];
        m_callDecls[m_depth] = m_callDecls[outer];
        ZXSVal scratch;
        try {
            Execute(s->declarations, scratch, false);
            if (!m_returning)
                Execute(s->statements, scratch, false);
        } catch (...) {
            m_depth = outer;
            throw;
        }
        m_depth = outer;
        break;
    }
    case STMT_RETURN: {
        auto* s = static_cast<SStmtReturn*>(node);
        ZXSVal value;
        // form 0 with a value evaluates it; any other return yields an empty value. The flag stops
        // Execute loops, blocks, CallFunction and Run.
        if (s->form == 0 && s->value)
            Execute(s->value, value, true);
        m_returnValue = value;
        m_returning = true;
        break;
    }
    case STMT_CALL:
        CallByName(static_cast<SStmtCall*>(node), result);
        break;
    default:
        Error(ZXS_ERR_INTERNAL, node);
    }
}

// Cases are tried in order: unary, string with string, int with int, then any mix of int and
// double; any other pair is an error.
void ZXScriptVM::EvalOperator(SStmtExpression* node, int op, ZXSVal& result, const ZXSVal& left, const ZXSVal& right)
{
    const int lt = left.type;
    const int rt = right.type;
    if (op == OP_NOT || op == OP_NEG) {
        if (rt == ZXS_INT) {
            // Negation wraps in 32 bits, so it goes through unsigned arithmetic.
            result = ZXSVal::Int(op == OP_NOT ? (right.num == 0 ? 1 : 0)
                                              : static_cast<int>(0u - static_cast<uint32_t>(right.num)));
        } else if (rt == ZXS_DOUBLE) {
            result = ZXSVal::Double(op == OP_NOT ? (right.dbl == 0.0 ? 1.0 : 0.0) : -right.dbl);
        } else {
            Error(ZXS_ERR_BINARY_OP, node);
        }
        return;
    }
    if (lt == ZXS_STRING && rt == ZXS_STRING) {
        switch (op) {
        case OP_ADD: {
            // Summed in long long and checked before concatenating, so an oversized text is never
            // built.
            if (static_cast<long long>(left.text.GetLength()) + right.text.GetLength() > m_maxStringChars)
                Error(ZXS_ERR_MEMORY, node);
            ZXSVal v = ZXSVal::String(left.text);
            v.text += right.text;
            result = v;
            return;
        }
        case OP_EQ: result = ZXSVal::Int(left.text == right.text ? 1 : 0); return;
        case OP_NE: result = ZXSVal::Int(left.text == right.text ? 0 : 1); return;
        // Error does not return, so a string pair never reaches the numeric cases; a string with a
        // number fails later as BINARY_OP.
        default: Error(ZXS_ERR_STRING_OP, node);
        }
    }
    if (lt == ZXS_INT && rt == ZXS_INT) {
        const int a = left.num;
        const int b = right.num;
        const uint32_t ua = static_cast<uint32_t>(a);
        const uint32_t ub = static_cast<uint32_t>(b);
        int v = 0;
        switch (op) {
        case OP_EQ: v = a == b; break;
        case OP_NE: v = a != b; break;
        case OP_LE: v = a <= b; break;
        case OP_GE: v = a >= b; break;
        case OP_LT: v = a < b; break;
        case OP_GT: v = a > b; break;
        // Wraps: INT_MAX + 1 gives INT_MIN.
        case OP_ADD: v = static_cast<int>(ua + ub); break;
        case OP_SUB: v = static_cast<int>(ua - ub); break;
        case OP_MUL: v = static_cast<int>(ua * ub); break;
        case OP_DIV:
            if (b == 0)
                Error(ZXS_ERR_DIV_ZERO, node);
            // INT_MIN / -1 does not fit: it wraps to INT_MIN instead of trapping.
            v = (a == INT_MIN && b == -1) ? INT_MIN : a / b;
            break;
        case OP_MOD:
            if (b == 0)
                Error(ZXS_ERR_DIV_ZERO, node);
            // b == -1 yields 0 without dividing, so INT_MIN % -1 never runs; otherwise the sign
            // follows a: -7 % 3 is -1.
            v = b == -1 ? 0 : a % b;
            break;
        default: Error(ZXS_ERR_INTERNAL, node);
        }
        result = ZXSVal::Int(v);
        return;
    }
    const bool ln = lt == ZXS_INT || lt == ZXS_DOUBLE;
    const bool rn = rt == ZXS_INT || rt == ZXS_DOUBLE;
    if (!ln || !rn)
        Error(ZXS_ERR_BINARY_OP, node);
    // Once one side is a double, arithmetic yields a double (2 + 0.5 gives 2.5) while comparisons
    // still yield an int.
    const double a = lt == ZXS_INT ? static_cast<double>(left.num) : left.dbl;
    const double b = rt == ZXS_INT ? static_cast<double>(right.num) : right.dbl;
    switch (op) {
    case OP_EQ: result = ZXSVal::Int(a == b); return;
    case OP_NE: result = ZXSVal::Int(a != b); return;
    case OP_LE: result = ZXSVal::Int(a <= b); return;
    case OP_GE: result = ZXSVal::Int(a >= b); return;
    case OP_LT: result = ZXSVal::Int(a < b); return;
    case OP_GT: result = ZXSVal::Int(a > b); return;
    case OP_ADD: result = ZXSVal::Double(a + b); return;
    case OP_SUB: result = ZXSVal::Double(a - b); return;
    case OP_MUL: result = ZXSVal::Double(a * b); return;
    case OP_DIV:
        if (b == 0.0)
            Error(ZXS_ERR_DIV_ZERO, node);
        result = ZXSVal::Double(a / b);
        return;
    case OP_MOD:
        // A remainder of doubles yields a double, like the other operators of mixed operands.
        if (b == 0.0)
            Error(ZXS_ERR_DIV_ZERO, node);
        // fmod keeps the sign of a: fmod(-7.0, 3.0) is -1.0.
        result = ZXSVal::Double(std::fmod(a, b));
        return;
    default: Error(ZXS_ERR_INTERNAL, node);
    }
}

void ZXScriptVM::CallByName(SStmtCall* call, ZXSVal& result)
{
    // A script function is tried first, so it hides a native of the same name.
    if (SStmtFuncDecl* decl = FindFunction(call->name)) {
        CallFunction(decl, call, result);
        return;
    }
    auto it = m_apis.find(std::wstring(call->name.GetString()));
    if (it == m_apis.end())
        Error(ZXS_ERR_UNDECLARED, call);
    // The record is copied: a native may register more functions while it runs.
    const ApiRecord api = it->second;
    CallApi(api, call, result);
}

// Arguments run at the caller's depth, before m_depth rises, so they see the caller's variables;
// each parameter is declared directly at d + 1. Types must match exactly: an int argument for a
// double parameter fails. With three arguments for two parameters, two are evaluated and declared
// before the count error. The body's two lists run here directly, not as a compound, so the depth
// rises only once.
void ZXScriptVM::CallFunction(SStmtFuncDecl* decl, SStmtCall* call, ZXSVal& result)
{
    Nest nest(*this, call, kCallWeight);
    const size_t mark = m_variables.size();
    const int d = m_depth;
    try {
        SStmt* arg = call->arguments;
        SStmt* param = decl->parameters;
        for (; arg && param; arg = arg->next, param = param->next) {
            ZXSVal value;
            Execute(arg, value, true);
            auto* p = static_cast<SStmtVarDecl*>(param);
            if (value.type != p->type)
                Error(ZXS_ERR_PARAM_TYPE, call);
            DeclareVariable(p->variable->name, value, d + 1);
        }
        if (arg || param)
            Error(ZXS_ERR_PARAM_COUNT, call);
        m_depth = d + 1;
        m_functionLine = decl->line;
        if (static_cast<int>(m_callStack.size()) <= m_depth) {
            m_callStack.resize(m_depth + 1);
            m_callDecls.resize(m_depth + 1, nullptr);
        }
        m_callStack[m_depth] = decl->name;
        m_callDecls[m_depth] = decl;
        if (decl->body) {
            Execute(decl->body->declarations, result, false);
            if (!m_returning)
                Execute(decl->body->statements, result, false);
        }
        // A return replaces whatever the body's statements last wrote into result.
        if (m_returning) {
            result = m_returnValue;
            m_returning = false;
            m_returnValue = ZXSVal();
        }
    } catch (...) {
        // Every variable pushed since the mark, parameters included, is dropped on both paths, so
        // none outlives the call.
        PopVariables(mark);
        m_depth = d;
        m_functionLine = -1;
        throw;
    }
    PopVariables(mark);
    m_depth = d;
    m_functionLine = -1;
}

void ZXScriptVM::CallApi(const ApiRecord& api, SStmtCall* call, ZXSVal& result)
{
    const wchar_t* sig = api.signature.GetString();
    // The first letter is the return type, so "Isd" has two parameters.
    const int count = api.signature.GetLength() - 1;
    std::vector<ZXSVal> args(count > 0 ? count : 0);
    Hold held(*this);
    SStmt* arg = call->arguments;
    for (int i = 0; i < count; ++i) {
        if (!arg)
            Error(ZXS_ERR_API_COUNT, call);
        Execute(arg, args[i], true);
        held.Add(args[i], call);
        // A letter other than d, s or i maps to -1, which no value's type matches, so the call
        // fails with API_TYPE.
        int expected = sig[i + 1] == L'd' ? ZXS_DOUBLE : sig[i + 1] == L's' ? ZXS_STRING
                     : sig[i + 1] == L'i' ? ZXS_INT : -1;
        if (args[i].type != expected)
            Error(ZXS_ERR_API_TYPE, call);
        arg = arg->next;
    }
    InvokeApi(api, args.data(), count, result);
}

void ZXScriptVM::InvokeApi(const ApiRecord& api, const ZXSVal* args, int count, ZXSVal& result)
{
    const wchar_t letter = api.signature[0];
    // Checked before the native runs; this throws without going through Error, so the recorded
    // position is not updated.
    if (letter != L'V' && letter != L'I' && letter != L'S' && letter != L'D')
        throw ZXS_ERR(ZXS_ERR_API_FAILED);
    ZXSVal out;
    // The object is passed only when one was registered.
    api.func(api.hasObject ? api.object : nullptr, args, count, out);
    ZXSVal v;
    switch (letter) {
    case L'V': v.type = ZXS_VOID; break;
    // Only the field matching the return letter is read from the native's output; 'D' is the
    // default case.
    case L'I': v = ZXSVal::Int(out.num); break;
    case L'S':
        if (out.text.GetLength() > m_maxStringChars)
            Error(ZXS_ERR_MEMORY, m_current);
        v = ZXSVal::String(out.text);
        break;
    default: v = ZXSVal::Double(out.dbl); break;
    }
    result = v;
}

std::wstring ZXScriptVM::MakeVariableKey(const CString& name, int depth)
{
    std::wstring key(name.GetString());
    key += L'@';
    key += std::to_wstring(depth);
    return key;
}

ZXSVal* ZXScriptVM::FindVariable(const CString& name, int depth, bool outward)
{
    // Searches from depth down to 0, stopping after the first level when outward is false.
    for (int d = depth; d >= 0; --d) {
        auto it = m_variableIndex.find(MakeVariableKey(name, d));
        if (it != m_variableIndex.end())
            return it->second;
        if (!outward)
            break;
    }
    return nullptr;
}

ZXSVal* ZXScriptVM::DeclareVariable(const CString& name, const ZXSVal& value, int depth)
{
    std::wstring key = MakeVariableKey(name, depth);
    if (m_variableIndex.count(key))
        Error(ZXS_ERR_VAR_REDEF, m_current);
    // Counted before anything is stored, so a failure leaves no half-declared variable.
    AddHeld(value.text.GetLength(), m_current);
    auto v = std::make_unique<ZXSVal>(value);
    // The key is kept in the value so PopVariables can erase the index entry when it drops the
    // variable.
    v->key = key.c_str();
    // The pointer stays valid as the vector grows, since the value lives in its own allocation.
    ZXSVal* raw = v.get();
    m_variables.push_back(std::move(v));
    m_variableIndex[key] = raw;
    return raw;
}

void ZXScriptVM::PopVariables(size_t mark)
{
    // Variables are popped in reverse order of declaration, each giving back its text.
    while (m_variables.size() > mark) {
        m_heldChars -= m_variables.back()->text.GetLength();
        m_variableIndex.erase(std::wstring(m_variables.back()->key.GetString()));
        m_variables.pop_back();
    }
}

void ZXScriptVM::DeclareFunction(SStmtFuncDecl* decl)
{
    std::wstring name(decl->name.GetString());
    if (m_functionIndex.count(name))
        Error(ZXS_ERR_FUNC_REDEF, m_current);
    // Recorded so an error inside the function can show the text the function came from.
    decl->source = m_source;
    // Both stores or neither: one the tree's freeing does not find would be deleted twice.
    auto entry = m_functionIndex.emplace(name, decl).first;
    try {
        m_functions.push_back(decl);
    } catch (...) {
        m_functionIndex.erase(entry);
        throw;
    }
}

void ZXScriptVM::AddHeld(long long chars, const SStmt* node)
{
    // Only growth is checked: with 900 held and a maximum of 1000, adding 150 fails, while zero or
    // negative amounts are always applied.
    if (chars > 0 && m_heldChars + chars > m_maxHeldChars)
        Error(ZXS_ERR_MEMORY, node);
    m_heldChars += chars;
}
