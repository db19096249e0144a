#include "ZXManAlign.h"

#include <algorithm>

ZXManAlign::ZXManAlign()
    : m_pControl(nullptr), m_bRoot(0), m_layout(), m_pChildren(nullptr), m_pParent(nullptr), m_rect(), m_bRepaint(1)
{
}

ZXManAlign::~ZXManAlign()
{
    if (m_pChildren) {
        for (POSITION pos = m_pChildren->GetHeadPosition(); pos;)
            delete m_pChildren->GetNext(pos);
        delete m_pChildren;
    }
}

void ZXManAlign::SetRoot(ZXConBase* windowRecord)
{
    m_pControl = windowRecord;
    m_bRoot = 1;
    m_pParent = nullptr;
}

ZXManAlign* ZXManAlign::AddChild(ZXConBase* control, const SLayoutParam& layout, int repaint)
{
    if (!m_pChildren)
        m_pChildren = new CList<ZXManAlign*>;
    ZXManAlign* node = new ZXManAlign;
    node->m_pControl = control;
    node->m_layout = layout;
    node->m_bRepaint = repaint;
    node->m_pParent = this;
    m_pChildren->AddTail(node);
    return node;
}

void ZXManAlign::LayoutTree(WPARAM sizeKind, int width, int height)
{
    if (sizeKind != SIZE_RESTORED && sizeKind != SIZE_MAXIMIZED)
        return;
    ::SetRect(&m_rect, 0, 0, width, height);
    LayoutChildren(width, height);
}

POINT ZXManAlign::GetOrigin() const
{
    if (m_bRoot || !m_pParent)
        return POINT{0, 0};
    const POINT parent = m_pParent->GetOrigin();
    return POINT{m_rect.left + parent.x, m_rect.top + parent.y};
}

int ZXManAlign::RootRepaint() const
{
    const ZXManAlign* node = this;
    while (node->m_pParent)
        node = node->m_pParent;
    return node->m_bRepaint;
}

void ZXManAlign::LayoutNode(int left, int top, int right, int bottom)
{
    ::SetRect(&m_rect, left + m_layout.nGapLeft, top + m_layout.nGapTop, right - m_layout.nGapRight,
              bottom - m_layout.nGapBottom);
    const int width = std::max(0L, m_rect.right - m_rect.left);
    const int height = std::max(0L, m_rect.bottom - m_rect.top);
    if (m_pControl) {
        const POINT origin = m_pParent ? m_pParent->GetOrigin() : POINT{0, 0};
        m_pControl->SetRect(m_rect.left + origin.x, m_rect.top + origin.y, width, height, RootRepaint());
    }
    LayoutChildren(width, height);
}

namespace {

// A size along one axis of the remaining extent. Percentages in 64 bits and, like pixels, never
// beyond the extent: a slot must stay inside its parent.
int DockedSize(int size, int percent, int extent)
{
    extent = std::max(0, extent);
    long long s = percent ? static_cast<long long>(extent) * size / 100 : size;
    return static_cast<int>(std::clamp<long long>(s, 0, extent));
}

}  // namespace

void ZXManAlign::LayoutChildren(int width, int height)
{
    if (!m_pChildren)
        return;
    RECT remain = {0, 0, width, height};
    for (POSITION pos = m_pChildren->GetHeadPosition(); pos;) {
        ZXManAlign* child = m_pChildren->GetNext(pos);
        const SLayoutParam& p = child->m_layout;
        const bool visible = child->m_pControl == nullptr || child->m_pControl->m_bShow;
        const int remainW = remain.right - remain.left, remainH = remain.bottom - remain.top;
        const int sx = visible ? DockedSize(p.nWidth, p.bPercent, remainW) : 0;
        const int sy = visible ? DockedSize(p.nHeight, p.bPercent, remainH) : 0;
        const RECT hidden = {remain.left, remain.top, remain.left, remain.top};
        RECT slot;
        switch (p.nAlign) {
        case ZXALIGN_LEFT:
            slot = {remain.left, remain.top, remain.left + sx, remain.bottom};
            remain.left += sx;
            break;
        case ZXALIGN_TOP:
            slot = {remain.left, remain.top, remain.right, remain.top + sy};
            remain.top += sy;
            break;
        case ZXALIGN_BOTTOM:
            slot = {remain.left, remain.bottom - sy, remain.right, remain.bottom};
            remain.bottom -= sy;
            break;
        case ZXALIGN_RIGHT:
            slot = {remain.right - sx, remain.top, remain.right, remain.bottom};
            remain.right -= sx;
            break;
        case ZXALIGN_CLIENT:
            slot = visible ? remain : hidden;
            break;
        case ZXALIGN_CENTER: {
            if (!visible) {
                slot = hidden;
                break;
            }
            // Centred in the remaining extent but counted from the parent's origin, not from the
            // remaining area's edge: skins are drawn against this placement.
            const int l = (remainW - p.nWidth) / 2, t = (remainH - p.nHeight) / 2;
            const RECT box = {l, t, l + p.nWidth, t + p.nHeight};
            if (!IntersectRect(&slot, &box, &remain))
                slot = hidden;
            break;
        }
        case ZXALIGN_LEFTTOP:
        case ZXALIGN_RIGHTTOP:
        case ZXALIGN_RIGHTBOTTOM:
        case ZXALIGN_LEFTBOTTOM: {
            const int w = visible ? std::clamp(p.nWidth, 0, std::max(0, remainW)) : 0;
            const int h = visible ? std::clamp(p.nHeight, 0, std::max(0, remainH)) : 0;
            const int l = (p.nAlign == ZXALIGN_LEFTTOP || p.nAlign == ZXALIGN_LEFTBOTTOM) ? remain.left
                                                                                        : remain.right - w;
            const int t = (p.nAlign == ZXALIGN_LEFTTOP || p.nAlign == ZXALIGN_RIGHTTOP) ? remain.top
                                                                                       : remain.bottom - h;
            slot = {l, t, l + w, t + h};
            break;
        }
        case ZXALIGN_NONE: {
            if (!visible) {
                slot = hidden;
                break;
            }
            RECT box = {p.nLeft, p.nTop, p.nRight, p.nBottom};
            OffsetRect(&box, remain.left, remain.top);
            if (!IntersectRect(&slot, &box, &remain))
                slot = hidden;
            break;
        }
        default:
            continue;  // popup, nomove: placed by their controls, not by the tree
        }
        child->LayoutNode(slot.left, slot.top, slot.right, slot.bottom);
    }
}

ZXManAlign* ZXManAlign::FindNode(ZXConBase* control)
{
    if (!m_pChildren)
        return nullptr;
    for (POSITION pos = m_pChildren->GetHeadPosition(); pos;) {
        ZXManAlign* child = m_pChildren->GetNext(pos);
        if (child->m_pControl == control)
            return child;
        if (ZXManAlign* found = child->FindNode(control))
            return found;
    }
    return nullptr;
}
