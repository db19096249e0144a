#pragma once

class CStringArray;

// Cuts one line into fields: comma mode (quoted fields with backslash escapes,
// used for the session server's lines) or word mode (white-space separated,
// used for command lines). Narrow and wide text follow the same rules.
class CCsvSplitter
{
public:
    CCsvSplitter();
    ~CCsvSplitter();
    CCsvSplitter(const CCsvSplitter&) = delete;
    CCsvSplitter& operator=(const CCsvSplitter&) = delete;

    // 0, or -1 when the line is malformed (the splitter then holds no fields).
    int Parse(const char* line);
    int Parse(const wchar_t* line);
    int ParseWords(const char* text, bool noEscapes);
    int ParseWords(const wchar_t* text, bool noEscapes);
    void Clear();

    int GetCount() const { return m_nCount; }
    // Fields of the last narrow (A) or wide (W) split; null for an index out of
    // range or when the last split was of the other width.
    const char* GetFieldA(int index) const;
    const wchar_t* GetFieldW(int index) const;

    // The scans behind Parse and ParseWords: with fields null they only count;
    // otherwise each field is allocated with new[] into fields[0..capacity).
    // Result: the field count, or -1 for a malformed line (fields stored so far
    // stay for the caller to free).
    template <typename T>
    static int ScanFields(const T* line, T** fields, int capacity);
    template <typename T>
    static int ScanWords(const T* text, bool noEscapes, T** fields, int capacity);

private:
    template <typename T>
    int Split(const T* line, bool words, bool noEscapes, T**& fieldsOut);

    char** m_ppFieldsA;
    wchar_t** m_ppFieldsW;
    int m_nCount;
};

// Splits text with a local splitter (comma mode, or word mode when words is
// set) into array, resized to the count. Result: the count, or the negative
// error with the array emptied.
int SplitString(const wchar_t* text, CStringArray& array, bool words, bool noEscapes);
