#pragma once
// The reader's attribution header: which one the current item gets (its friends' shares, else the tweet it was
// saved from, else none), and where it sits: inside the scrolling content above the page (layout 0), or pinned
// to the top of the screen with the web view below it (layout 1). It answers the header as its host (the action
// context, the controls, the loaded item, going back, where to show sheets) and moves the page as the header
// changes its height.
//
// Main thread; one to a reader, which it never outlives.
#include "reader/ReaderAttribution.h"

#include <memory>

class Reader;

class ReaderHeader : public ReaderAttributionHost {
public:
    explicit ReaderHeader(Reader& reader);
    ~ReaderHeader() override;

    std::shared_ptr<STWReaderAttribution> attribution() const;
    int attributionLayout() const;
    void setAttributionLayout(int layout);
    // The header the current item gets, or none.
    void shouldShowAttribution();
    // The header of that class, the one shown when it is of that class already.
    std::shared_ptr<STWReaderAttribution> dequeueAttributionForClassName(const QString& className);
    // The header's height as far as it pushes the content down (in the content, layout 0), else 0.
    double attributionInsetHeight() const;
    // The header takes its size for the view's width again (a turn of the screen).
    void updateSize();

    // ReaderAttributionHost
    void readerAttributionSizeDidChange(STWReaderAttribution* attribution) override;
    QVariantMap attributionActionContext(const QString& ui) const override;
    void updateControls() override;
    ItemPtr itemLoaded() const override;
    void goBack() override;
    ui::View* attributionHostView() override;
    ui::ViewController* attributionPresenter() override;

private:
    Reader& m_reader;
    struct Private;
    std::unique_ptr<Private> d;
};
