/*
 * Parses UTF-8 HTML with gumbo into a tree whose memory comes from a block list, and offers a walk
 * over that tree and readers for single nodes. The constructor passes the list to gumbo as the
 * userdata of its allocator, so nodes live exactly as long as the HtmlDocument that made them. The
 * readers return QStrings of their own, which may outlive it.
 */
#include "offline/HtmlDocument.h"

#include <cstdlib>
#include <vector>

// Every block the parser takes is linked into one list, so that the whole document is given back in one sweep:
// gumbo's own clean-up walks the tree recursively, which a deep enough page turns into a stack overflow.
struct alignas(16) HtmlDocumentBlock {
    HtmlDocumentBlock* prev;
    HtmlDocumentBlock* next;
};

struct HtmlDocumentBlocks {
    // A sentinel linked to itself while the list is empty, so linking and unlinking need no null
    // checks. Blocks store its address, so this struct must stay where it is once something is
    // allocated.
    HtmlDocumentBlock head{&head, &head};

    static void* allocate(void* userdata, size_t size)
    {
        auto* self = static_cast<HtmlDocumentBlocks*>(userdata);
        auto* block = static_cast<HtmlDocumentBlock*>(std::malloc(sizeof(HtmlDocumentBlock) + size));
        if (!block)
            std::abort(); // out of memory: the parser cannot be told, and gumbo does not check
        block->prev = &self->head;
        block->next = self->head.next;
        self->head.next->prev = block;
        self->head.next = block;
        // The parser gets the memory just past the header. The header's size is a multiple of 16,
        // so the pointer keeps malloc's alignment up to that.
        return block + 1;
    }
    static void deallocate(void*, void* pointer)
    {
        if (!pointer)
            return;
        HtmlDocumentBlock* block = static_cast<HtmlDocumentBlock*>(pointer) - 1;
        block->prev->next = block->next;
        block->next->prev = block->prev;
        std::free(block);
    }
    ~HtmlDocumentBlocks()
    {
        HtmlDocumentBlock* block = head.next;
        while (block != &head) {
            HtmlDocumentBlock* next = block->next;
            std::free(block);
            block = next;
        }
    }
};

struct HtmlDocument::Impl {
    HtmlDocumentBlocks blocks;
    GumboOutput* output = nullptr;
};

HtmlDocument::HtmlDocument(QByteArrayView utf8) : d(std::make_unique<Impl>())
{
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &HtmlDocumentBlocks::allocate;
    options.deallocator = &HtmlDocumentBlocks::deallocate;
    options.userdata = &d->blocks;
    options.max_errors = 0; // the parse errors are not read: a page is taken as a browser takes it
    d->output = gumbo_parse_with_options(&options, utf8.data() ? utf8.data() : "", size_t(utf8.size()));
}

// The blocks' sweep gives back the tree and the output (see HtmlDocumentBlocks).
HtmlDocument::~HtmlDocument() = default;

const GumboNode* HtmlDocument::root() const
{
    return d->output->root;
}

// Depth is held in a stack of frames, each an entered node with the index of its next child. For a
// p that holds a b with text x, then text y, a walk from p calls Enter b, Enter x, Leave b, Enter
// y.
void HtmlDocument::forEach(const std::function<Walk(const GumboNode*, Step)>& visit, const GumboNode* from) const
{
    if (!from)
        from = root();
    if (from->type != GUMBO_NODE_ELEMENT && from->type != GUMBO_NODE_TEMPLATE && from->type != GUMBO_NODE_DOCUMENT)
        return;
    struct Frame {
        const GumboNode* node;
        unsigned next;
    };
    std::vector<Frame> stack{{from, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        const GumboVector& children =
            top.node->type == GUMBO_NODE_DOCUMENT ? top.node->v.document.children : top.node->v.element.children;
        if (top.next >= children.length) {
            const GumboNode* done = top.node;
            stack.pop_back();
            // The bottom frame is `from` itself, which was not entered, so it gets no Leave.
            if (!stack.empty())
                visit(done, Step::Leave);
            continue;
        }
        // The index moves on before the push below, which may reallocate the stack and leave `top`
        // dangling.
        const auto* child = static_cast<const GumboNode*>(children.data[top.next++]);
        const bool element = child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE;
        if (visit(child, Step::Enter) == Walk::Into && element)
            stack.push_back({child, 0});
    }
}

QString HtmlDocument::tagName(const GumboNode* node)
{
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
        return {};
    const GumboElement& element = node->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
    // This points into the buffer given to the constructor, not into the blocks, so that buffer
    // must still be alive here.
    GumboStringPiece original = element.original_tag;
    gumbo_tag_from_original_text(&original); // "<my-tag a=1>" to "my-tag"
    return QString::fromUtf8(original.data, qsizetype(original.length)).toLower();
}

QString HtmlDocument::attribute(const GumboNode* node, const char* name)
{
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
        return {};
    const GumboAttribute* attribute = gumbo_get_attribute(&node->v.element.attributes, name);
    if (!attribute)
        return {};
    const QString value = QString::fromUtf8(attribute->value);
    // Null means a missing attribute, so one that is present but empty must come out empty and not
    // null.
    return value.isNull() ? QString(QLatin1String("")) : value;
}

QString HtmlDocument::text(const GumboNode* node)
{
    switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        return QString::fromUtf8(node->v.text.text);
    default:
        return {};
    }
}
