#pragma once

#include <cstddef>
#include <cstdint>

// RFC 1321 message digest. The context layout follows the RFC so that the
// bit count survives inputs longer than 4 GiB in two 32-bit halves.
struct MD5_CTX
{
    uint32_t state[4];   // A, B, C, D
    uint32_t count[2];   // number of bits processed, low half first
    unsigned char buffer[64];
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const unsigned char* input, size_t inputLen);
void MD5Final(unsigned char digest[16], MD5_CTX* context);
void MD5Transform(const unsigned char block[64], MD5_CTX* context);

// Digest of the text's UTF-16LE code units as 32 lowercase hex digits and a
// terminating zero; the output holds at least 33 characters.
void GetMD5String(const wchar_t* text, wchar_t* output);
