// Acting on the modal windows a command opens, from inside their own loops: a timer of the UI
// thread looks, on each tick, for the next window of the script among this thread's visible
// top-level windows and acts on it there, so the action may touch the window's objects. An action
// that opens another modal window posts what opens it, or the script waits inside that action.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

namespace settingdlg {

class ModalScript {
public:
    using Match = std::function<bool(HWND)>;
    using Act = std::function<void(HWND)>;

    ModalScript() { Current() = this; }
    ~ModalScript()
    {
        if (m_timer)
            ::KillTimer(nullptr, m_timer);
        Current() = nullptr;
    }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    ModalScript& Then(Match match, Act act)
    {
        m_steps.push_back({std::move(match), std::move(act)});
        return *this;
    }
    // Runs the command that opens the first window; the script must have run out when it returns.
    void Run(const std::function<void()>& open)
    {
        m_timer = ::SetTimer(nullptr, 0, 30, Tick);
        open();
        ::KillTimer(nullptr, m_timer);
        m_timer = 0;
    }
    bool Finished() const { return m_next == m_steps.size(); }

    // A dialog of this thread that holds a control of the id.
    static Match DialogWith(int id)
    {
        return [id](HWND h) { return ::GetDlgItem(h, id) != nullptr; };
    }

private:
    struct Step {
        Match match;
        Act act;
    };
    struct Search {
        const Match* match;
        HWND found;
    };

    static ModalScript*& Current()
    {
        static ModalScript* current = nullptr;
        return current;
    }
    static BOOL CALLBACK FindProc(HWND h, LPARAM lParam)
    {
        Search* s = reinterpret_cast<Search*>(lParam);
        if (::IsWindowVisible(h) && ::IsWindowEnabled(h) && (*s->match)(h)) {
            s->found = h;
            return FALSE;
        }
        return TRUE;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        ModalScript* script = Current();
        if (!script || script->Finished())
            return;
        Step& step = script->m_steps[script->m_next];
        Search search = {&step.match, nullptr};
        ::EnumThreadWindows(::GetCurrentThreadId(), FindProc, reinterpret_cast<LPARAM>(&search));
        if (!search.found)
            return;
        // The step counts as taken before it acts: its action may run a nested loop that ticks.
        ++script->m_next;
        step.act(search.found);
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
    UINT_PTR m_timer = 0;
};

}  // namespace settingdlg
