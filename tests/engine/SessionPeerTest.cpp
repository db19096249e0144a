// The session client against the scripted session server (tests/servers/session_server.py). The
// driver tests/integration/test_engine_session.py starts the server with a script, then runs the one
// case here with the server's port in ZC_SESSION_PORT and the client's steps in ZC_SESSION_STEPS;
// it compares the transcript printed here (lines "CALL ...") and what the server read with its
// tables. The case runs the window message loop that carries the socket's events.
//
// Steps, separated by spaces:
//   user:HEX key:HEX name:HEX comment:HEX pwd:HEX   texts for what follows (UTF-16 units, 4 hex each)
//   style:N rate:N/M host:NAME                      cast style, frame rate/scale, host to connect to
//   connect                                         Connect; waits for OnConnect when under way
//   auth start info stopcast ping                   the requests ("sent <Command> <result>")
//   close                                           Close
//   close-on:OnXxx                                  the receiver closes the session in that call
//   wait:N  wait-close                              until N receiver calls, or an OnClose, came
//   max-buffer:N                                    no more than N bytes ever waited as a line
#include "ZCSession.h"
#include "SettingRecords.h"

#include "../common/NetTestUtil.h"
#include "ServiceHostsForTest.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using nettest::WaitFor;

namespace {

const DWORD kWaitMs = 15000;

std::string Env(const char* pszName)
{
    const char* psz = getenv(pszName);
    return psz ? psz : "";
}

std::wstring FromHex(const std::string& hex)
{
    std::wstring text;
    for (size_t i = 0; i + 4 <= hex.size(); i += 4)
        text += (wchar_t)strtoul(hex.substr(i, 4).c_str(), NULL, 16);
    return text;
}

// Printable ASCII as it is, everything else (and the separator and backslash) as \uXXXX.
std::string Escape(LPCWSTR psz)
{
    std::string s;
    for (; psz && *psz; ++psz)
    {
        wchar_t c = *psz;
        if (c >= 0x20 && c < 0x7F && c != '|' && c != '\\')
            s += (char)c;
        else
        {
            char sz[8];
            sprintf(sz, "\\u%04x", (unsigned)c);
            s += sz;
        }
    }
    return s;
}

class Recorder : public CZCSessionRcvr {
public:
    CZCSession* pSession = nullptr;
    std::string sCloseOn;
    std::vector<std::string> transcript;
    int nCalls = 0;

    int OnConnect(int nError) override { return Call("OnConnect|" + std::to_string(nError)); }
    int OnClose(int nError) override { return Call("OnClose|" + std::to_string(nError)); }
    int OnAuth(int nResult, int nError) override
    {
        return Call("OnAuth|" + std::to_string(nResult) + "|" + std::to_string(nError));
    }
    int OnStartCast(LPCWSTR pszCastID, LPCWSTR pszHost, int nPort, int nResult, int nError) override
    {
        return Call("OnStartCast|" + Escape(pszCastID) + "|" + Escape(pszHost) + "|" + std::to_string(nPort) + "|" +
                    std::to_string(nResult) + "|" + std::to_string(nError));
    }
    int OnGetCastState(int nValue, int nResult, int nError) override
    {
        return Call("OnGetCastState|" + std::to_string(nValue) + "|" + std::to_string(nResult) + "|" +
                    std::to_string(nError));
    }
    int OnSetCastInfo(int nResult, int nError) override
    {
        return Call("OnSetCastInfo|" + std::to_string(nResult) + "|" + std::to_string(nError));
    }
    int OnStopCast(int nCode, LPCWSTR pszText, int nError) override
    {
        return Call("OnStopCast|" + std::to_string(nCode) + "|" + Escape(pszText) + "|" + std::to_string(nError));
    }

