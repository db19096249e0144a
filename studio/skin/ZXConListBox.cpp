/*
 * Implements a skinned list box that draws its rows into its own off-screen ZDib and copies that
 * image into the back buffer on Paint. Items are owned SItem records holding per-column texts, a
 * value and selected/current flags. The caret, anchor, current and pressed indices refer to rows
 * and are shifted when rows are inserted or deleted. The linked slider and the column header
 * statics are looked up by ID on the first OnSize with a positive size. Render clamps the top
 * index, drives the slider, draws the frame, background and rows, and records which cells were
 * truncated for tooltips. Mouse and key handlers turn input into ClickSelect, SetSel, SelectRange
 * or a drag start, and selection changes notify the host with ZXLBM_ITEMCHANGED.
 */
#include "ZXConListBox.h"

#include "ui/Win32Ui.h"
#include "ZDib.h"
#include "ZXConStatic.h"
#include "ZXSkinErrors.h"
#include "ZXSkinMessages.h"
#include "ZXSubFont.h"
#include "ZXWindowMain.h"

#include <algorithm>

namespace {

// Cells are single-line and vertically centred, show & literally, and end in an ellipsis when too
// wide; Render then measures the full text to mark the cell as truncated.
const UINT kCellFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;  // 0x8824

// The high bit of GetKeyState tells whether the key was down when the current message was posted.
bool KeyDown(int vk) { return (::GetKeyState(vk) & 0x8000) != 0; }

}  // namespace

ZXConListBox::ZXConListBox(ZXWindowBase* owner)
    : ZXConBase(owner),
      m_nBkgndMode(1),
      m_nBkgndImageType(BKGND_TILE),
      m_pBkgndImage(nullptr),
      m_pFrameImage(nullptr),
      m_pRenderImage(nullptr),
      m_itemFrames(),
      m_nItemHeight(10),
      m_nTopIndex(0),
      m_nHMargin(0),
      m_nVMargin(0),
      m_nSliderWidth(0),
      m_pSlider(nullptr),
      m_nSliderID(0),
      m_bSliderPending(1),
      m_colours{RGB(0x25, 0x2f, 0x53), RGB(0x6d, 0x7e, 0xbc), RGB(0x25, 0x2f, 0x53),
                RGB(0x9d, 0xac, 0xdd), RGB(0xff, 0xff, 0xff), RGB(0x6d, 0x7e, 0xbc)},
      m_baseColours(),
      m_nLastWidth(0),
      m_nLastHeight(0),
      m_nStyle(0),
      m_nCurrentItem(-1),
      m_nCaret(-1),
      m_nAnchor(-1),
      m_bDragStarted(0),
      m_bDragged(0),
      m_ptPress(),
      m_nPressKind(0),
      m_nPressedItem(-1),
      m_bColumnHeader(0),
      m_nHeaderHeight(0),
      m_nHeaderID(0),
      m_pHeader(nullptr),
      m_columnIDs(),
      m_columns(),
      m_nColumnCount(1)
{
    // The base copy keeps the skin's colours, so theme offsets are always applied to the originals
    // rather than piling up.
    std::copy(std::begin(m_colours), std::end(m_colours), m_baseColours);
    m_nFlags |= ZXCON_FLAG_TAKEFOCUS;
}

ZXConListBox::~ZXConListBox()
{
    // Items are heap records owned by the list; RemoveAll and DeleteItem free them the same way.
    for (INT_PTR i = 0; i < m_items.GetSize(); ++i)
        delete m_items[i];
    delete m_pRenderImage;
}

// ---------------------------------------------------------------------------------------------
// Attributes and sizes

