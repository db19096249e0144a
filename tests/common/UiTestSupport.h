// The UI language a test chooses for the message box and the UI font.
#pragma once

#include "ui/Win32Ui.h"

namespace zctest {

inline LANGID& ChosenUILanguage()
{
    static LANGID lang = 1033;
    return lang;
}

inline LANGID WINAPI ChosenUILanguageSource()
{
    return ChosenUILanguage();
}

// Sets the language for its lifetime; the previous source comes back afterwards.
class ScopedUILanguage
{
public:
    explicit ScopedUILanguage(LANGID lang) : m_previous(SetUILanguageSource(ChosenUILanguageSource))
    {
        ChosenUILanguage() = lang;
    }
    ~ScopedUILanguage() { SetUILanguageSource(m_previous); }
    ScopedUILanguage(const ScopedUILanguage&) = delete;
    ScopedUILanguage& operator=(const ScopedUILanguage&) = delete;

private:
    PFN_GETUILANGUAGE m_previous;
};

}  // namespace zctest
