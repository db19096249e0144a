// The HTTP GET streaming server: requests and answers, what a client receives, the peer time-out,
// the log and the figures of the statistics, driven pass by pass on the test's thread; then the
// holder with its server thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "OutputTestUtil.h"
#include "PmsServer.h"
#include "ZOggHttpGetOutput.h"
#include "ZOggHttpGetServer.h"

using namespace outtest;

namespace {

const char kOkHead[] =
    "HTTP/1.1 200 OK\r\nServer: ZevEncoder(OGG)\r\nConnection: close\r\nContent-Type: application/ogg\r\n"
    "Set-Cookie: HeaderLen=%d\r\n\r\n";

std::string OkHead(size_t headerLength)
{
    char text[512];
    snprintf(text, sizeof text, kOkHead, static_cast<int>(headerLength));
    return text;
}

std::string Answer(const char* status)
{
    return std::string("HTTP/1.1 ") + status + "\r\nContent-Type:text/html\r\n\r\n";
}

bool Continued(const ZOggPage& page)
{
    return (page.header[5] & 1) != 0;
}

LONG Serial(const ZOggPage& page)
{
    return static_cast<LONG>(page.header[14] | (page.header[15] << 8) | (page.header[16] << 16) |
                             (static_cast<DWORD>(page.header[17]) << 24));
}

// A page on which a video key frame begins.
bool KeyFramePage(const ZOggPage& page)
{
    return Serial(page) == kVideoSerial && !Continued(page) && page.bodyLength > 0 && (page.body[0] & 0x08);
}

// What a client joining now receives after the header: the pages from the key frame page nearest
// before the middle one (the fixture has one every ten frames), less the pages that go on with a
// packet of a stream that began before it.
std::string PagesFromTheMiddle(ZOggStreamBuffer* buffer)
{
    std::vector<ZOggPage*> pages;
    buffer->Lock();
    POSITION middle = nullptr;
    buffer->GetMiddlePage(&middle);
    size_t join = 0, middleIndex = 0;
    POSITION pos = nullptr;
    buffer->GetFirstPage(&pos);
    while (pos) {
        if (pos == middle)
            middleIndex = pages.size();
        ZOggPage* page = nullptr;
        buffer->GetPage(&page, &pos, 0);
        pages.push_back(page);
    }
    for (size_t i = 0; i <= middleIndex && i < pages.size(); ++i)
        if (KeyFramePage(*pages[i]))
            join = i;
    std::string out;
    std::vector<LONG> fresh;
    for (size_t i = join; middle && i < pages.size(); ++i) {
        const bool seen = std::find(fresh.begin(), fresh.end(), Serial(*pages[i])) != fresh.end();
        if (!seen && Continued(*pages[i]))
            continue;
        if (!seen)
            fresh.push_back(Serial(*pages[i]));
        out += AsText(*pages[i]);
    }
    buffer->Unlock();
    return out;
}

// Writes the pages from `from` on and returns the pages they listed, as a client that had the rest
// receives them next.
std::string WriteMore(ZOggStreamBuffer* buffer, const std::vector<TestPage>& pages, size_t from)
{
    const LONGLONG lastBefore = LastSequence(buffer);
    EXPECT_EQ(WritePages(buffer, pages, from), S_OK);
    std::string more;
    ForEachListedPage(buffer, [&](ZOggPage* page) {
        if (page->sequence > lastBefore)
            more += AsText(*page);
    });
    return more;
}

class PmsServerTest : public testing::Test {
protected:
    PmsServerTest() : buffer(new ZOggStreamBuffer(3600LL * 10000000, FALSE)), ref(buffer) {}

    void Start(ZOggStreamBuffer* source = nullptr, PFN_CREATE_PMS_PEER factory = &CreateHttpGetPeer)
    {
        server = std::make_unique<CPmsServer>(factory, static_cast<IZOggStream*>(source ? source : buffer),
                                              &ticks, htonl(INADDR_LOOPBACK));
        ASSERT_TRUE(server->Start(nullptr, 0));
        ASSERT_EQ(server->GetRunning(), 1);
        ASSERT_GT(server->GetPort(), 0);
    }
    // Runs passes (the clients taking what arrives) until the condition holds.
    bool PassUntil(const std::function<bool()>& done, std::initializer_list<Client*> clients = {})
    {
        return WaitUntil([&] {
            server->Pass();
            for (Client* c : clients)
                c->Pump();
            return done();
        });
    }
    // Runs this many passes, so that a test can say what did not happen in them.
    void Passes(int count)
    {
        for (int i = 0; i < count; ++i)
            server->Pass();
    }

