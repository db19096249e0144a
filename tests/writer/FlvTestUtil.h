// Reading back what the Flash muxer wrote: FLV tags, the onMetaData values (AMF), and SWF tags.
#pragma once

#include <windows.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

// Reads `bytes` bytes starting at `at`, most significant first, by shifting each one in from the
// right; for {0x00, 0x01, 0x02} and 3 bytes the result is 0x000102. Nothing is bounds-checked, so
// the caller must keep at + bytes within f, and more than 4 bytes drops the high ones.
inline DWORD BigAt(const std::vector<BYTE>& f, size_t at, int bytes)
{
    DWORD v = 0;
    for (int i = 0; i < bytes; i++)
        v = v << 8 | f[at + i];
    return v;
}

// Same as BigAt but the last byte ends up most significant, because the loop starts at the top
// byte; {0x34, 0x12} with 2 bytes gives 0x1234.
inline DWORD LittleAt(const std::vector<BYTE>& f, size_t at, int bytes)
{
    DWORD v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | f[at + i];
    return v;
}

struct FlvTag {
    // size is the 24-bit data size only, without the 11-byte tag header or the 4-byte size that
    // follows the tag.
    size_t offset;  // of the tag's type byte
    BYTE type;
    DWORD size;
    DWORD time;     // ms, the upper byte included
};

// The tags after the header; false when a previous-tag size disagrees or a tag runs past the end.
inline bool WalkFlv(const std::vector<BYTE>& f, std::vector<FlvTag>& tags)
{
    // Data is taken to start at offset 13: the "FLV" signature and header, then the first
    // previous-tag size at offset 9, which must be zero.
    if (f.size() < 13 || memcmp(f.data(), "FLV", 3) != 0 || BigAt(f, 9, 4) != 0)
        return false;
    size_t at = 13;
    while (at + 11 <= f.size()) {
        // The time joins the 24-bit field at at+4 with the byte at at+7 as bits 24 to 31; the
        // three bytes at at+8 are not read.
        FlvTag tag{at, f[at], BigAt(f, at + 1, 3), BigAt(f, at + 4, 3) | (DWORD)f[at + 7] << 24};
        const size_t end = at + 11 + tag.size;
        // Each tag must be followed by its whole length, 11 + size; a tag of size 100 needs 111
        // there. A tag cut short also fails here.
        if (end + 4 > f.size() || BigAt(f, end, 4) != tag.size + 11)
            return false;
        tags.push_back(tag);
        at = end + 4;
    }
    // A tail shorter than a tag header makes the walk fail; a file with only the header gives true
    // and no tags.
    return at == f.size();
}

// The onMetaData array: numbers and booleans by name, the key-frame lists, and where it ended.
struct FlvMetadata {
    // The count the array declares; it is not checked against the number of values read.
    DWORD count = 0;
    std::map<std::string, double> values;
    std::vector<double> filepositions, times;
    size_t end = 0;  // just after the array end
    bool ok = false;
};

