#pragma once
// An HTML document as a browser reads it, by Debian's HTML5 parser (gumbo): tags whose ">" sits inside a quoted
// attribute, every named character reference of HTML, comments, CDATA sections, script and style text, implied
// and misnested elements all come out as the tree a browser builds.
//
// Walk the tree without recursion with `forEach` (a page of a hundred thousand nested elements is a tree that
// deep), and read a node through gumbo's own types. The parser's memory is the document's: it is given back in
// one sweep when the document goes, never by walking the tree.
//
//   HtmlDocument doc(QByteArrayView(utf8));
//   doc.forEach([&](const GumboNode* node, HtmlDocument::Step step) { ...; return HtmlDocument::Walk::Into; });
#include <QByteArrayView>
#include <QString>

#include <gumbo.h>

#include <functional>
#include <memory>

class HtmlDocument {
public:
    // UTF-8 text. A NUL byte is read as the replacement character, as a browser does.
    explicit HtmlDocument(QByteArrayView utf8);
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    // The <html> element (always there: the parser implies it).
    const GumboNode* root() const;

    enum class Step { Enter, Leave };   // Leave comes only for elements that were entered with Walk::Into
    enum class Walk { Into, Over };     // Over: not into this element's children (and no Leave for it)
    // Every node below `from` (the root when none), in document order; `from` itself is not visited.
    void forEach(const std::function<Walk(const GumboNode* node, Step step)>& visit, const GumboNode* from = nullptr) const;

    // An element's tag name in lower case (known HTML tags and unknown ones alike); empty for other nodes.
    static QString tagName(const GumboNode* node);
    // An element's attribute, its character references decoded; a null string when it has none of that name.
    static QString attribute(const GumboNode* node, const char* name);
    // A text, whitespace or CDATA node's text; empty for other nodes.
    static QString text(const GumboNode* node);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