    nettest::WinsockScope winsock;
    Broadcast cast{40, 1.6};
    ZOggStreamBuffer* buffer;
    BufferRef ref;
    AheadTicks ticks;
    std::unique_ptr<CPmsServer> server;
};

}  // namespace

TEST_F(PmsServerTest, AnswersWhatItCannotServeAndCloses)
{
    struct Case {
        const char* what;
        std::string request;
        bool withStream;
        std::string answer;
    };
    const Case cases[] = {
        {"POST", "POST /CAST HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd", true, Answer("501 Not Implemented")},
        {"GET before the header", "GET / HTTP/1.1\r\n\r\n", false, Answer("404 Not Found")},
        {"a request line longer than the line buffer", std::string(CPmsPeerBase::LINE_BUFFER + 10, 'G'), true,
         Answer("400 Bad Request")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* source = new ZOggStreamBuffer(3600LL * 10000000, FALSE);
        BufferRef sourceRef(source);
        if (c.withStream) {
            ASSERT_EQ(WritePages(source, cast.pages, 0, cast.headerPages + 4), S_OK);
        }
        Start(source);
        Client client(server->GetPort());
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send(c.request));
        ASSERT_TRUE(PassUntil([&] { return client.Closed(); }, {&client}));
        EXPECT_EQ(client.Received(), c.answer);
        ASSERT_TRUE(PassUntil([&] { return server->GetPeerCount() == 0; }));
        EXPECT_EQ(server->GetFailed(), 1);
        EXPECT_EQ(server->GetSucceeded(), 0);
        server.reset();
    }
}

TEST_F(PmsServerTest, StreamsTheHeaderThenThePagesFromTheMiddle)
{
    ASSERT_EQ(WritePages(buffer, cast.pages, 0, cast.pages.size() - 10), S_OK);
    Start();
    Client client(server->GetPort());
    ASSERT_TRUE(client.Send("GET /live?a=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: t\r\n\r\n"));
    const Bytes header = cast.Header();
    const std::string expected = OkHead(header.size()) + AsText(header) + PagesFromTheMiddle(buffer);
    ASSERT_TRUE(PassUntil([&] { return client.Received().size() >= expected.size(); }, {&client}));
    EXPECT_EQ(client.Received(), expected);

    // Pages written later follow, each once, the newest one too.
    const std::string more = WriteMore(buffer, cast.pages, cast.pages.size() - 10);
    ASSERT_TRUE(PassUntil([&] { return client.Received().size() >= expected.size() + more.size(); }, {&client}));
    EXPECT_EQ(client.Received(), expected + more);

    CStringArray lines;
    server->GetStatisticsLines(lines);
    ASSERT_EQ(lines.GetSize(), 1 + CPmsServer::LOG_SLOTS + 1);
    CString first;
    first.Format(L"State:1 Speed:%dkb Count:1 TotSent:%I64dkb Suc:0 Fail:0",
                 static_cast<int>(server->GetMeter().GetAverage() / 1000),
                 static_cast<LONGLONG>(client.Received().size() / 1024));
    EXPECT_STREQ(lines[0].GetString(), first.GetString());
    EXPECT_STREQ(lines[lines.GetSize() - 1].GetString(), L"Peer: /live 127.0.0.1");
    // The cast's frames, once the engine has sampled them, come second.
    SPmsFrameCounts frames;
    server->SetFrameCounts(&frames);
    server->GetStatisticsLines(lines);
    EXPECT_EQ(lines.GetSize(), 1 + CPmsServer::LOG_SLOTS + 1) << "a line before the first sample";
    frames.perSecond = 25;
    frames.dropped = 3;
    server->GetStatisticsLines(lines);
    ASSERT_EQ(lines.GetSize(), 1 + CPmsServer::LOG_SLOTS + 2);
    EXPECT_STREQ(lines[1].GetString(), L"Frames:25/s Dropped:3");
    server->SetFrameCounts(nullptr);

    // A client that goes away is dropped and logged; a stream never drains, so it counts as failed.
    client.Close();
    ASSERT_TRUE(PassUntil([&] { return server->GetPeerCount() == 0; }));
    EXPECT_EQ(server->GetFailed(), 1);
    EXPECT_NE(server->GetLog(CPmsServer::LOG_SLOTS - 1).Find(L" - 127.0.0.1       - disconnected"), -1)
        << server->GetLog(CPmsServer::LOG_SLOTS - 1).GetString();
}