bool ZXConListBox::ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element)
{
    auto* window = dynamic_cast<ZXWindowMain*>(m_pOwner);
    // A missing attribute is not an error and leaves the image unchanged. A name that resolves to
    // no image, or to an empty one, fails the whole parse.
    auto readImage = [&](const wchar_t* name, ZDib*& image) {
        CString value;
        if (!element->GetAttribute(name, value))
            return true;
        image = GetImage(value);
        if (!image || image->IsEmpty()) {
            SetImageError(value);
            return false;
        }
        return true;
    };
    auto readId = [&](const CString& name, int& id, int code) {
        // This fails when the owner is not a ZXWindowMain, because only that window can resolve
        // names to IDs.
        if (!window || !window->GetControlIDByName(name, &id, TRUE)) {
            SetError(code, L"%s", name.GetString());
            return false;
        }
        return true;
    };
    CString value;
    if (!readImage(L"BkgndImage", m_pBkgndImage))
        return false;
    if (m_pBkgndImage)
        m_nBkgndMode = 0;
    // Any value other than "stretch" or "none" means tiling.
    if (element->GetAttribute(L"ImageType", value))
        m_nBkgndImageType = value == L"stretch" ? BKGND_STRETCH : value == L"none" ? BKGND_NONE : BKGND_TILE;
    if (!readImage(L"FrameImage", m_pFrameImage))
        return false;
    if (m_pFrameImage) {
        // The frame is drawn in thirds. For example, a 30x24 frame gives a horizontal margin of 10
        // and a vertical margin of 8.
        m_nHMargin = m_pFrameImage->GetWidth() / 3;
        m_nVMargin = m_pFrameImage->GetHeight() / 3;
    }
    if (element->GetAttribute(L"Style", value)) {
        if (value.Find(L"multiselect") >= 0)
            m_nStyle |= STYLE_MULTISELECT;
        // These are substring tests. "ezmultiselect" also contains "multiselect", and it sets both
        // bits in any case.
        if (value.Find(L"dragenable") >= 0 || value.Find(L"draggable") >= 0)
            m_nStyle |= STYLE_DRAG;
        if (value.Find(L"ezmultiselect") >= 0)
            m_nStyle |= STYLE_MULTISELECT | STYLE_EZMULTISELECT;
    }
    static const wchar_t* const kColours[6] = {L"ClrDefaultText", L"ClrDefaultTextBk", L"ClrSelText",
                                               L"ClrSelTextBk",   L"ClrCurText",       L"ClrCurTextBk"};
    for (int i = 0; i < 6; ++i)
        if (element->GetAttribute(kColours[i], value))
            m_colours[i] = m_baseColours[i] = ParseColor(value);
    static const wchar_t* const kFrames[4] = {L"ItemFrame", L"SelItemFrame", L"CurItemFrame", L"CurSelItemFrame"};
    for (int i = 0; i < 4; ++i)
        if (!readImage(kFrames[i], m_itemFrames[i]))
            return false;
    element->GetAttributeInt(L"ItemHeight", m_nItemHeight);
    // A zero height is rejected because the item height is a divisor in the row arithmetic.
    // Negative heights pass here, but Render and GetVisibleRows treat them as showing nothing.
    if (m_nItemHeight == 0) {
        SetError(ZXERR_ZERO_ITEM_HEIGHT);
        return false;
    }
    // Only the ID is resolved now; BindControls turns it into a control pointer once the size is
    // known.
    if (element->GetAttribute(L"SliderControlID", value) && !readId(value, m_nSliderID, ZXERR_NO_SLIDER_CONTROL))
        return false;
    element->GetAttributeInt(L"ColumnHeader", m_bColumnHeader);
    if (m_bColumnHeader) {
        if (!element->GetAttribute(L"ColumnHeaderID", value)) {
            SetError(ZXERR_NO_HEADER_ID, L"%s", L"ColumnHeaderID");
            return false;
        }
        if (!readId(value, m_nHeaderID, ZXERR_NO_HEADER_CONTROL))
            return false;
    }
    // The column count becomes the highest Column index present plus one. A gap keeps ID 0, so
    // that column has no header static and takes the full row width.
    for (int i = 0; i < kMaxColumns; ++i) {
        CString name;
        name.Format(L"Column%d", i);
        if (!element->GetAttribute(name, value))
            continue;
        if (!readId(value, m_columnIDs[i], ZXERR_NO_HEADER_CONTROL))
            return false;
        m_nColumnCount = i + 1;
    }
    if (element->GetAttribute(L"FontName", value)) {
        m_pFont = m_pOwner ? m_pOwner->LookupFont(value) : nullptr;
        if (!m_pFont) {
            SetError(ZXERR_BAD_FONT_NAME, L"%s", value.GetString());
            return false;
        }
    }
    // The base attributes are parsed only after all of the list's own attributes have succeeded.
    return ZXConBase::ParseAttributes(hWnd, backBuffer, element);
}

