/*
 * Computes the MD5 digest of the standard the header names. MD5Init sets the chaining state and a
 * zero bit count. MD5Update gathers bytes in the 64-byte buffer and runs MD5Transform on each full
 * block, taking whole blocks straight from the input when it can. MD5Final pads, appends the bit
 * count, writes the digest and wipes the context. The calls must come in that order, and a context
 * must be initialised again after MD5Final. GetMD5String runs the sequence over text serialised as
 * UTF-16LE and renders the digest as hex.
 */
#include "MD5.h"

#include <cstring>

namespace {

inline uint32_t RotateLeft(uint32_t x, int n)
{
    // Every caller passes n from 4 to 23, so neither shift is by 32 or more.
    return (x << n) | (x >> (32 - n));
}

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// The round function is a template argument, so each step calls it directly; the sums wrap modulo
// 2^32, as unsigned arithmetic does.
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t)
{
    a = b + RotateLeft(a + Fn(b, c, d) + x + t, s);
}

inline uint32_t ReadLE32(const unsigned char* p)
{
    // The bytes are combined explicitly, so the words are little-endian whatever the host byte
    // order.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void WriteLE32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

} // namespace

void MD5Init(MD5_CTX* context)
{
    context->count[0] = context->count[1] = 0;
    // These are the standard's initial chaining values.
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    std::memset(context->buffer, 0, sizeof(context->buffer));
}