// Clients that join at different moments of a cast whose key frames span many pages each start on
// the page where a key frame begins, and never get the rest of a packet they lack the start of.
TEST_F(PmsServerTest, ClientsJoinWhereAKeyFrameBegins)
{
    std::vector<Bytes> frames;
    for (int i = 0; i < 150; ++i)
        frames.push_back(Bytes(i % 10 == 0 ? 20000 : 300, static_cast<BYTE>(i)));
    TestStream video = MakeOgmVideoFrames(kVideoSerial, frames, 64, 48, "XVID", 10);
    TestStream audio = MakeVorbis(kAudioSerial, 6.0);
    video.Page(true, 10);  // as the writer pages: each key frame begins a page
    audio.Page(true);
    const std::vector<TestPage> pages = Mux({&video, &audio});
    size_t written = 0;
    while (pages[written].isHeader)
        ++written;
    ASSERT_EQ(WritePages(buffer, pages, 0, written), S_OK);
    Start();
    int joins = 0;
    for (size_t to = written + 3; to <= pages.size(); to += 4) {
        ASSERT_EQ(WritePages(buffer, pages, written, to), S_OK);
        written = to;
        Client client(server->GetPort());
        ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\n\r\n"));
        const std::string expected = PagesFromTheMiddle(buffer);
        if (expected.empty())
            continue;  // no key frame listed yet: the client waits
        ++joins;
        BYTE* header = nullptr;
        LONG headerLength = 0;
        ASSERT_EQ(buffer->GetHeader(&header, &headerLength), S_OK);
        const size_t head = OkHead(headerLength).size() + headerLength;
        ASSERT_TRUE(PassUntil([&] { return client.Received().size() >= head + expected.size(); }, {&client}));
        const std::string got = client.Received().substr(head);
        EXPECT_EQ(got, expected) << "joined with " << written << " pages written";
        // The first data page begins a video key frame.
        ASSERT_GE(got.size(), 28u);
        EXPECT_EQ(got.compare(0, 4, "OggS"), 0);
        EXPECT_EQ(got[5] & 1, 0);
        EXPECT_EQ(static_cast<LONG>(static_cast<BYTE>(got[14]) | (static_cast<BYTE>(got[15]) << 8)),
                  kVideoSerial & 0xFFFF);
        const size_t body = 27 + static_cast<BYTE>(got[26]);
        ASSERT_GT(got.size(), body);
        EXPECT_EQ(got[body] & 0x08, 0x08) << "the first packet is a key frame";
        client.Close();
        ASSERT_TRUE(PassUntil([&] { return server->GetPeerCount() == 0; }));
    }
    EXPECT_GE(joins, 8);
}

TEST_F(PmsServerTest, AClientThatCameBeforeTwoPagesExistIsServedOnceTheyDo)
{
    ASSERT_EQ(WritePages(buffer, cast.pages, 0, cast.headerPages + 1), S_OK);
    ASSERT_EQ(PageCount(buffer), 1);
    Start();
    Client client(server->GetPort());
    ASSERT_TRUE(client.Send("GET / HTTP/1.0\r\n\r\n"));
    const Bytes header = cast.Header();
    const std::string head = OkHead(header.size()) + AsText(header);
    ASSERT_TRUE(PassUntil([&] { return client.Received().size() >= head.size(); }, {&client}));
    Passes(20);
    client.Pump();
    EXPECT_EQ(client.Received(), head) << "no page while only one exists";

    ASSERT_EQ(WritePages(buffer, cast.pages, cast.headerPages + 1, cast.headerPages + 9), S_OK);
    const std::string pages = PagesFromTheMiddle(buffer);
    ASSERT_FALSE(pages.empty());
    ASSERT_TRUE(PassUntil([&] { return client.Received().size() >= head.size() + pages.size(); }, {&client}));
    EXPECT_EQ(client.Received(), head + pages);
}

