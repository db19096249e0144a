// The studio's application object: decides whether this process may run (one studio per desktop
// session, a member's identity on the command line), brings up settings and language, creates the
// main window and, at the end, saves the settings and gives back what start-up took.
#pragma once

#include <windows.h>

#include "framework.h"

class CZCStudioMain;

// Whether a user id may name the member's registry key, thumbnail files and recordings: 1 to 64
// letters or digits of any script and "_", "-", ".", "@", not beginning with ".".
bool IsValidUserID(LPCWSTR pszUserID);

class CZCStudioApp : public CWinApp {
public:
    CZCStudioApp();

    BOOL InitInstance() override;
    int ExitInstance() override;
    // Counts this process out of the running studios and deletes the main window object.
    void ShutdownApp();
    // "/UserID", "/SessionKey", "/ZCInfo" from the arguments into the settings object; TRUE when a
    // valid user id and a session key were found.
    BOOL ParseCommandLine();
    // The control-id and language files from the program folder; FALSE when there is no control-id
    // file (every text is then empty).
    BOOL LoadLanguage();

    CZCStudioMain* m_pStudioMain = nullptr;

protected:
    DECLARE_MESSAGE_MAP()

private:
    BOOL m_bComInitialized = FALSE;
    BOOL m_bOleInitialized = FALSE;
};
