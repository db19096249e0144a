// A dialog template built in memory, for tests that need a real dialog with given control ids.
#pragma once

#include <windows.h>

#include <cwchar>
#include <vector>

// A dialog template in memory: caption, then each control's item (aligned to DWORDs).
class DialogTemplate {
public:
    explicit DialogTemplate(const wchar_t* caption)
    {
        DLGTEMPLATE t = {};
        t.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
        t.cx = 200;
        t.cy = 120;
        Put(&t, sizeof(t));
        Word(0);               // no menu
        Word(0);               // default class
        Text(caption);
        Word(8);               // font size
        Text(L"MS Shell Dlg");
    }
    void Control(WORD id, WORD classAtom, const wchar_t* text, DWORD style = 0)
    {
        Align();
        DLGITEMTEMPLATE item = {};
        item.style = WS_CHILD | WS_VISIBLE | style;
        item.x = 5;
        item.y = static_cast<short>(5 + 12 * Count());
        item.cx = 150;
        item.cy = 10;
        item.id = id;
        Put(&item, sizeof(item));
        Word(0xFFFF);
        Word(classAtom);
        Text(text);
        Word(0); // no creation data
        ++reinterpret_cast<DLGTEMPLATE*>(m_bytes.data())->cdit;
    }
    const DLGTEMPLATE* Get()
    {
        Align();
        return reinterpret_cast<const DLGTEMPLATE*>(m_bytes.data());
    }

private:
    int Count() const { return reinterpret_cast<const DLGTEMPLATE*>(m_bytes.data())->cdit; }
    void Put(const void* p, size_t n)
    {
        const BYTE* b = static_cast<const BYTE*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    void Word(WORD w) { Put(&w, sizeof(w)); }
    void Text(const wchar_t* s) { Put(s, (wcslen(s) + 1) * sizeof(wchar_t)); }
    void Align()
    {
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
    }
    std::vector<BYTE> m_bytes;
};
