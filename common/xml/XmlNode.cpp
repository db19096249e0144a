/*
 * Implements TXmlNode for both character types: accessors whose answer depends on the node kind,
 * attribute lookups and decimal conversions over the attribute map, and walks and searches over
 * the child list. The destructor frees a whole subtree with an explicit stack instead of
 * recursion. The two explicit instantiations at the end supply the code that the extern template
 * declarations in XmlNode.h refer to.
 */
#include "XmlNode.h"

#include <stdlib.h>
#include <vector>

namespace {

// Overloads let template code pick the narrow or wide C conversion by TChar; all of them parse
// base 10.
long ToLong(const char* psz, char** end) { return strtol(psz, end, 10); }
long ToLong(const wchar_t* psz, wchar_t** end) { return wcstol(psz, end, 10); }
unsigned long ToULong(const char* psz, char** end) { return strtoul(psz, end, 10); }
unsigned long ToULong(const wchar_t* psz, wchar_t** end) { return wcstoul(psz, end, 10); }

}  // namespace

template <class TChar>
TXmlNode<TChar>::TXmlNode(XmlNodeKind kind)
    : m_kind(kind), m_nLine(0), m_nColumn(0)
{
}

template <class TChar>
TXmlNode<TChar>::~TXmlNode()
{
    // Each popped node's children are detached before it is deleted, so its own destructor finds
    // an empty list and never recurses. A chain of 1000 nested elements keeps at most one pointer
    // pending at a time.
    std::vector<TXmlNode*> pending;
    while (!m_children.IsEmpty())
        pending.push_back(m_children.RemoveHead());
    while (!pending.empty()) {
        TXmlNode* node = pending.back();
        pending.pop_back();
        while (!node->m_children.IsEmpty())
            pending.push_back(node->m_children.RemoveHead());
        delete node;
    }
}

template <class TChar>
typename TXmlNode<TChar>::String TXmlNode<TChar>::GetName() const
{
    // Text nodes keep their text in m_strName, so the kind decides whether that field counts as
    // the name or the text.
    return m_kind == XmlNodeText ? String() : m_strName;
}

template <class TChar>
typename TXmlNode<TChar>::String TXmlNode<TChar>::GetText() const
{
    return m_kind == XmlNodeText ? m_strName : String();
}

template <class TChar>
BOOL TXmlNode<TChar>::GetAttribute(PCTEXT pszName, String& strValue) const
{
    if (m_kind != XmlNodeElement || !pszName)
        return FALSE;
    return m_attributes.Lookup(pszName, strValue);
}

template <class TChar>
typename TXmlNode<TChar>::String TXmlNode<TChar>::GetAttributeString(PCTEXT pszName,
                                                                    PCTEXT pszDefault) const
{
    // A non-element gets an empty string, not pszDefault; an element with a null name falls
    // through to pszDefault.
    if (m_kind != XmlNodeElement)
        return String();
    String value;
    if (GetAttribute(pszName, value))
        return value;
    return String(pszDefault);
}

template <class TChar>
BOOL TXmlNode<TChar>::GetAttributeInt(PCTEXT pszName, int& nValue) const
{
    String value;
    if (!GetAttribute(pszName, value))
        return FALSE;
    // With no end pointer, "12px" gives 12 and "px" gives 0, and both still return TRUE.
    nValue = static_cast<int>(ToLong(value.GetString(), nullptr));  // no digits: 0
    return TRUE;
}

template <class TChar>
BOOL TXmlNode<TChar>::GetAttributeUInt(PCTEXT pszName, UINT& nValue) const
{
    String value;
    if (!GetAttribute(pszName, value))
        return FALSE;
    TChar* end = nullptr;
    const unsigned long number = ToULong(value.GetString(), &end);
    // The end pointer stays at the start only when no digits were read, which is the one case that
    // leaves nValue unchanged.
    if (end != value.GetString())
        nValue = static_cast<UINT>(number);
    return TRUE;
}

template <class TChar>
BOOL TXmlNode<TChar>::HasAttribute(PCTEXT pszName) const
{
    return pszName && m_attributes.PLookup(pszName) != nullptr;
}

template <class TChar>
void TXmlNode<TChar>::SetAttribute(PCTEXT pszName, PCTEXT pszValue)
{
    // operator[] inserts a new name or overwrites an existing one.
    m_attributes[pszName] = pszValue;
}

template <class TChar>
POSITION TXmlNode<TChar>::GetFirstChildPosition() const
{
    return m_kind == XmlNodeElement ? m_children.GetHeadPosition() : NULL;
}

template <class TChar>
TXmlNode<TChar>* TXmlNode<TChar>::GetNextChild(POSITION& pos) const
{
    if (!pos)
        return nullptr;
    return m_children.GetNext(pos);
}

template <class TChar>
TXmlNode<TChar>* TXmlNode<TChar>::FindChild(XmlNodeKind kind, PCTEXT pszName, BOOL bIgnoreCase) const
{
    if (m_kind != XmlNodeElement || !pszName)
        return nullptr;
    for (POSITION pos = m_children.GetHeadPosition(); pos;) {
        TXmlNode* child = m_children.GetNext(pos);
        if (child->m_kind != kind)
            continue;
        // The match is the first child of the requested kind in document order.
        const int order = bIgnoreCase ? child->m_strName.CompareNoCase(pszName)
                                      : child->m_strName.Compare(pszName);
        if (order == 0)
            return child;
    }
    return nullptr;
}

template <class TChar>
TXmlNode<TChar>* TXmlNode<TChar>::FindChildElement(PCTEXT pszName, BOOL bIgnoreCase) const
{
    return FindChild(XmlNodeElement, pszName, bIgnoreCase);
}

template <class TChar>
TXmlNode<TChar>* TXmlNode<TChar>::FindChildInstruction(PCTEXT pszName, BOOL bIgnoreCase) const
{
    return FindChild(XmlNodeInstruction, pszName, bIgnoreCase);
}

template <class TChar>
void TXmlNode<TChar>::AddChild(TXmlNode* pNode)
{
    if (pNode)
        m_children.AddTail(pNode);
}

template class TXmlNode<wchar_t>;
template class TXmlNode<char>;