TEST_F(PmsServerTest, EveryWaitingClientIsAcceptedInOnePass)
{
    Start();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 8; ++i)
        clients.push_back(std::make_unique<Client>(server->GetPort()));
    // All are in the listen queue before the first pass that sees one.
    ASSERT_TRUE(PassUntil([&] { return server->GetPeerCount() >= 1; }));
    EXPECT_EQ(server->GetPeerCount(), 8);
}

// Sequence numbers run with gaps (the pages of a stream without a time line are not listed): a
// client goes from page to page all the same, never back, and gets each page once.
TEST_F(PmsServerTest, AClientGetsEachPageOnceWhateverGapsTheSequenceHas)
{
    TestStream untimed;
    untimed.serial = 0x5199;
    untimed.headers.push_back({Bytes{0x01, 'n', 'o', 'n', 'e'}, 0});
    for (int i = 0; i < 30; ++i)
        untimed.packets.push_back({Bytes{0x00, static_cast<BYTE>(i)}, i});
    untimed.timeNum = 400000;  // a page a frame, between the others
    untimed.Page(true, 1);
    Broadcast mixed(40, 1.6);
    std::vector<TestPage> pages = Mux({&mixed.video, &untimed, &mixed.audio});
    size_t headerPages = 0;
    while (pages[headerPages].isHeader)
        ++headerPages;
    // The header and a few listed pages: the client starts in the middle of them.
    ASSERT_EQ(WritePages(buffer, pages, 0, headerPages), S_OK);
    size_t written = headerPages;
    while (PageCount(buffer) < 6 && written < pages.size()) {
        ASSERT_EQ(WritePages(buffer, pages, written, written + 1), S_OK);
        ++written;
    }
    Start();
    Client client(server->GetPort());
    ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\n\r\n"));
    BYTE* header = nullptr;
    LONG headerLength = 0;
    ASSERT_EQ(buffer->GetHeader(&header, &headerLength), S_OK);
    std::string expected = OkHead(headerLength) + std::string(reinterpret_cast<char*>(header), headerLength) +
                           PagesFromTheMiddle(buffer);
    ASSERT_TRUE(PassUntil([&] { return client.Received().size() >= expected.size(); }, {&client}));
    // The rest comes in two steps, the client catching up with the newest page in between.
    bool gaps = false;
    LONGLONG previous = LastSequence(buffer);
    for (size_t to : {written + 16, pages.size()}) {
        const LONGLONG lastBefore = LastSequence(buffer);
        ASSERT_EQ(WritePages(buffer, pages, written, to), S_OK);
        written = to;
        ForEachListedPage(buffer, [&](ZOggPage* page) {
            if (page->sequence > lastBefore) {
                            expected += AsText(*page);
                gaps = gaps || page->sequence > previous + 1;
                previous = page->sequence;
            }
        });
        ASSERT_TRUE(PassUntil([&] { return client.Received().size() >= expected.size(); }, {&client}));
    }
    ASSERT_TRUE(gaps) << "the fixture should leave gaps";
    Passes(30);
    client.Pump();
    EXPECT_EQ(client.Received().size(), expected.size());
    EXPECT_EQ(client.Received(), expected);
}

