// The byte writers of the Flash muxer: FLV and its AMF values are big-endian, SWF is
// little-endian with its RECT and MATRIX records packed most significant bit first.
#pragma once

#include <windows.h>

#include <string.h>

#include <vector>

enum : BYTE {
    AMF_NUMBER = 0,
    AMF_BOOLEAN = 1,
    AMF_STRING = 2,
    AMF_OBJECT = 3,
    AMF_ECMA_ARRAY = 8,
    AMF_STRICT_ARRAY = 10,
    AMF_DATE = 11,
};

class ZFlvBytes {
public:
    const std::vector<BYTE>& Data() const { return m_data; }
    size_t Size() const { return m_data.size(); }

    void U8(BYTE v) { m_data.push_back(v); }
    void U16(WORD v) { Big(v, 2); }
    void U24(DWORD v) { Big(v, 3); }
    void U32(DWORD v) { Big(v, 4); }
    void Le16(WORD v) { Little(v, 2); }
    void Le32(DWORD v) { Little(v, 4); }
    void Bytes(const void* p, size_t n)
    {
        const BYTE* b = (const BYTE*)p;
        m_data.insert(m_data.end(), b, b + n);
    }
    void Text(const char* s) { Bytes(s, strlen(s)); }
    void Zeros(size_t n) { m_data.insert(m_data.end(), n, 0); }
    void Append(const ZFlvBytes& other) { Bytes(other.m_data.data(), other.m_data.size()); }

    // An IEEE 754 double, big-endian.
    static std::vector<BYTE> Double(double v)
    {
        ULONGLONG bits;
        memcpy(&bits, &v, 8);
        std::vector<BYTE> out(8);
        for (int i = 0; i < 8; i++)
            out[i] = (BYTE)(bits >> (56 - 8 * i));
        return out;
    }
    // Each returns where its value's bytes start (after the marker).
    size_t AmfNumber(double v)
    {
        U8(AMF_NUMBER);
        const size_t at = Size();
        const std::vector<BYTE> d = Double(v);
        Bytes(d.data(), 8);
        return at;
    }
    size_t AmfBool(bool v)
    {
        U8(AMF_BOOLEAN);
        U8(v ? 1 : 0);
        return Size() - 1;
    }
    void AmfString(const char* s)
    {
        U8(AMF_STRING);
        Name(s);
    }
    void AmfDate(double ms, SHORT zoneMinutes)
    {
        U8(AMF_DATE);
        const std::vector<BYTE> d = Double(ms);
        Bytes(d.data(), 8);
        U16((WORD)zoneMinutes);
    }
    // A property name: its length and text, without a marker.
    void Name(const char* s)
    {
        U16((WORD)strlen(s));
        Text(s);
    }
    void ObjectEnd()
    {
        U8(0);
        U8(0);
        U8(9);
    }
    void SetU24(size_t at, DWORD v)
    {
        for (int i = 0; i < 3; i++)
            m_data[at + i] = (BYTE)(v >> (16 - 8 * i));
    }
    void SetNumber(size_t at, double v)
    {
        const std::vector<BYTE> d = Double(v);
        memcpy(m_data.data() + at, d.data(), 8);
    }

private:
    void Big(DWORD v, int n)
    {
        for (int i = n - 1; i >= 0; i--)
            m_data.push_back((BYTE)(v >> (8 * i)));
    }
    void Little(DWORD v, int n)
    {
        for (int i = 0; i < n; i++)
            m_data.push_back((BYTE)(v >> (8 * i)));
    }
    std::vector<BYTE> m_data;
};

// SWF's bit fields, most significant bit first, flushed as whole bytes.
class ZSwfBits {
public:
    void Put(DWORD value, int bits)
    {
        for (int i = bits - 1; i >= 0; i--) {
            if (m_used == 0)
                m_data.push_back(0);
            if ((value >> i) & 1)
                m_data.back() |= (BYTE)(0x80 >> m_used);
            m_used = (m_used + 1) & 7;
        }
    }
    const std::vector<BYTE>& Data() const { return m_data; }
    // Bits a signed field needs for these values: 0 when they are all 0.
    static int SignedBits(LONG a, LONG b)
    {
        int bits = 0;
        for (LONG v : {a, b}) {
            const DWORD magnitude = (DWORD)(v < 0 ? ~v : v);
            int n = 0;
            while (n < 32 && (magnitude >> n))
                n++;
            if (v != 0 && n + 1 > bits)
                bits = n + 1;
        }
        return bits;
    }

private:
    std::vector<BYTE> m_data;
    int m_used = 0;  // bits of the last byte in use
};
