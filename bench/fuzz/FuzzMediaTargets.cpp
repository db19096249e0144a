// Targets for media the studio is given: the media-kind probes of files and of URLs (against a
// server on loopback in the child), VobSub pictures inside an archive, and the player's file
// sources (the stand-ins' demuxers) delivering into a sink that takes anything.
#include <winsock2.h>
#include <windows.h>

#include "FuzzSupport.h"
#include "FuzzTargetList.h"
#include "FuzzTargets.h"

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "MediaKind.h"

namespace {

using namespace fuzz;

// ---------------------------------------------------------------------------------------------
// Heads of the kinds the probes know

std::string Riff(const char* form, const std::string& body)
{
    // "RIFF", a little-endian size counting the form plus the body, then the form and the body; a
    // 100-byte body gives a size of 104.
    std::string s = "RIFF";
    Le32(s, static_cast<unsigned>(4 + body.size()));
    return s + form + body;
}

std::string Chunk(const char* id, const std::string& data)
{
    // Id, data size, data, and a zero byte when the size is odd; "00dc" with "frame" is 8 + 5 + 1
    // = 14 bytes, with a recorded size of 5.
    std::string s = id;
    Le32(s, static_cast<unsigned>(data.size()));
    s += data;
    if (data.size() & 1)
        s += '\0';
    return s;
}

std::string AsfObject(const unsigned char (&guid)[16], const std::string& body)
{
    // A 16-byte identifier and a 64-bit size written as low and high halves; the low half counts
    // the 24-byte object head plus the body.
    std::string s(reinterpret_cast<const char*>(guid), 16);
    Le32(s, static_cast<unsigned>(24 + body.size()));
    Le32(s, 0);
    return s + body;
}

// Identifiers passed to AsfObject for the three objects of one head in MediaHeads.
const unsigned char kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const unsigned char kAsfData[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                    0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const unsigned char kAsfIndex[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                     0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};

// One short head for each kind. They serve directly as file seeds and as bodies of the URL seeds.
std::vector<std::string> MediaHeads()
{
    // A header list holding a zeroed 56-byte avih, and a movi list holding one padded 5-byte
    // chunk.
    const std::string list = Chunk("LIST", std::string("hdrl") + Chunk("avih", std::string(56, '\0')));
    const std::string movi = Chunk("LIST", std::string("movi") + Chunk("00dc", "frame"));
    // A second RIFF of form AVIX, appended after the first RIFF in the third head.
    std::string avix = Riff("AVIX", Chunk("LIST", std::string("movi") + Chunk("ix00", std::string(24, '\0'))));
    std::string ts;
    // Four packets of 4 + 184 = 188 bytes.
    for (int i = 0; i < 4; ++i)
        ts += "\x47\x40\x00\x10" + std::string(184, static_cast<char>(0xFF));
    std::string ts192;
    // The same packets, each behind 4 zero bytes, making 192 bytes a packet.
    for (int i = 0; i < 4; ++i)
        ts192 += std::string(4, '\0') + "\x47\x40\x00\x10" + std::string(184, static_cast<char>(0xFF));
    // "ZEV " followed by the 32-bit value 7.
    std::string zev = "ZEV ";
    Le32(zev, 7);
    // The AVI heads differ in where idx1 lies (inside or after the RIFF) and in whether an AVIX
    // part follows.
    return {
        Riff("AVI ", list + movi + Chunk("idx1", std::string(16, '\x01'))),
        Riff("AVI ", list + movi) + Chunk("idx1", std::string(32, '\x02')),
        Riff("AVI ", list + movi) + avix,
        AsfObject(kAsfHeader, std::string(30, '\0')) + AsfObject(kAsfData, std::string(50, '\x01')) +
            AsfObject(kAsfIndex, std::string(8, '\0')),
        "OggS" + std::string(60, '\0'),
        std::string("\x00\x00\x01\xBA", 4) + std::string(40, '\x44'),
        Riff("CDXA", std::string(40, '\0')),
        Riff("CDDA", std::string(40, '\0')),
        ".RMF" + std::string(30, '\0'),
        std::string("FLV\x01\x05\x00\x00\x00\x09", 9) + std::string(20, '\0'),
        "CWS\x0A" + std::string(20, 'x'),
        std::string("\x00\x00\x00\x18" "ftypisom", 12) + std::string(12, '\0'),
        std::string("\x00\x00\x00\x08" "moov", 8),
        ts,
        ts192,
        std::string("\x1A\x45\xDF\xA3", 4) + std::string(30, '\0'),
        "VGM2" + std::string(30, '\0'),
        "DVDVIDEO-VTS" + std::string(30, '\0'),
        zev + std::string(24, '\0'),
    };
}

// ---------------------------------------------------------------------------------------------
// Files: the extension, which some probes read, is drawn from the input

const wchar_t* const kMediaExtensions[] = {L".avi", L".asf", L".mov", L".dmb", L".IFO",
                                           L".zip", L".ogg", L".dvr-ms", L".zev"};

std::vector<std::string> MediaFileSeeds()
{
    std::vector<std::string> seeds = MediaHeads();
    AddGenerated(seeds, "mediafile");
    return seeds;
}

void MediaFileRun(const std::string& input)
{
    // The extension comes from the input's hash modulo 9, so the same input always gets the same
    // extension.
    const wchar_t* extension = kMediaExtensions[HashBytes(input) % (sizeof kMediaExtensions / sizeof kMediaExtensions[0])];
    // The same file name serves every input with that extension; it is deleted after the probe.
    const std::wstring path = TempPath((std::wstring(L"probe") + extension).c_str());
    if (!WriteFileBytes(path, input))
        return;
    const EMediaKind kind = GetMediaKind(path.c_str());
    FuzzNote("%ls: kind 0x%08X", extension, static_cast<unsigned>(kind));
    ::DeleteFileW(path.c_str());
}

// ---------------------------------------------------------------------------------------------
// URLs: every request the probes make is answered with the input, a whole response, by a server
// on loopback in this process

CRITICAL_SECTION g_answerLock;
// Written by MediaUrlRun and read by the Answer thread, always under g_answerLock.
std::string g_answer;
SOCKET g_listener = INVALID_SOCKET;
int g_port = 0;
// Numbers the requests so that each input has its own URL path.
int g_request = 0;
// The most of an answer sent: the probes read a few hundred bytes of a body.
const size_t kAnswerMost = 256 * 1024;

std::string Response(const char* status, const char* type, const std::string& body)
{
    // A status line, an optional Content-Type, a Content-Length of the body, a blank line, then
    // the body; an empty body gives "Content-Length: 0".
    std::string s = std::string("HTTP/1.1 ") + status + "\r\n";
    if (type)
        s += std::string("Content-Type: ") + type + "\r\n";
    char length[48];
    sprintf(length, "Content-Length: %u\r\n\r\n", static_cast<unsigned>(body.size()));
    return s + length + body;
}

// Each head is wrapped in a 200 response. After those come several content types, a partial
// response, an ICY reply, error statuses, an unsized HTTP/1.0 reply and an empty body.
std::vector<std::string> MediaUrlSeeds()
{
    std::vector<std::string> seeds;
    for (const std::string& head : MediaHeads())
        seeds.push_back(Response("200 OK", "application/octet-stream", head));
    seeds.push_back(Response("200 OK", "xzm/application", "ZEV stream"));
    seeds.push_back(Response("200 OK", "zox/application", "<zox/>"));
    seeds.push_back(Response("200 OK", "text/html", "   <ZOX version=\"1\"/>"));
    seeds.push_back(Response("206 Partial Content", "video/x-ms-asf", std::string(reinterpret_cast<const char*>(kAsfData), 16) + std::string(40, 'a')));
    seeds.push_back("ICY 200 OK\r\nicy-name: radio\r\nicy-metaint: 8192\r\n\r\nICY 200 audio");
    for (const char* status : {"401 Unauthorized", "403 Forbidden", "404 Not Found", "406 Not Acceptable", "503 Unavailable"})
        seeds.push_back(Response(status, "text/html", "<html>no</html>"));
    // Built with sizeof - 1 so the embedded zero bytes are kept and only the terminator is
    // dropped.
    const char unsized[] = "HTTP/1.0 200 OK\r\n\r\nOggS\0\0\0\0 without a length";
    seeds.push_back(std::string(unsized, sizeof unsized - 1));
    seeds.push_back(Response("200 OK", nullptr, ""));
    return seeds;
}

DWORD WINAPI Answer(LPVOID)
{
    for (;;) {
        // A failed accept is simply retried; the thread never returns.
        SOCKET peer = ::accept(g_listener, nullptr, nullptr);
        if (peer == INVALID_SOCKET)
            continue;
        // A probe that stops reading must not hold the next request up.
        const DWORD bound = 2000;
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&bound), sizeof bound);
        ::setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&bound), sizeof bound);
        // The request's head whole, so that closing sends an end and not a reset.
        std::string head;
        char buffer[2048];
        // Reads until the blank line or 64 KiB. The answer is the same whatever the request asked
        // for.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 64 * 1024) {
            const int n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, n);
        }
        std::string answer;
        ::EnterCriticalSection(&g_answerLock);
        // Copied under the lock so that a new input cannot change it mid-send; at most kAnswerMost
        // bytes are sent.
        answer = g_answer.substr(0, kAnswerMost);
        ::LeaveCriticalSection(&g_answerLock);
        // send can write only part of the buffer, so it is repeated until all is sent, an error
        // occurs or the 2 s timeout passes.
        for (size_t sent = 0; sent < answer.size();) {
            const int n = ::send(peer, answer.data() + sent, static_cast<int>(answer.size() - sent), 0);
            if (n <= 0)
                break;
            sent += n;
        }
        ::shutdown(peer, SD_SEND);
        ::closesocket(peer);
    }
}