// Reads AMF0 from a position in f, which it holds by reference and must outlive it. The first
// error clears m_ok, which stays cleared, and Byte then returns 0 past the end.
class AmfReader {
public:
    AmfReader(const std::vector<BYTE>& f, size_t at) : m_f(f), m_at(at) {}
    FlvMetadata Metadata()
    {
        FlvMetadata md;
        // On any other start the result keeps ok false and end 0.
        if (Byte() != 2 || Text() != "onMetaData" || Byte() != 8)
            return md;
        md.count = BigAt(m_f, m_at, 4);
        m_at += 4;
        while (m_ok && !End()) {
            const std::string name = Text();
            Value(name, md);
        }
        md.end = m_at;
        md.ok = m_ok;
        return md;
    }

private:
    BYTE Byte()
    {
        if (m_at >= m_f.size()) {
            m_ok = false;
            return 0;
        }
        return m_f[m_at++];
    }
    double Double()
    {
        // Eight bytes, most significant first, reinterpreted as an IEEE double; on short input the
        // missing bytes read as 0.
        ULONGLONG bits = 0;
        for (int i = 0; i < 8; i++)
            bits = bits << 8 | Byte();
        double v;
        memcpy(&v, &bits, 8);
        return v;
    }
    std::string Text()
    {
        // A 16-bit length, then that many bytes with no terminator.
        const DWORD n = Byte() << 8 | Byte();
        if (m_at + n > m_f.size()) {
            m_ok = false;
            return std::string();
        }
        std::string s((const char*)m_f.data() + m_at, n);
        m_at += n;
        return s;
    }
    bool End()
    {
        // The object end is an empty name followed by marker 9; it is consumed only when it
        // matches, so otherwise the next name is read from the same place.
        if (m_at + 3 <= m_f.size() && m_f[m_at] == 0 && m_f[m_at + 1] == 0 && m_f[m_at + 2] == 9) {
            m_at += 3;
            return true;
        }
        return false;
    }
    std::vector<double> NumberList()
    {
        // Each element of the strict array must carry number marker 0; any other marker clears
        // m_ok and stops the list.
        const DWORD n = BigAt(m_f, m_at, 4);
        m_at += 4;
        std::vector<double> out;
        for (DWORD i = 0; i < n && m_ok; i++)
            if (Byte() == 0)
                out.push_back(Double());
            else
                m_ok = false;
        return out;
    }
    void Value(const std::string& name, FlvMetadata& md)
    {
        // Numbers and booleans are kept by name, with a boolean stored as its byte; strings and
        // strict arrays are read and dropped; an object is read as the key-frame lists; any
        // unknown marker stops the parse.
        switch (Byte()) {
        case 0: md.values[name] = Double(); break;
        case 1: md.values[name] = Byte(); break;
        case 2: Text(); break;
        case 3:  // keyframes
            while (m_ok && !End()) {
                const std::string member = Text();
                if (Byte() != 10) {
                    m_ok = false;
                    break;
                }
                (member == "times" ? md.times : md.filepositions) = NumberList();
            }
            break;
        case 10: NumberList(); break;
        case 11:
            md.values[name] = Double();
            // The cast reads the zone as signed, so 0xFFC4 becomes -60.
            md.values[name + ".zone"] = (SHORT)(Byte() << 8 | Byte());
            break;
        default: m_ok = false;
        }
    }

    const std::vector<BYTE>& m_f;
    size_t m_at;
    bool m_ok = true;
};

struct SwfTag {
    // code is the top 10 bits of the 16-bit header, and length is the low 6 bits, or the next
    // 32-bit value when those bits are 63.
    size_t offset;  // of the tag's header
    int code;
    DWORD length;
    size_t body;    // offset of its body
    bool longHeader;
};

struct SwfMovie {
    int version = 0;
    DWORD length = 0;
    // Only the maximum corners of the frame rectangle are kept; rate is the raw 16-bit field.
    LONG xmax = 0, ymax = 0;  // twips
    WORD rate = 0, frames = 0;
    std::vector<SwfTag> tags;
    bool ok = false;
};

inline SwfMovie WalkSwf(const std::vector<BYTE>& f)
{
    SwfMovie m;
    // Only the "FWS" signature is read; any other gives ok false.
    if (f.size() < 9 || memcmp(f.data(), "FWS", 3) != 0)
        return m;
    m.version = f[3];
    m.length = LittleAt(f, 4, 4);
    // The rectangle starts with a 5-bit field width, then four fields of that width; field(1) and
    // field(3) are the second and fourth, read without sign extension.
    const int bits = f[8] >> 3;
    auto field = [&](int index) {
        LONG v = 0;
        for (int b = 0; b < bits; b++) {
            const size_t bit = 5 + (size_t)index * bits + b;
            v = v << 1 | ((f[8 + bit / 8] >> (7 - bit % 8)) & 1);
        }
        return v;
    };
    m.xmax = field(1);
    m.ymax = field(3);
    // The rectangle is rounded up to whole bytes: a width of 15 needs 5 + 60 = 65 bits, which is 9
    // bytes, so the rate sits at offset 17.
    size_t at = 8 + (5 + 4 * (size_t)bits + 7) / 8;
    m.rate = (WORD)LittleAt(f, at, 2);
    m.frames = (WORD)LittleAt(f, at + 2, 2);
    at += 4;
    while (at + 2 <= f.size()) {
        const WORD head = (WORD)LittleAt(f, at, 2);
        SwfTag tag{at, head >> 6, head & 63u, at + 2, false};
        if (tag.length == 63) {
            tag.length = LittleAt(f, at + 2, 4);
            tag.body = at + 6;
            tag.longHeader = true;
        }
        // A tag running past the end returns the tags so far, with ok false.
        if (tag.body + tag.length > f.size())
            return m;
        m.tags.push_back(tag);
        at = tag.body + tag.length;
        // Code 0 ends the walk even if bytes follow, and then ok is false because at is not at the
        // end of the file.
        if (tag.code == 0)
            break;
    }
    m.ok = at == f.size() && !m.tags.empty() && m.tags.back().code == 0;
    return m;
}
