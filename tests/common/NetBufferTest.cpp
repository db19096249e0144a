// Byte queues of the socket library and the URL splitter.
#include "net/BlockQueue.h"
#include "net/RingBuffer.h"
#include "net/TcpSocket.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> Pattern(size_t nBytes, size_t nStart)
{
    std::vector<BYTE> bytes(nBytes);
    for (size_t i = 0; i < nBytes; i++)
        bytes[i] = (BYTE)((nStart + i) * 7 + ((nStart + i) >> 8));
    return bytes;
}

// Fills, drains and refills a ring so that its read and write positions sit where a case wants
// them, then checks capacity and that the bytes come out in the order they went in.
struct RingCase
{
    const char* name;
    DWORD nFirst;       // written first
    DWORD nConsumed;    // then consumed
    DWORD nSecond;      // then written
    DWORD nCapacity;    // expected afterwards
};

void PrintTo(const RingCase& c, std::ostream* os)
{
    *os << c.name;
}

class RingBufferTable : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingBufferTable, GrowsAndKeepsOrder)
{
    const RingCase& c = GetParam();
    CRingBuffer ring(4096);
    std::vector<BYTE> first = Pattern(c.nFirst, 0);
    std::vector<BYTE> second = Pattern(c.nSecond, c.nFirst);
    ASSERT_TRUE(ring.Write(first.data(), c.nFirst));
    ASSERT_TRUE(ring.Consume(c.nConsumed));
    ASSERT_TRUE(ring.Write(second.data(), c.nSecond));

    EXPECT_EQ(c.nCapacity, ring.GetCapacity());
    EXPECT_LT(ring.GetLength(), ring.GetCapacity());
    DWORD nLength = c.nFirst - c.nConsumed + c.nSecond;
    ASSERT_EQ(nLength, ring.GetLength());

    std::vector<BYTE> expected = Pattern(nLength, c.nConsumed);
    std::vector<BYTE> peeked(nLength), taken(nLength);
    ASSERT_TRUE(ring.Read(peeked.data(), nLength, false));
    EXPECT_EQ(nLength, ring.GetLength());
    ASSERT_TRUE(ring.Read(taken.data(), nLength, true));
    EXPECT_EQ(0u, ring.GetLength());
    EXPECT_EQ(expected, peeked);
    EXPECT_EQ(expected, taken);
}

INSTANTIATE_TEST_SUITE_P(Cases, RingBufferTable, ::testing::Values(
    // 4000 held, 96 free: a write of exactly the free space grows the block.
    RingCase{"ExactFreeSpaceGrows", 4000, 0, 96, 8192},
    RingCase{"OneLessThanFreeSpaceFits", 4000, 0, 95, 4096},
    // Positions near the end: the second write wraps to the start of the block.
    RingCase{"WriteWraps", 3000, 2500, 3000, 4096},
    // Growth while wrapped unrolls the content to the start of the new block.
    RingCase{"GrowWhileWrapped", 3000, 2500, 3596, 8192},
    RingCase{"LargeWriteDoublesSeveralTimes", 0, 0, 10000, 16384},
    // A write that would fill a doubled block exactly doubles once more: a full block would
    // leave no free byte.
    RingCase{"FillingTheDoubledBlockDoublesAgain", 0, 0, 8192, 16384}),
    [](const ::testing::TestParamInfo<RingCase>& info) { return std::string(info.param.name); });

TEST(RingBuffer, RefusesToReadOrConsumeMoreThanHeld)
{
    CRingBuffer ring(16);
    BYTE buffer[8] = {};
    ASSERT_TRUE(ring.Write("abcde", 5));
    EXPECT_FALSE(ring.Read(buffer, 6, true));
    EXPECT_FALSE(ring.Consume(6));
    EXPECT_EQ(5u, ring.GetLength());
    EXPECT_TRUE(ring.Read(buffer, 5, true));
    EXPECT_EQ(0, memcmp(buffer, "abcde", 5));
}

