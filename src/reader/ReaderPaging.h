#pragma once
// Paging in the reader: the article laid out as pages turned by horizontal swipes (the swipe recogniser on the
// page, the article told of each swipe unless the touched element scrolls sideways itself), the page slide
// between two loads when a link is followed or the reader steps back, and the snapshot that covers the page
// while the article template lays itself out again (freeze and unfreeze).
//
// Main thread; one to a reader, which it never outlives.
#include <functional>
#include <memory>

class MGNHorizontalGestureRecognizer;
class Reader;
namespace ui {
class GestureRecognizer;
class ImageView;
class View;
}

class ReaderPaging {
public:
    explicit ReaderPaging(Reader& reader);
    ~ReaderPaging();

    // Makes the swipe recogniser on the page (once, with the controls).
    void makeSwipeRecognizer();
    // The recogniser follows the user default "pageFlipping".
    void updateSwipeRecognizer();
    bool isPaging() const;
    // The article says it is in pages or not ("ISMGN:PAGINATION"): swipes turn pages, the fast-scroll bar goes,
    // and a toast says so.
    void setIsPaging(bool paging);
    std::shared_ptr<MGNHorizontalGestureRecognizer> horizontalGesture() const;

    // Slides the page: a snapshot of the old page leaves while the new one (started by `load`) comes in.
    void animateNext(const std::function<void()>& load, bool forward);
    void freeze();
    void unfreeze();
    // A load begins: the page turn's snapshot belongs to the page being left.
    void dropFreeze();
    std::shared_ptr<ui::ImageView> frozenView() const;

private:
    void horizontalGestureIsHorizontal(bool horizontal);
    void horizontalGestureStateChanged(ui::GestureRecognizer& recognizer);
    void swiped(const char* entryPoint);
    void renderAnimationDidStop(const std::shared_ptr<ui::View>& snapshot);

    Reader& m_reader;
    struct Private;
    std::unique_ptr<Private> d;
};