    void Note(const std::string& entry) { transcript.push_back(entry); }
    bool Has(const std::string& prefix) const
    {
        return std::any_of(transcript.begin(), transcript.end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }

private:
    int Call(const std::string& entry)
    {
        transcript.push_back(entry);
        nCalls++;
        if (!sCloseOn.empty() && entry.rfind(sCloseOn + "|", 0) == 0)
            pSession->Close();
        return 0;
    }
};

// Notes the most bytes that ever waited in the session's line buffer.
class WatchedSession : public CZCSession {
public:
    int nMaxBuffered = 0;
    int OnSocketNotify(ZASocket* pSocket, const SZASocketEvent* pEvent) override
    {
        int n = CZCSession::OnSocketNotify(pSocket, pEvent);
        nMaxBuffered = std::max(nMaxBuffered, GetBufferedSize());
        return n;
    }
};

CZCSCastInfo FixtureCast()
{
    CZCSCastInfo info;
    info.sCastName = L"Evening cast";
    info.sCastCategory = L"Games";
    info.nCastCategoryID = 12;
    info.sCastLang = L"Korean";
    info.sCastLangID = L"ko";
    info.sCastComment = L"hello";
    info.nCastStyle = 0;
    info.sCastPwd = L"secret";
    info.nCastLimitView = 50;
    info.nVideoSizeW = 640;
    info.nVideoSizeH = 480;
    info.nVideoFrameRate = 30000;
    info.nVideoFrameScale = 1001;
    info.nVideoBps = 500000;
    info.nAudioChannels = 2;
    info.nAudioSRate = 44100;
    info.nAudioQual = 4;
    return info;
}

TEST(SessionPeer, Steps)
{
    ASSERT_TRUE(zctest::UseLoopbackServiceHosts());
    WatchedSession session;
    Recorder rec;
    rec.pSession = &session;
    ASSERT_EQ(1, session.Create(GetModuleHandleW(NULL), &rec));

    CZCSCastInfo info = FixtureCast();
    std::wstring sUser = L"member01", sKey = L"K3Y-abc", sHost = L"127.0.0.1";
    int nPort = atoi(Env("ZC_SESSION_PORT").c_str());

    // Printed however the case ends, so that a failed wait shows how far the conversation came.
    struct PrintTranscript {
        const Recorder& rec;
        ~PrintTranscript()
        {
            for (const std::string& e : rec.transcript)
                printf("CALL %s\n", e.c_str());
            fflush(stdout);
        }
    } print{rec};

    std::istringstream steps(Env("ZC_SESSION_STEPS"));
    std::string step;
    while (steps >> step)
    {
        size_t colon = step.find(':');
        std::string verb = step.substr(0, colon);
        std::string arg = colon == std::string::npos ? "" : step.substr(colon + 1);
        SCOPED_TRACE(step);
        if (verb == "user")
            sUser = FromHex(arg);
        else if (verb == "key")
            sKey = FromHex(arg);
        else if (verb == "name")
            info.sCastName = FromHex(arg).c_str();
        else if (verb == "comment")
            info.sCastComment = FromHex(arg).c_str();
        else if (verb == "pwd")
            info.sCastPwd = FromHex(arg).c_str();
        else if (verb == "style")
            info.nCastStyle = atoi(arg.c_str());
        else if (verb == "rate")
        {
            info.nVideoFrameRate = atoi(arg.c_str());
            info.nVideoFrameScale = atoi(arg.substr(arg.find('/') + 1).c_str());
        }
        else if (verb == "host")
            sHost = std::wstring(arg.begin(), arg.end());
        else if (verb == "connect")
        {
            size_t nBefore = rec.transcript.size();
            int r = session.Connect(sHost.c_str(), nPort);
            rec.Note("connect|" + std::to_string(r) + (r ? "" : "|" + std::to_string(session.GetConnectError())));
            if (r)
            {
                ASSERT_TRUE(WaitFor([&] {
                    return std::any_of(rec.transcript.begin() + nBefore, rec.transcript.end(),
                                       [](const std::string& e) { return e.rfind("OnConnect|", 0) == 0; });
                }, kWaitMs));
            }
        }
        else if (verb == "auth")
            rec.Note("sent|Auth|" + std::to_string(session.Auth(sUser.c_str(), sKey.c_str())));
        else if (verb == "start")
            rec.Note("sent|StartCast|" + std::to_string(session.StartCast(info)));
        else if (verb == "info")
            rec.Note("sent|SetCastInfo|" + std::to_string(session.SetCastInfo(info)));
        else if (verb == "stopcast")
            rec.Note("sent|StopCast|" + std::to_string(session.StopCast()));
        else if (verb == "ping")
            rec.Note("sent|Ping|" + std::to_string(session.Ping()));
        else if (verb == "close")
            session.Close();
        else if (verb == "close-on")
            rec.sCloseOn = arg;
        else if (verb == "wait")
        {
            int n = atoi(arg.c_str());
            ASSERT_TRUE(WaitFor([&] { return rec.nCalls >= n; }, kWaitMs)) << rec.nCalls << " calls";
        }
        else if (verb == "wait-close")
            ASSERT_TRUE(WaitFor([&] { return rec.Has("OnClose|"); }, kWaitMs));
        else if (verb == "max-buffer")
            EXPECT_LE(session.nMaxBuffered, atoi(arg.c_str()));
        else
            FAIL() << "unknown step";
    }
}

} // namespace
