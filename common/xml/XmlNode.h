// One node of a parsed XML document: an element, a text run or a processing instruction.
// Written once over the character type: CXmlNode holds UTF-16 text (the studio and the viewer),
// CXmlNodeA holds ANSI text (the launcher's narrow build).
#pragma once

#include "framework.h"

enum XmlNodeKind {
    XmlNodeElement = 0,
    XmlNodeText = 1,
    XmlNodeInstruction = 2,
};

template <class TChar>
class TXmlNode {
public:
    typedef CStringT<TChar> String;
    typedef const TChar* PCTEXT;

    explicit TXmlNode(XmlNodeKind kind = XmlNodeElement);
    // Deletes the children too, without recursion: a hostile document may nest deeply.
    ~TXmlNode();
    TXmlNode(const TXmlNode&) = delete;
    TXmlNode& operator=(const TXmlNode&) = delete;

    XmlNodeKind GetKind() const { return m_kind; }
    // Name of an element or instruction; empty for a text node (its text is in m_strName).
    String GetName() const;
    // Text of a text node, empty for the other kinds.
    String GetText() const;
    // Raw body of a "Script" instruction, empty otherwise.
    const String& GetBody() const { return m_strBody; }
    int GetLine() const { return m_nLine; }
    int GetColumn() const { return m_nColumn; }

    // Attributes (elements only; names are compared exactly, with case). The prolog is stored
    // with the element kind, so its attributes are read here too.
    BOOL GetAttribute(PCTEXT pszName, String& strValue) const;
    String GetAttributeString(PCTEXT pszName, PCTEXT pszDefault) const;
    // Decimal, leading white space and sign allowed, stops at the first non-digit (0 when none).
    // TRUE when the attribute exists; nValue is left unchanged otherwise.
    BOOL GetAttributeInt(PCTEXT pszName, int& nValue) const;
    // Unsigned decimal scan; nValue is also left unchanged when the value holds no number.
    BOOL GetAttributeUInt(PCTEXT pszName, UINT& nValue) const;
    INT_PTR GetAttributeCount() const { return m_attributes.GetCount(); }
    BOOL HasAttribute(PCTEXT pszName) const;
    void SetAttribute(PCTEXT pszName, PCTEXT pszValue);

    // Children in document order (non-elements have none); a NULL position ends.
    POSITION GetFirstChildPosition() const;
    TXmlNode* GetNextChild(POSITION& pos) const;
    INT_PTR GetChildCount() const { return m_children.GetCount(); }
    TXmlNode* FindChildElement(PCTEXT pszName, BOOL bIgnoreCase = FALSE) const;
    TXmlNode* FindChildInstruction(PCTEXT pszName, BOOL bIgnoreCase = FALSE) const;
    // Appends a child; this node takes ownership.
    void AddChild(TXmlNode* pNode);

    XmlNodeKind m_kind;
    // The element's or instruction's name; for a text node, the node's text.
    String m_strName;
    String m_strBody;
    // Where the parser stood when it made the node, both counted from 0.
    int m_nLine;
    int m_nColumn;

private:
    TXmlNode* FindChild(XmlNodeKind kind, PCTEXT pszName, BOOL bIgnoreCase) const;

    CMap<String, PCTEXT, String, PCTEXT> m_attributes;
    CList<TXmlNode*, TXmlNode*> m_children;
};

extern template class TXmlNode<wchar_t>;
extern template class TXmlNode<char>;

typedef TXmlNode<wchar_t> CXmlNode;
typedef TXmlNode<char> CXmlNodeA;
