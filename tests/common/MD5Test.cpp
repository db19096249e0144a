#include "MD5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

std::string Hex(const unsigned char digest[16])
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += digits[digest[i] >> 4];
        s += digits[digest[i] & 0x0F];
    }
    return s;
}

// Feeds the message in pieces of at most `piece` bytes (0 = all at once).
std::string Digest(const std::string& message, size_t piece = 0)
{
    MD5_CTX context;
    MD5Init(&context);
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    if (piece == 0) {
        MD5Update(&context, bytes, message.size());
    } else {
        for (size_t at = 0; at < message.size(); at += piece)
            MD5Update(&context, bytes + at, std::min(piece, message.size() - at));
    }
    unsigned char digest[16];
    MD5Final(digest, &context);
    return Hex(digest);
}

struct DigestCase
{
    std::string message;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const DigestCase kRfcSuite[] = {
    { "", "d41d8cd98f00b204e9800998ecf8427e" },
    { "a", "0cc175b9c0f1b6a831c399e269772661" },
    { "abc", "900150983cd24fb0d6963f7d28e17f72" },
    { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
    { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
    { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
      "d174ab98d277d9f5a5611c2c9f419d9f" },
    { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
      "57edf4a22be3c955ac49da2e2107b67a" },
};

// Lengths around the padding boundaries (55 still fits the length in the same
// block, 56 does not) and around whole blocks.
const DigestCase kBoundaries[] = {
    { std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65" },
    { std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218" },
    { std::string(57, 'a'), "652b906d60af96844ebd21b674f35e93" },
    { std::string(63, 'a'), "b06521f39153d618550606be297466d5" },
    { std::string(64, 'a'), "014842d480b571495a4a0363793f7367" },
    { std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435" },
    { std::string(119, 'a'), "8a7bd0732ed6a28ce75f6dabc90e1613" },
    { std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537" },
    { std::string(128, 'a'), "e510683b3f5ffe4093d021808bc6ff70" },
    { std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8" },
};

} // namespace

TEST(MD5, RfcTestSuite)
{
    for (const auto& c : kRfcSuite)
        EXPECT_EQ(Digest(c.message), c.digest) << '"' << c.message << '"';
}

TEST(MD5, PaddingAndBlockBoundaries)
{
    for (const auto& c : kBoundaries)
        EXPECT_EQ(Digest(c.message), c.digest) << c.message.size() << " bytes";
}

TEST(MD5, PiecewiseUpdatesMatchOneUpdate)
{
    // Pieces that straddle the 64-byte buffer in every way: single bytes,
    // odd sizes, exactly one block, more than one block.
    for (size_t piece : { 1, 3, 55, 63, 64, 65, 100 }) {
        for (const auto& c : kRfcSuite)
            EXPECT_EQ(Digest(c.message, piece), c.digest) << "piece " << piece;
        for (const auto& c : kBoundaries)
            EXPECT_EQ(Digest(c.message, piece), c.digest) << "piece " << piece << ", " << c.message.size() << " bytes";
    }
}

TEST(MD5, TransformOfOneBlockFromStartValues)
{
    // The padded empty message is one block: 0x80, zeros, bit count 0.
    unsigned char block[64] = { 0x80 };
    MD5_CTX context;
    MD5Init(&context);
    MD5Transform(block, &context);
    unsigned char digest[16];
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            digest[4 * i + b] = static_cast<unsigned char>(context.state[i] >> (8 * b));
    EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5, FinalWipesTheContext)
{
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const unsigned char*>("abc"), 3);
    unsigned char digest[16];
    MD5Final(digest, &context);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&context);
    for (size_t i = 0; i < sizeof(context); ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(MD5, StringOfWideTextHashesItsUtf16LeBytes)
{
    struct {
        const wchar_t* text;
        const char* digest;
    } cases[] = {
        { L"", "d41d8cd98f00b204e9800998ecf8427e" },
        // 61 00 62 00 63 00, not the three ANSI bytes (900150983cd2...).
        { L"abc", "ce1473cf80c6b3fda8e3dfc006adc315" },
    };
    for (const auto& c : cases) {
        wchar_t out[40];
        for (auto& ch : out)
            ch = L'#';
        GetMD5String(c.text, out);
        EXPECT_EQ(std::wstring(out), std::wstring(c.digest, c.digest + 32));
        EXPECT_EQ(out[33], L'#') << "writes past the 33 characters";
    }
}