bool ZXConListBox::ParseLayout(CXmlNode* element, SLayoutParam* layout, int* errorCode)
{
    return ZXConBase::ParseLayout(element, layout, errorCode);
}

void ZXConListBox::BindControls()
{
    auto* window = dynamic_cast<ZXWindowMain*>(m_pOwner);
    if (!window)
        return;
    // The slider is bound once; the pending flag also marks the first real OnSize.
    if (m_bSliderPending) {
        m_bSliderPending = 0;
        if (m_nSliderID)
            m_pSlider = dynamic_cast<ZXConSlider*>(window->GetControl(static_cast<DWORD>(m_nSliderID)));
        if (m_pSlider) {
            // The slider's inner width is kept clear at the right of every row.
            m_nSliderWidth = m_pSlider->m_nInnerWidth;
            m_pSlider->SetSliderParent(this);
        }
    }
    if (m_bColumnHeader) {
        // A header that is missing or not a static gives no header height; its columns, if
        // any, still size the cells.
        m_pHeader = dynamic_cast<ZXConStatic*>(window->GetControl(static_cast<DWORD>(m_nHeaderID)));
        // A missing header or one that is not a static gives a header height of 0.
        m_nHeaderHeight = m_pHeader ? m_pHeader->m_nInnerHeight : 0;
        for (int i = 0; i < m_nColumnCount; ++i)
            m_columns[i] = m_columnIDs[i] ? dynamic_cast<ZXConStatic*>(window->GetControl(static_cast<DWORD>(m_columnIDs[i])))
                                          : nullptr;
    }
}

void ZXConListBox::OnSize(int cx, int cy)
{
    // Empty sizes are remembered, so returning to the old size still counts as a change. For
    // example, 100x50 then 0x0 then 100x50 renders again.
    if (cx <= 0 || cy <= 0) {
        m_nLastWidth = cx;
        m_nLastHeight = cy;
        return;
    }
    if (cx == m_nLastWidth && cy == m_nLastHeight)
        return;
    const bool first = m_bSliderPending != 0;
    m_nLastWidth = cx;
    m_nLastHeight = cy;
    if (first)
        BindControls();
    if (!m_pRenderImage)
        m_pRenderImage = new ZDib;
    // The render image only grows. A smaller size keeps the larger bitmap, and Paint copies just
    // the needed part.
    if (m_pRenderImage->IsEmpty() || m_pRenderImage->GetWidth() < cx || m_pRenderImage->GetHeight() < cy)
        m_pRenderImage->Create(cx, cy, 24);
    Render(FALSE);
    if (m_bColumnHeader)
        Refresh();
}

void ZXConListBox::Rebuild()
{
    // Unlike BindControls, which uses the inner sizes, this re-reads the slider width and header
    // height from the current rectangles.
    if (m_pSlider)
        m_nSliderWidth = m_pSlider->m_rect.right - m_pSlider->m_rect.left;
    if (m_pHeader)
        m_nHeaderHeight = m_pHeader->m_rect.bottom - m_pHeader->m_rect.top;
    Render(FALSE);
}