void MD5Transform(const unsigned char block[64], MD5_CTX* context)
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = ReadLE32(block + 4 * i);

    // These are working copies. Each step updates one register, and the argument order rotates so
    // the four registers take turns.
    uint32_t a = context->state[0], b = context->state[1], c = context->state[2], d = context->state[3];

    // Round 1 takes the words in order, 0 to 15.
    Step<F>(a, b, c, d, x[0], 7, 0xd76aa478);
    Step<F>(d, a, b, c, x[1], 12, 0xe8c7b756);
    Step<F>(c, d, a, b, x[2], 17, 0x242070db);
    Step<F>(b, c, d, a, x[3], 22, 0xc1bdceee);
    Step<F>(a, b, c, d, x[4], 7, 0xf57c0faf);
    Step<F>(d, a, b, c, x[5], 12, 0x4787c62a);
    Step<F>(c, d, a, b, x[6], 17, 0xa8304613);
    Step<F>(b, c, d, a, x[7], 22, 0xfd469501);
    Step<F>(a, b, c, d, x[8], 7, 0x698098d8);
    Step<F>(d, a, b, c, x[9], 12, 0x8b44f7af);
    Step<F>(c, d, a, b, x[10], 17, 0xffff5bb1);
    Step<F>(b, c, d, a, x[11], 22, 0x895cd7be);
    Step<F>(a, b, c, d, x[12], 7, 0x6b901122);
    Step<F>(d, a, b, c, x[13], 12, 0xfd987193);
    Step<F>(c, d, a, b, x[14], 17, 0xa679438e);
    Step<F>(b, c, d, a, x[15], 22, 0x49b40821);

    // Round 2 takes word (1 + 5i) mod 16 at step i: 1, 6, 11, 0, and so on.
    Step<G>(a, b, c, d, x[1], 5, 0xf61e2562);
    Step<G>(d, a, b, c, x[6], 9, 0xc040b340);
    Step<G>(c, d, a, b, x[11], 14, 0x265e5a51);
    Step<G>(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    Step<G>(a, b, c, d, x[5], 5, 0xd62f105d);
    Step<G>(d, a, b, c, x[10], 9, 0x02441453);
    Step<G>(c, d, a, b, x[15], 14, 0xd8a1e681);
    Step<G>(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    Step<G>(a, b, c, d, x[9], 5, 0x21e1cde6);
    Step<G>(d, a, b, c, x[14], 9, 0xc33707d6);
    Step<G>(c, d, a, b, x[3], 14, 0xf4d50d87);
    Step<G>(b, c, d, a, x[8], 20, 0x455a14ed);
    Step<G>(a, b, c, d, x[13], 5, 0xa9e3e905);
    Step<G>(d, a, b, c, x[2], 9, 0xfcefa3f8);
    Step<G>(c, d, a, b, x[7], 14, 0x676f02d9);
    Step<G>(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // Round 3 takes word (5 + 3i) mod 16: 5, 8, 11, 14, and so on.
    Step<H>(a, b, c, d, x[5], 4, 0xfffa3942);
    Step<H>(d, a, b, c, x[8], 11, 0x8771f681);
    Step<H>(c, d, a, b, x[11], 16, 0x6d9d6122);
    Step<H>(b, c, d, a, x[14], 23, 0xfde5380c);
    Step<H>(a, b, c, d, x[1], 4, 0xa4beea44);
    Step<H>(d, a, b, c, x[4], 11, 0x4bdecfa9);
    Step<H>(c, d, a, b, x[7], 16, 0xf6bb4b60);
    Step<H>(b, c, d, a, x[10], 23, 0xbebfbc70);
    Step<H>(a, b, c, d, x[13], 4, 0x289b7ec6);
    Step<H>(d, a, b, c, x[0], 11, 0xeaa127fa);
    Step<H>(c, d, a, b, x[3], 16, 0xd4ef3085);
    Step<H>(b, c, d, a, x[6], 23, 0x04881d05);
    Step<H>(a, b, c, d, x[9], 4, 0xd9d4d039);
    Step<H>(d, a, b, c, x[12], 11, 0xe6db99e5);
    Step<H>(c, d, a, b, x[15], 16, 0x1fa27cf8);
    Step<H>(b, c, d, a, x[2], 23, 0xc4ac5665);

    // Round 4 takes word 7i mod 16: 0, 7, 14, 5, and so on.
    Step<I>(a, b, c, d, x[0], 6, 0xf4292244);
    Step<I>(d, a, b, c, x[7], 10, 0x432aff97);
    Step<I>(c, d, a, b, x[14], 15, 0xab9423a7);
    Step<I>(b, c, d, a, x[5], 21, 0xfc93a039);
    Step<I>(a, b, c, d, x[12], 6, 0x655b59c3);
    Step<I>(d, a, b, c, x[3], 10, 0x8f0ccc92);
    Step<I>(c, d, a, b, x[10], 15, 0xffeff47d);
    Step<I>(b, c, d, a, x[1], 21, 0x85845dd1);
    Step<I>(a, b, c, d, x[8], 6, 0x6fa87e4f);
    Step<I>(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    Step<I>(c, d, a, b, x[6], 15, 0xa3014314);
    Step<I>(b, c, d, a, x[13], 21, 0x4e0811a1);
    Step<I>(a, b, c, d, x[4], 6, 0xf7537e82);
    Step<I>(d, a, b, c, x[11], 10, 0xbd3af235);
    Step<I>(c, d, a, b, x[2], 15, 0x2ad7d2bb);
    Step<I>(b, c, d, a, x[9], 21, 0xeb86d391);

    // The block's result is added to the previous state, modulo 2^32.
    context->state[0] += a;
    context->state[1] += b;
    context->state[2] += c;
    context->state[3] += d;
}

void MD5Update(MD5_CTX* context, const unsigned char* input, size_t inputLen)
{
    // This is the number of bytes already buffered: the bit count over 8, modulo 64. After 70
    // bytes the count is 560 and index is 6.
    size_t index = (context->count[0] >> 3) & 0x3F;

    // The bit count is kept modulo 2^64, as the padding writes it.
    uint64_t bits = (uint64_t(context->count[1]) << 32) | context->count[0];
    bits += uint64_t(inputLen) << 3;
    context->count[0] = static_cast<uint32_t>(bits);
    context->count[1] = static_cast<uint32_t>(bits >> 32);

    size_t partLen = 64 - index;
    size_t i = 0;
    // With index 6 and 200 new bytes, 58 bytes fill the buffer for one transform. Blocks at
    // offsets 58 and 122 go straight from the input, and the last 14 bytes are copied to the
    // buffer start, matching 206 mod 64 = 14.
    if (inputLen >= partLen) {
        std::memcpy(context->buffer + index, input, partLen);
        MD5Transform(context->buffer, context);
        for (i = partLen; i + 63 < inputLen; i += 64)
            MD5Transform(input + i, context);
        index = 0;
    }
    if (inputLen > i)
        std::memcpy(context->buffer + index, input + i, inputLen - i);
}

void MD5Final(unsigned char digest[16], MD5_CTX* context)
{
    unsigned char bits[8];
    // The length is captured first, because the padding passes through MD5Update and raises the
    // count.
    WriteLE32(bits, context->count[0]);
    WriteLE32(bits + 4, context->count[1]);

    // The padding is a single 1 bit followed by zeros.
    static const unsigned char padding[64] = { 0x80 };
    size_t index = (context->count[0] >> 3) & 0x3F;
    // The padding brings the length to 56 modulo 64, so the 8 length bytes end a block. Index 0
    // takes 56 bytes, and index 60 takes 60 and spills into a second block; at least one byte is
    // always added.
    size_t padLen = (index < 56) ? (56 - index) : (120 - index);
    MD5Update(context, padding, padLen);
    MD5Update(context, bits, 8);

    for (int i = 0; i < 4; ++i)
        WriteLE32(digest + 4 * i, context->state[i]);

    // This wipes the state and the buffered input; the context holds nothing usable until MD5Init.
    std::memset(context, 0, sizeof(*context));
}

void GetMD5String(const wchar_t* text, wchar_t* output)
{
    MD5_CTX context;
    MD5Init(&context);

    // Serialise explicitly so the digest is of UTF-16LE whatever the host order.
    unsigned char chunk[256];
    size_t used = 0;
    // Each character gives its low byte and then its high byte. The chunk fills in pairs, so used
    // reaches exactly 256 every 128 characters.
    for (const wchar_t* p = text; *p; ++p) {
        chunk[used++] = static_cast<unsigned char>(*p & 0xFF);
        chunk[used++] = static_cast<unsigned char>((*p >> 8) & 0xFF);
        if (used == sizeof(chunk)) {
            MD5Update(&context, chunk, used);
            used = 0;
        }
    }
    // This flushes the rest, which may be zero bytes; empty text gives the digest of empty input.
    MD5Update(&context, chunk, used);

    unsigned char digest[16];
    MD5Final(digest, &context);

    static const wchar_t hex[] = L"0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        // Each byte becomes its high nibble and then its low nibble, in digest order.
        output[2 * i] = hex[digest[i] >> 4];
        output[2 * i + 1] = hex[digest[i] & 0x0F];
    }
    output[32] = L'\0';
}