// What a client sends after its request is read and let go: a client that keeps talking grows
// nothing in the server, and a header section too large for the request buffer is refused.
TEST_F(PmsServerTest, WhatAClientSaysIsBounded)
{
    ASSERT_EQ(WritePages(buffer, cast.pages), S_OK);
    Start();
    Client talker(server->GetPort());
    ASSERT_TRUE(talker.Send("GET / HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(PassUntil([&] { return talker.Received().size() > 0; }, {&talker}));
    const std::string chunk(64 * 1024, 'x');
    size_t said = 0;
    ASSERT_TRUE(PassUntil([&] {
        if (talker.Send(chunk))
            said += chunk.size();
        return said >= 8u * 1024 * 1024;
    }, {&talker}));
    EXPECT_FALSE(talker.Closed());
    EXPECT_EQ(server->GetPeerCount(), 1);

    Client many(server->GetPort());
    std::string lines = "GET / HTTP/1.1\r\n";
    while (lines.size() <= CPmsPeerBase::LINE_BUFFER)
        lines += "X-Filler: 0123456789012345678901234567890123456789\r\n";
    ASSERT_TRUE(many.Send(lines));
    ASSERT_TRUE(PassUntil([&] { return many.Closed(); }, {&many}));
    EXPECT_EQ(many.Received(), Answer("400 Bad Request"));
}

// Past the limit a client is told why and closed; one that leaves makes room for the next.
TEST_F(PmsServerTest, ClientsPastTheLimitAreTurnedAway)
{
    ASSERT_EQ(WritePages(buffer, cast.pages), S_OK);
    Start();
    EXPECT_EQ(server->GetPeerLimit(), 1000);
    server->SetPeerLimit(2);
    Client first(server->GetPort()), second(server->GetPort());
    ASSERT_TRUE(PassUntil([&] { return server->GetPeerCount() == 2; }));
    Client third(server->GetPort());
    ASSERT_TRUE(PassUntil([&] { return third.Closed(); }, {&third}));
    EXPECT_EQ(third.Received(), Answer("503 Service Unavailable"));
    EXPECT_EQ(server->GetPeerCount(), 2);

    first.Close();
    ASSERT_TRUE(PassUntil([&] { return server->GetPeerCount() == 1; }));
    Client fourth(server->GetPort());
    ASSERT_TRUE(fourth.Send("GET / HTTP/1.1\r\n\r\n"));
    const std::string head = OkHead(cast.Header().size());
    ASSERT_TRUE(PassUntil([&] { return fourth.Received().size() >= head.size(); }, {&fourth}));
    EXPECT_EQ(fourth.Received().substr(0, head.size()), head);
    EXPECT_EQ(server->GetPeerCount(), 2);
}

// A client for which memory runs out, whether for its peer or later, is dropped; the others are
// served as before.
namespace {

class FailingPeer : public ZOggHttpGetOutput {
public:
    int OnRequestDone() override
    {
        if (GetPath() == "/fail")
            throw std::bad_alloc();
        return ZOggHttpGetOutput::OnRequestDone();
    }
};

int g_peersMade = 0;

CPmsPeerBase* MakeFailingPeer()
{
    return g_peersMade++ == 0 ? nullptr : new FailingPeer;
}

}  // namespace

TEST_F(PmsServerTest, AClientWithoutMemoryGoesAlone)
{
    ASSERT_EQ(WritePages(buffer, cast.pages), S_OK);
    g_peersMade = 0;
    Start(nullptr, &MakeFailingPeer);
    Client unmade(server->GetPort());
    ASSERT_TRUE(PassUntil([&] { return unmade.Closed(); }, {&unmade}));
    EXPECT_EQ(unmade.Received(), "");

    Client failing(server->GetPort()), served(server->GetPort());
    ASSERT_TRUE(failing.Send("GET /fail HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(served.Send("GET / HTTP/1.1\r\n\r\n"));
    const std::string head = OkHead(cast.Header().size());
    ASSERT_TRUE(PassUntil([&] { return failing.Closed() && served.Received().size() >= head.size(); },
                          {&failing, &served}));
    EXPECT_EQ(failing.Received(), "");
    EXPECT_EQ(served.Received().substr(0, head.size()), head);
    EXPECT_EQ(server->GetPeerCount(), 1);
    EXPECT_EQ(server->GetFailed(), 1);
}

// A client that stops reading is dropped 30 s after the last byte it took, however much the
// kernel would still queue for it.
TEST_F(PmsServerTest, AClientThatNeverReadsIsDroppedThirtySecondsAfterItsLastByte)
{
    std::vector<Bytes> frames(24, Bytes(100 * 1024, 0x5A));
    TestStream video = MakeOgmVideoFrames(kVideoSerial, frames, 1280, 720, "MJPG", 1);
    video.Page(true);
    ASSERT_EQ(WritePages(buffer, video.pages), S_OK);
    Start();
    Client stalled(server->GetPort(), 4096);
    ASSERT_TRUE(stalled.Send("GET / HTTP/1.1\r\n\r\n"));
    // Passes until the socket takes no more for now: bytes wait in the server.
    ASSERT_TRUE(PassUntil([&] { return server->GetPeerCount() == 1 && server->GetPeer(0)->GetSendPending() > 0; }));
    // Each pass from here comes 31 s after the one before: as long as the kernel still takes
    // bytes the client stays, and once its queue is full the next pass drops it.
    DWORD ahead = 0;
    ASSERT_TRUE(PassUntil([&] {
        ticks.SetAhead(ahead += 31000);
        return server->GetPeerCount() == 0;
    }));
    EXPECT_NE(server->GetLog(CPmsServer::LOG_SLOTS - 1).Find(L"127.0.0.1       - Timeout"), -1)
        << server->GetLog(CPmsServer::LOG_SLOTS - 1).GetString();
}

TEST(PmsServerLog, KeepsTheNewestSixtyLinesWithTheirTime)
{
    CPmsServer server(&CreateHttpGetPeer, nullptr);
    EXPECT_TRUE(server.GetLog(0).IsEmpty());
    for (int i = 1; i <= CPmsServer::LOG_SLOTS + 1; ++i)
        server.Log(L"line %d", i);
    for (int i = 0; i < CPmsServer::LOG_SLOTS; ++i) {
        const CString& text = server.GetLog(i);
        CString tail;
        tail.Format(L" - line %d", i + 2);
        ASSERT_EQ(text.GetLength(), 8 + tail.GetLength()) << text.GetString();
        EXPECT_STREQ(text.Mid(8).GetString(), tail.GetString());
        EXPECT_TRUE(iswdigit(text[0]) && iswdigit(text[1]) && text[2] == L':' && text[5] == L':') << text.GetString();
    }
}

TEST(PmsPeer, StatusTexts)
{
    const struct {
        int code;
        const char* text;
    } cases[] = {{400, "400 Bad Request"}, {403, "403 Forbidden"}, {404, "404 Not Found"},
                 {416, "416 Requested Range Not Satisfiable"}, {500, "500 Internal Server Error"},
                 {501, "501 Not Implemented"}, {302, "302"}};
    CPmsPeerBase peer;
    EXPECT_STREQ(peer.GetStatusText().GetString(), "500 Internal Server Error");
    for (const auto& c : cases) {
        peer.SetStatus(c.code);
        EXPECT_STREQ(peer.GetStatusText().GetString(), c.text) << c.code;
    }
}

// ---------------------------------------------------------------------------------------------
// The holder and its thread

TEST(ZOggHttpGetServer, ServesFromItsThreadUntilStopped)
{
    nettest::WinsockScope winsock;
    Broadcast cast(20, 0.8);
    auto* buffer = new ZOggStreamBuffer(3600LL * 10000000, FALSE);
    BufferRef ref(buffer);
    ASSERT_EQ(WritePages(buffer, cast.pages, 0, cast.pages.size() - 8), S_OK);

    ZOggHttpGetServer server;
    EXPECT_FALSE(server.Stop());
    server.SetListenAddress(htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(server.Start(nullptr, 0, &CreateHttpGetPeer, static_cast<IZOggStream*>(buffer)));
    EXPECT_FALSE(server.Start(nullptr, 0, &CreateHttpGetPeer, static_cast<IZOggStream*>(buffer)));
    Client client(server.GetPort());
    ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\n\r\n"));
    const Bytes header = cast.Header();
    const std::string expected = OkHead(header.size()) + AsText(header) + PagesFromTheMiddle(buffer);
    ASSERT_TRUE(WaitUntil([&] {
        client.Pump();
        return client.Received().size() >= expected.size();
    }));
    EXPECT_EQ(client.Received(), expected);

    // The end of the cast: the last pages, the newest included, reach the client before it closes.
    const std::string tail = WriteMore(buffer, cast.pages, cast.pages.size() - 8);
    EXPECT_TRUE(server.Stop());
    EXPECT_FALSE(server.IsRunning());
    ASSERT_TRUE(WaitUntil([&] {
        client.Pump();
        return client.Closed();
    }));
    EXPECT_EQ(client.Received(), expected + tail);
    EXPECT_FALSE(server.Stop());
}

TEST(ZOggHttpGetServer, APortInUseFailsTheStart)
{
    nettest::WinsockScope winsock;
    nettest::Listener taken;
    ASSERT_GT(taken.m_nPort, 0);
    ZOggHttpGetServer server;
    server.SetListenAddress(htonl(INADDR_LOOPBACK));
    EXPECT_FALSE(server.Start(nullptr, taken.m_nPort, &CreateHttpGetPeer, nullptr));
    EXPECT_FALSE(server.IsRunning());
    EXPECT_FALSE(server.Stop());
    // The failure left nothing behind: a free port starts.
    EXPECT_TRUE(server.Start(nullptr, 0, &CreateHttpGetPeer, nullptr));
    EXPECT_TRUE(server.Stop());
}
