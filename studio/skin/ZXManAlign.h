// The layout tree of a skin window: one node per control, each docking into the space its
// parent leaves (edges, fill, centre, corners, fixed rectangle), with sizes in pixels or percent
// and gaps around it. Nodes never own their controls.
#pragma once

#include "ZXConBase.h"

class ZXManAlign {
public:
    ZXManAlign();
    virtual ~ZXManAlign();
    ZXManAlign(const ZXManAlign&) = delete;
    ZXManAlign& operator=(const ZXManAlign&) = delete;

    void SetRoot(ZXConBase* windowRecord);
    ZXManAlign* AddChild(ZXConBase* control, const SLayoutParam& layout, int repaint);
    // Only SIZE_RESTORED and SIZE_MAXIMIZED lay out.
    void LayoutTree(WPARAM sizeKind, int width, int height);
    // Places the node in the slot its parent gives (parent's inner coordinates), then its children.
    void LayoutNode(int left, int top, int right, int bottom);
    // Depth first below this node, in child order.
    ZXManAlign* FindNode(ZXConBase* control);
    // Window coordinates of the node's inner top-left corner.
    POINT GetOrigin() const;

    ZXConBase* m_pControl;
    BYTE m_bRoot;
    SLayoutParam m_layout;
    CList<ZXManAlign*>* m_pChildren;
    ZXManAlign* m_pParent;
    RECT m_rect;
    int m_bRepaint;

private:
    void LayoutChildren(int width, int height);
    int RootRepaint() const;
};
