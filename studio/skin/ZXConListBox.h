// An owner-drawn list of text items in columns: single or multiple selection by mouse and keys,
// colours and nine-part frames per item state, a slider of the same skin as its scroll bar and
// statics of the same skin as column headers. Items are drawn into a private image first.
#pragma once

#include "ZXConBase.h"
#include "ZXConSlider.h"

class ZXConStatic;

class ZXConListBox : public ZXConBase, public ZXConSliderParent {
public:
    struct SColumn {
        CString text;
        int truncated;  // the text did not fit its column when last drawn
    };
    struct SItem {
        CArray<SColumn, SColumn&> columns;
        int value;
        UINT flags;
    };
    enum { ITEM_SELECTED = 0x1, ITEM_CURRENT = 0x2 };
    enum { STYLE_MULTISELECT = 0x1, STYLE_DRAG = 0x2, STYLE_EZMULTISELECT = 0x4 };
    enum { BKGND_TILE = 0, BKGND_STRETCH = 1, BKGND_NONE = 2 };
    enum { CLR_TEXT = 0, CLR_TEXTBK, CLR_SELTEXT, CLR_SELTEXTBK, CLR_CURTEXT, CLR_CURTEXTBK };
    static const int kMaxColumns = 10;

    explicit ZXConListBox(ZXWindowBase* owner);
    ~ZXConListBox() override;

    bool ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element) override;
    int Paint() override;
    bool ParseLayout(CXmlNode* element, SLayoutParam* layout, int* errorCode) override;
    void OnSize(int cx, int cy) override;
    void Rebuild() override;
    int OnColorThemeChanged(const int* offsets) override;
    BOOL OnMouseMove(int x, int y, BOOL bCaptured, int* pTrackLeave) override;
    BOOL OnMouseLeave() override;
    BOOL OnButtonDown(int kind, int x, int y, int* pCapture) override;
    BOOL OnButtonUp(int kind, int x, int y, BOOL bCaptured) override;
    BOOL OnKeyDown(UINT vk, UINT repeat, UINT flags) override;

    virtual bool OnBeginDrag(int kind, int item, int x, int y, POINT pointer);
    virtual bool OnItemDblClick(int x, int y);
    virtual bool OnItemActivate(int item);
    virtual void Render(BOOL bPartial);
    virtual bool ClickSelect(int item, BOOL bByMouse);

    void OnSliderPosChange(int id, int pos) override;

    // Selection.
    bool IsSelected(int item) const;
    int GetFirstSelected() const;
    int GetLastSelected() const;
    void SetSel(int item, BOOL bSelect, BOOL bNotify);
    void SelectRange(int from, int to, BOOL bSelect, BOOL bNotify);
    void DeselectAll(BOOL bRedraw);
    void SelectAll();
    void EnsureVisible(int item, BOOL bRedraw);
    void RemoveAll();

    // The host's item operations; each redraws and sends no notification.
    int AddItem(const wchar_t* const* texts, int count, int value);
    int InsertItem(int index, const wchar_t* const* texts, int count, int value);
    void DeleteItem(int item);
    void SetItemText(int item, int column, const wchar_t* text);
    CString GetItemText(int item, int column) const;
    void SetItemValue(int item, int value);
    int GetItemValue(int item) const;
    int GetCount() const { return static_cast<int>(m_items.GetSize()); }
    void SetCurrentItem(int item);

    // Geometry.
    int GetVisibleRows() const;
    RECT GetRowRect(int item) const;  // in the render image
    int ItemFromY(int y) const;  // -1 above the rows
    int ColumnFromX(int x) const;

    int m_nBkgndMode;
    int m_nBkgndImageType;
    ZDib* m_pBkgndImage;
    ZDib* m_pFrameImage;
    ZDib* m_pRenderImage;  // owned
    ZDib* m_itemFrames[4];
    int m_nItemHeight;
    int m_nTopIndex;
    int m_nHMargin;
    int m_nVMargin;
    int m_nSliderWidth;
    ZXConSlider* m_pSlider;
    int m_nSliderID;
    int m_bSliderPending;
    COLORREF m_colours[6];
    COLORREF m_baseColours[6];
    int m_nLastWidth;
    int m_nLastHeight;
    CArray<SItem*, SItem*> m_items;
    UINT m_nStyle;
    int m_nCurrentItem;
    int m_nCaret;
    int m_nAnchor;
    int m_bDragStarted;
    int m_bDragged;
    POINT m_ptPress;
    int m_nPressKind;
    int m_nPressedItem;
    int m_bColumnHeader;
    int m_nHeaderHeight;
    int m_nHeaderID;
    ZXConStatic* m_pHeader;
    int m_columnIDs[kMaxColumns];
    ZXConStatic* m_columns[kMaxColumns];
    int m_nColumnCount;

private:
    bool IsValid(int item) const { return item >= 0 && item < GetCount(); }
    void Changed(BOOL bNotify);
    void BindControls();
    int ColumnWidth(int column, int rowWidth) const;
};