TEST(BlockQueue, ReadsAcrossBlocksAndFreesThemAsConsumed)
{
    CBlockQueue queue;
    ASSERT_TRUE(queue.Append("abc", 3));
    ASSERT_TRUE(queue.Append("defgh", 5));
    ASSERT_TRUE(queue.Append("ij", 2));
    EXPECT_EQ(10, queue.GetSize());

    char buffer[16] = {};
    EXPECT_TRUE(queue.Read(buffer, 6, false));
    EXPECT_EQ(std::string("abcdef"), std::string(buffer, 6));
    EXPECT_EQ(10, queue.GetSize());

    EXPECT_TRUE(queue.Read(buffer, 4, true));   // the first block and part of the second
    EXPECT_EQ(std::string("abcd"), std::string(buffer, 4));
    EXPECT_EQ(2, queue.GetBlockCount());
    EXPECT_TRUE(queue.Skip(2));
    EXPECT_TRUE(queue.Read(buffer, 4, true));
    EXPECT_EQ(std::string("ghij"), std::string(buffer, 4));
    EXPECT_EQ(0, queue.GetSize());
    EXPECT_EQ(0, queue.GetBlockCount());
}

TEST(BlockQueue, RefusesMoreThanQueued)
{
    CBlockQueue queue;
    ASSERT_TRUE(queue.Append("abc", 3));
    char buffer[8];
    EXPECT_FALSE(queue.Read(buffer, 4, true));
    EXPECT_FALSE(queue.Skip(4));
    EXPECT_EQ(3, queue.GetSize());
}

struct UrlCase
{
    const char* name;
    const char* url;
    const char* user;       // null: none expected
    const char* password;
    const char* host;
    int port;
    const char* path;
};

void PrintTo(const UrlCase& c, std::ostream* os)
{
    *os << c.url;
}

class SplitHttpUrlTable : public ::testing::TestWithParam<UrlCase> {};

void ExpectPart(const char* expected, char* got, const char* what)
{
    if (!expected)
        EXPECT_EQ(nullptr, got) << what;
    else
    {
        ASSERT_NE(nullptr, got) << what;
        EXPECT_STREQ(expected, got) << what;
    }
    delete[] got;
}

TEST_P(SplitHttpUrlTable, Splits)
{
    const UrlCase& c = GetParam();
    char* user = (char*)1;
    char* password = (char*)1;
    char* host = (char*)1;
    char* path = (char*)1;
    int port = -1;
    SplitHttpUrl(c.url, &user, &password, &host, &port, &path);
    SCOPED_TRACE(c.url);
    ExpectPart(c.user, user, "user");
    ExpectPart(c.password, password, "password");
    ExpectPart(c.host, host, "host");
    ExpectPart(c.path, path, "path");
    EXPECT_EQ(c.port, port);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitHttpUrlTable, ::testing::Values(
    UrlCase{"AllFiveParts", "http://user:secret@cast.example:8080/live/CAST", "user", "secret",
            "cast.example", 8080, "live/CAST"},
    // The only '@' stands after the first '/': it belongs to the path.
    UrlCase{"AtInThePath", "127.0.0.1/up/a@b", nullptr, nullptr, "127.0.0.1", 80, "up/a@b"},
    UrlCase{"SchemeInCapitalsNoPath", "HTTP://localhost", nullptr, nullptr, "localhost", 80, nullptr},
    UrlCase{"UserWithoutPasswordEmptyPath", "http://guest@localhost/", "guest", nullptr,
            "localhost", 80, ""},
    UrlCase{"PortWithoutPath", "localhost:22300", nullptr, nullptr, "localhost", 22300, nullptr},
    UrlCase{"PortEndsAtANonDigit", "http://h:81x/p?q=1", nullptr, nullptr, "h", 81, "p?q=1"},
    // '?' and '#' end the authority as '/' does: an '@' after them is no user's.
    UrlCase{"QueryBeforeAt", "http://listed.example?@evil.example/x", nullptr, nullptr, "listed.example", 80,
            "?@evil.example/x"},
    UrlCase{"FragmentBeforeAt", "http://listed.example:81#@evil.example/x", nullptr, nullptr, "listed.example", 81,
            "#@evil.example/x"}),
    [](const ::testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

TEST(SplitHttpUrl, NullOutputsAreSkipped)
{
    char* host = nullptr;
    SplitHttpUrl("http://a:b@h:9/p", nullptr, nullptr, &host, nullptr, nullptr);
    ASSERT_NE(nullptr, host);
    EXPECT_STREQ("h", host);
    delete[] host;
}

} // namespace