int ZXConListBox::OnColorThemeChanged(const int* offsets)
{
    for (int i = 0; i < 6; ++i)
        m_colours[i] = m_baseColours[i] == CLR_INVALID ? CLR_INVALID : AddColorOffset(m_baseColours[i], offsets);
    Render(FALSE);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Geometry

int ZXConListBox::GetVisibleRows() const
{
    if (m_nItemHeight <= 0)
        return 0;
    const int height = m_rect.bottom - m_rect.top;
    // For example, a height of 200 with a vertical margin of 8, a header of 20 and an item height
    // of 18 gives (200-16-20)/18 = 9 rows. A partial row is not counted.
    return std::max(0, (height - 2 * m_nVMargin - m_nHeaderHeight) / m_nItemHeight);
}

RECT ZXConListBox::GetRowRect(int item) const
{
    const int width = m_rect.right - m_rect.left;
    // Rows are placed relative to the top index, so an item above it gets a negative top.
    const int top = m_nHeaderHeight + m_nVMargin + (item - m_nTopIndex) * m_nItemHeight;
    return RECT{m_nHMargin, top, width - m_nHMargin - m_nSliderWidth, top + m_nItemHeight};
}

int ZXConListBox::ItemFromY(int y) const
{
    const int offset = y - m_nHeaderHeight - m_nVMargin;
    if (offset < 0 || m_nItemHeight <= 0)
        return -1;
    // For example, with y=50, a header of 20, a margin of 8, an item height of 18 and a top index
    // of 3, the result is 22/18 + 3 = 4. The result can exceed the item count, so callers check
    // IsValid.
    return offset / m_nItemHeight + m_nTopIndex;
}

int ZXConListBox::ColumnWidth(int column, int rowWidth) const
{
    const ZXConStatic* header = m_columns[column];
    return header ? header->m_rect.right - header->m_rect.left : rowWidth;
}

int ZXConListBox::ColumnFromX(int x) const
{
    if (m_nColumnCount <= 1)
        return 0;
    const RECT row = GetRowRect(m_nTopIndex);
    int start = 0;
    for (int i = 0; i < m_nColumnCount; ++i) {
        const int end = start + ColumnWidth(i, row.right - row.left);
        // Both bounds are inclusive, so x on a shared edge picks the left column. Past the last
        // column the result is -1.
        if (x >= start && x <= end)
            return i;
        start = end;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void ZXConListBox::Render(BOOL bPartial)
{
    if (!m_bRender || m_nItemHeight <= 0 || !m_pRenderImage || m_pRenderImage->IsEmpty())
        return;
    const int count = GetCount(), rows = GetVisibleRows();
    if (rows < count) {
        // The clamp keeps the last page full. With 30 items and 9 rows, the top index stays within
        // 0..21, and the slider gets that range with a page of 9.
        m_nTopIndex = std::clamp(m_nTopIndex, 0, count - rows);
        if (m_pSlider) {
            m_pSlider->SetRangeAndPage(0, count - rows, rows, TRUE);
            m_pSlider->SetPos(m_nTopIndex, TRUE);
        }
    } else {
        m_nTopIndex = 0;
        if (m_pSlider)
            m_pSlider->SetRange(-1, -1, TRUE);
    }
    ZDib& image = *m_pRenderImage;
    RECT all;
    image.GetBounds(&all);
    // Only a full render redraws the frame; partial renders reuse the frame already in the image.
    if (!bPartial && m_pFrameImage) {
        RECT whole;
        m_pFrameImage->GetBounds(&whole);
        DrawNinePart(*m_pFrameImage, image, whole, all, true, false);
    }
    HDC dc = image.GetDC();
    if (!dc)
        return;
    // The background covers the inner area only, so the frame drawn around it stays.
    const RECT inner = {m_nHMargin, m_nVMargin + m_nHeaderHeight, all.right - m_nHMargin, all.bottom - m_nVMargin};
    if (!m_pBkgndImage) {
        // Without a background image the inner area is filled black. BKGND_NONE and degenerate
        // stretch areas leave it as it was.
        FillSolidRect(dc, &inner, RGB(0, 0, 0));
    } else if (m_nBkgndImageType == BKGND_TILE) {
        m_pBkgndImage->Tile(image, inner);
    } else if (m_nBkgndImageType == BKGND_STRETCH && inner.right > inner.left && inner.bottom > inner.top) {
        m_pBkgndImage->StretchCopy(image, inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top, 0, 0,
                                   m_pBkgndImage->GetWidth(), m_pBkgndImage->GetHeight());
    }
    HGDIOBJ oldFont = nullptr;
    // A skin font selects and deselects itself; only the stock font needs the old font kept for
    // restoring.
    if (m_pFont)
        m_pFont->SelectFont(dc);
    else
        oldFont = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    for (int item = m_nTopIndex; item < count && item < m_nTopIndex + rows; ++item) {
        SItem* entry = m_items[item];
        const bool selected = (entry->flags & ITEM_SELECTED) != 0, current = (entry->flags & ITEM_CURRENT) != 0;
        // Selection wins for the background colour, while the current flag wins for the text
        // colour.
        const COLORREF back = selected ? m_colours[CLR_SELTEXTBK] : current ? m_colours[CLR_CURTEXTBK] : m_colours[CLR_TEXTBK];
        const COLORREF text = current ? m_colours[CLR_CURTEXT] : selected ? m_colours[CLR_SELTEXT] : m_colours[CLR_TEXT];
        const RECT row = GetRowRect(item);
        if (back != CLR_INVALID)
            FillSolidRect(dc, &row, back);
        auto frame = [&](ZDib* source) {
            if (!source)
                return;
            RECT whole;
            source->GetBounds(&whole);
            DrawNinePart(*source, image, whole, row, true, true);
        };
        bool curSelDrawn = false;
        // An unselected row gets ItemFrame. A selected current row gets CurSelItemFrame when there
        // is one, and other selected rows get SelItemFrame. CurItemFrame is then drawn over any
        // current row unless CurSelItemFrame was used.
        if (!selected)
            frame(m_itemFrames[0]);
        else if (current && m_itemFrames[3]) {
            frame(m_itemFrames[3]);
            curSelDrawn = true;
        } else
            frame(m_itemFrames[1]);
        if (current && !curSelDrawn)
            frame(m_itemFrames[2]);
        int x = row.left + m_rcInnerGaps.left;
        for (int column = 0; column < m_nColumnCount && column < entry->columns.GetSize(); ++column) {
            const int width = ColumnWidth(column, row.right - row.left);
            // Each cell leaves a 2-pixel gap before the next column.
            RECT cell = {x, row.top, x + width - 2, row.bottom};
            SColumn& data = entry->columns[column];
            if (m_pFont) {
                m_pFont->DrawText(dc, &image, data.text, &cell, kCellFormat, text);
            } else {
                ::SetTextColor(dc, text);
                ::DrawTextW(dc, data.text, -1, &cell, kCellFormat);
            }
            // Only rows drawn in this pass refresh their flag; OnMouseMove reads it to decide on a
            // tooltip.
            data.truncated = GetTextWidth(dc, data.text) > cell.right - cell.left;
            x += width;
        }
    }
    ::SetBkMode(dc, oldMode);
    if (m_pFont)
        m_pFont->DeselectFont(dc);
    else
        ::SelectObject(dc, oldFont);
    image.ReleaseDC();
}

int ZXConListBox::Paint()
{
    const int width = m_rect.right - m_rect.left, height = m_rect.bottom - m_rect.top;
    // The render image's top-left is copied to the control's position in the back buffer.
    if (!IsTooSmall() && m_pRenderImage && m_pBackBuffer && width > 0 && height > 0)
        m_pRenderImage->Copy(*m_pBackBuffer, m_rect.left, m_rect.top, 0, 0, width, height);
    return ZXConBase::Paint();
}

void ZXConListBox::OnSliderPosChange(int, int pos)
{
    // The slider position becomes the top index directly; Render clamps it.
    m_nTopIndex = pos;
    Render(TRUE);
    Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Selection

void ZXConListBox::Changed(BOOL bNotify)
{
    Render(TRUE);
    Invalidate();
    if (bNotify)
        SendNotify(ZXLBM_ITEMCHANGED, static_cast<WPARAM>(m_ID), 0);
}

bool ZXConListBox::IsSelected(int item) const { return IsValid(item) && (m_items[item]->flags & ITEM_SELECTED); }

int ZXConListBox::GetFirstSelected() const
{
    for (int i = 0; i < GetCount(); ++i)
        if (IsSelected(i))
            return i;
    return -1;
}

int ZXConListBox::GetLastSelected() const
{
    for (int i = GetCount() - 1; i >= 0; --i)
        if (IsSelected(i))
            return i;
    return -1;
}

void ZXConListBox::SetSel(int item, BOOL bSelect, BOOL bNotify)
{
    if (!IsValid(item))
        return;
    if (bSelect) {
        // Without multiselect, selecting one row clears all the others.
        if (!(m_nStyle & STYLE_MULTISELECT))
            for (int i = 0; i < GetCount(); ++i)
                m_items[i]->flags &= ~ITEM_SELECTED;
        m_items[item]->flags |= ITEM_SELECTED;
        m_nCaret = m_nAnchor = item;
    } else {
        m_items[item]->flags &= ~ITEM_SELECTED;
        if (m_nCaret == item)
            m_nCaret = m_nAnchor = -1;
    }
    Changed(bNotify);
}

void ZXConListBox::SelectRange(int from, int to, BOOL bSelect, BOOL bNotify)
{
    // Range selection works only in multiselect mode, and both ends must be valid rows.
    if (!(m_nStyle & STYLE_MULTISELECT) || from < 0 || !IsValid(from) || !IsValid(to))
        return;
    for (int i = std::min(from, to); i <= std::max(from, to); ++i) {
        if (bSelect)
            m_items[i]->flags |= ITEM_SELECTED;
        else
            m_items[i]->flags &= ~ITEM_SELECTED;
    }
    // Selecting moves the caret to the end of the range and leaves the anchor alone. Deselecting
    // clears the caret and anchor only when the caret lies inside the range.
    if (bSelect)
        m_nCaret = to;
    else if (m_nCaret >= std::min(from, to) && m_nCaret <= std::max(from, to))
        m_nCaret = m_nAnchor = -1;
    Changed(bNotify);
}

void ZXConListBox::DeselectAll(BOOL bRedraw)
{
    for (int i = 0; i < GetCount(); ++i)
        m_items[i]->flags &= ~ITEM_SELECTED;
    // Callers pass FALSE when a following call renders and notifies anyway.
    if (bRedraw) {
        Render(TRUE);
        Invalidate();
    }
}

void ZXConListBox::SelectAll()
{
    if ((m_nStyle & STYLE_MULTISELECT) && GetCount() > 0)
        SelectRange(0, GetCount() - 1, TRUE, TRUE);
}

void ZXConListBox::EnsureVisible(int item, BOOL bRedraw)
{
    if (!IsValid(item))
        return;
    // At least one row is assumed, so a list too short for any row still scrolls. For example,
    // with 9 rows, a top index of 0 and item 12, the top index becomes 4.
    const int rows = std::max(1, GetVisibleRows());
    if (item < m_nTopIndex)
        m_nTopIndex = item;
    else if (item >= m_nTopIndex + rows)
        m_nTopIndex = item - rows + 1;
    if (bRedraw) {
        Render(TRUE);
        Invalidate();
    }
}

void ZXConListBox::RemoveAll()
{
    for (INT_PTR i = 0; i < m_items.GetSize(); ++i)
        delete m_items[i];
    m_items.RemoveAll();
    m_nCurrentItem = -1;
    m_nTopIndex = 0;
    m_nCaret = m_nAnchor = m_nPressedItem = -1;
    Render(TRUE);
    Invalidate();
}

bool ZXConListBox::ClickSelect(int item, BOOL bByMouse)
{
    // The single-select path clears the previous selection before checking the item, so an invalid
    // item returns false with nothing selected.
    if (!(m_nStyle & STYLE_MULTISELECT)) {
        const int first = GetFirstSelected();
        if (first >= 0)
            m_items[first]->flags &= ~ITEM_SELECTED;
        if (!IsValid(item))
            return false;
        m_items[item]->flags |= ITEM_SELECTED;
        m_nCaret = m_nAnchor = item;
        Changed(TRUE);
        return true;
    }
    if (!IsValid(item))
        return false;
    // Shift-click replaces the selection with the range from the anchor, or from the caret when
    // there is no anchor, and keeps that anchor for the next extension.
    if (KeyDown(VK_SHIFT) && m_nCaret >= 0) {
        DeselectAll(FALSE);
        const int anchor = m_nAnchor >= 0 ? m_nAnchor : m_nCaret;
        SelectRange(anchor, item, TRUE, TRUE);
        m_nAnchor = anchor;
    } else if (KeyDown(VK_CONTROL) || (m_nStyle & STYLE_EZMULTISELECT)) {
        SetSel(item, !IsSelected(item), TRUE);
    } else if (bByMouse && IsSelected(item) && (m_nStyle & STYLE_DRAG)) {
        // Kept: a drag starting here takes the whole selection.
    } else {
        DeselectAll(FALSE);
        SetSel(item, TRUE, TRUE);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Mouse and keys

bool ZXConListBox::OnBeginDrag(int, int, int, int, POINT)
{
    m_bDragStarted = 1;
    return true;
}

bool ZXConListBox::OnItemDblClick(int, int) { return false; }

bool ZXConListBox::OnItemActivate(int) { return false; }

BOOL ZXConListBox::OnButtonDown(int kind, int x, int y, int* pCapture)
{
    m_nPressedItem = -1;
    m_bDragStarted = 0;
    m_bDragged = 0;
    m_ptPress = POINT{x, y};
    m_nPressKind = kind;
    // Kind 4 goes straight to the double-click handler; only kinds 1 and 2 change the selection.
    if (kind == 4)
        return OnItemDblClick(x, y);
    if (kind != 1 && kind != 2)
        return FALSE;
    const int item = ItemFromY(y);
    // A press below the last row clears the whole selection.
    if (!IsValid(item)) {
        DeselectAll(TRUE);
        return TRUE;
    }
    // Kind 2 on a selected row keeps the selection as it is.
    if (kind == 2 && IsSelected(item))
        return TRUE;
    if (m_nStyle & STYLE_DRAG)
        *pCapture = 1;
    m_nPressedItem = item;
    // In ezmultiselect mode the toggle waits for the button up on the same row.
    if (!(m_nStyle & STYLE_EZMULTISELECT))
        ClickSelect(item, TRUE);
    return TRUE;
}

BOOL ZXConListBox::OnMouseMove(int x, int y, BOOL bCaptured, int*)
{
    BOOL taken = FALSE;
    const bool held = bCaptured || KeyDown(VK_LBUTTON) || KeyDown(VK_RBUTTON);
    const int item = ItemFromY(y);
    // A drag starts once, when the pointer leaves the pressed row while a button is held and that
    // row is selected.
    if (held && m_nPressedItem >= 0 && !m_bDragStarted && !m_bDragged && item != m_nPressedItem &&
        IsSelected(m_nPressedItem)) {
        POINT pointer;
        ZXWindowBase::GetSkinCursorPos(&pointer);
        OnBeginDrag(m_nPressKind, m_nPressedItem, m_ptPress.x, m_ptPress.y, pointer);
        m_bDragged = 1;
        taken = TRUE;
    }
    CString tip;
    // The margin is removed so that x is measured from the left edge of the rows.
    const int column = ColumnFromX(x - m_nHMargin);
    if (IsValid(item) && item < m_nTopIndex + GetVisibleRows() && column >= 0 &&
        column < m_items[item]->columns.GetSize() && m_items[item]->columns[column].truncated) {
        tip = m_items[item]->columns[column].text;
        // Doubling & makes the tooltip show a literal ampersand instead of an underline prefix.
        tip.Replace(L"&", L"&&");
    }
    // An empty string clears the tooltip when the cell is not truncated.
    m_strTooltip = tip;
    return taken;
}

BOOL ZXConListBox::OnMouseLeave()
{
    m_strTooltip.Empty();
    return FALSE;
}

BOOL ZXConListBox::OnButtonUp(int, int, int y, BOOL)
{
    // A release after a drag started only ends the press.
    if (m_bDragStarted) {
        m_bDragStarted = 0;
        m_nPressedItem = -1;
        return TRUE;
    }
    const int item = ItemFromY(y);
    if (m_nPressedItem >= 0 && item == m_nPressedItem) {
        // After a modifier click or a drag, the release changes nothing, except in ezmultiselect
        // mode, where the deferred toggle happens here.
        if (KeyDown(VK_SHIFT) || KeyDown(VK_CONTROL) || m_bDragged || (m_nStyle & STYLE_EZMULTISELECT)) {
            m_bDragged = 0;
            if (m_nStyle & STYLE_EZMULTISELECT)
                ClickSelect(item, FALSE);
        } else if (!(GetFirstSelected() == item && GetLastSelected() == item)) {
            DeselectAll(FALSE);
            SetSel(item, TRUE, TRUE);
        }
    }
    m_nPressedItem = -1;
    return TRUE;
}

BOOL ZXConListBox::OnKeyDown(UINT vk, UINT, UINT)
{
    const int count = GetCount();
    // Keys are ignored when the list is empty, hidden or too small.
    if (!count || !m_bShow || IsTooSmall())
        return FALSE;
    if (vk == VK_RETURN)
        return OnItemActivate(m_nCaret);
    if (vk == 'A' && KeyDown(VK_CONTROL)) {
        SelectAll();
        return TRUE;
    }
    // With no caret, the moves start from the top index. For example, VK_DOWN with caret -1 and
    // top index 5 lands on 5, and PageDown from caret 10 with 9 rows lands on 19 before clamping.
    const int from = m_nCaret >= 0 ? m_nCaret : m_nTopIndex, rows = GetVisibleRows();
    int target;
    switch (vk) {
    case VK_HOME:
        target = 0;
        break;
    case VK_END:
        target = count - 1;
        break;
    case VK_PRIOR:
        target = from - rows;
        break;
    case VK_NEXT:
        target = from + rows;
        break;
    case VK_UP:
        target = m_nCaret >= 0 ? m_nCaret - 1 : m_nTopIndex;
        break;
    case VK_DOWN:
        target = m_nCaret >= 0 ? m_nCaret + 1 : m_nTopIndex;
        break;
    default:
        return FALSE;
    }
    target = std::clamp(target, 0, count - 1);
    // Every move replaces the selection, and keyboard moves send no ZXLBM_ITEMCHANGED.
    DeselectAll(FALSE);
    if (KeyDown(VK_SHIFT) && (m_nStyle & STYLE_MULTISELECT)) {
        // Shift extends from the anchor, or starts a new range at the target when there is none.
        const int anchor = m_nAnchor >= 0 ? m_nAnchor : target;
        SelectRange(anchor, target, TRUE, FALSE);
        m_nAnchor = anchor;
        m_nCaret = target;
    } else {
        SetSel(target, TRUE, FALSE);
    }
    EnsureVisible(target, TRUE);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The host's items

int ZXConListBox::InsertItem(int index, const wchar_t* const* texts, int count, int value)
{
    auto* item = new SItem;
    item->value = value;
    item->flags = 0;
    for (int i = 0; i < count; ++i) {
        // A null text becomes empty, and every cell starts out as not truncated.
        SColumn column = {texts[i] ? texts[i] : L"", 0};
        item->columns.Add(column);
    }
    // The index is clamped, so -1 inserts at the front and anything past the end appends.
    index = std::clamp(index, 0, GetCount());
    m_items.InsertAt(index, item);
    // Indices at or after the new row move down with their items.
    for (int* mark : {&m_nCaret, &m_nAnchor, &m_nCurrentItem})
        if (*mark >= index)
            ++*mark;
    Render(TRUE);
    Invalidate();
    return index;
}

int ZXConListBox::AddItem(const wchar_t* const* texts, int count, int value)
{
    return InsertItem(GetCount(), texts, count, value);
}

void ZXConListBox::DeleteItem(int item)
{
    if (!IsValid(item))
        return;
    delete m_items[item];
    m_items.RemoveAt(item);
    // Marks on the deleted row become -1, and marks after it move up by one.
    for (int* mark : {&m_nCaret, &m_nAnchor, &m_nCurrentItem, &m_nPressedItem}) {
        if (*mark == item)
            *mark = -1;
        else if (*mark > item)
            --*mark;
    }
    Render(TRUE);
    Invalidate();
}

void ZXConListBox::SetItemText(int item, int column, const wchar_t* text)
{
    if (!IsValid(item) || column < 0 || column >= kMaxColumns)
        return;
    auto& columns = m_items[item]->columns;
    // Missing columns are padded with empty cells up to the requested one.
    while (columns.GetSize() <= column) {
        SColumn empty = {L"", 0};
        columns.Add(empty);
    }
    columns[column].text = text ? text : L"";
    Render(TRUE);
    Invalidate();
}

CString ZXConListBox::GetItemText(int item, int column) const
{
    if (!IsValid(item) || column < 0 || column >= m_items[item]->columns.GetSize())
        return CString();
    return m_items[item]->columns[column].text;
}

void ZXConListBox::SetItemValue(int item, int value)
{
    if (!IsValid(item))
        return;
    m_items[item]->value = value;
    Render(TRUE);
    Invalidate();
}

// An invalid row returns 0, the same as a stored 0.
int ZXConListBox::GetItemValue(int item) const { return IsValid(item) ? m_items[item]->value : 0; }

void ZXConListBox::SetCurrentItem(int item)
{
    // Only one row carries the current flag, and an invalid item clears it.
    if (IsValid(m_nCurrentItem))
        m_items[m_nCurrentItem]->flags &= ~ITEM_CURRENT;
    m_nCurrentItem = IsValid(item) ? item : -1;
    if (m_nCurrentItem >= 0)
        m_items[m_nCurrentItem]->flags |= ITEM_CURRENT;
    Render(TRUE);
    Invalidate();
}