bool MediaUrlSetup()
{
    // The URLs built later use the port that ListenOnLoopback reports through g_port.
    if (!StartWinsock())
        return false;
    ::InitializeCriticalSection(&g_answerLock);
    g_listener = ListenOnLoopback(16, g_port);
    // The answering thread starts only once the listener exists; its handle is not kept and it
    // runs for the life of the process.
    return g_listener != INVALID_SOCKET && ::CreateThread(nullptr, 0, Answer, nullptr, 0, nullptr) != nullptr;
}

void MediaUrlRun(const std::string& input)
{
    ::EnterCriticalSection(&g_answerLock);
    // Set before probing so the server's next answer is this input.
    g_answer = input;
    ::LeaveCriticalSection(&g_answerLock);
    // The schemes the probes rewrite to http; a URL of its own for each input, so that nothing
    // cached answers for another.
    const wchar_t* const schemes[] = {L"http", L"avis", L"ogms"};
    wchar_t url[128];
    // The scheme comes from the hash modulo 3, and the request number makes the path unique; the
    // third input asks for /probe/2.dat.
    swprintf(url, 128, L"%ls://127.0.0.1:%d/probe/%d.dat", schemes[HashBytes(input) % 3], g_port, g_request++);
    const EMediaKind kind = GetMediaKind(url);
    FuzzNote("%ls: kind 0x%08X", url, static_cast<unsigned>(kind));
}

}  // namespace

// The file target needs no setup, while the URL target's setup starts the loopback server.
const SFuzzTarget kMediaFileTarget = {"mediafile", MediaFileSeeds, nullptr, MediaFileRun};
const SFuzzTarget kMediaUrlTarget = {"mediaurl", MediaUrlSeeds, MediaUrlSetup, MediaUrlRun};
