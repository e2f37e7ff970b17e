#pragma once
// One friend's share in the reader's share panel: the sender's round avatar, name and relative time, the
// comment, the quote (four lines with a quote bar, expandable by its button or a tap within it) and, while the
// share is pending, Add to List and Ignore. The row draws itself in the panel's reading style (light, dark or
// sepia) and measures itself with class operations, so the panel can ask a height before any row exists. Taps
// go back to the panel, which commits the actions. Main thread only.
#include "reader/ShareAttribution.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLayout.h"

#include <memory>

class MGNBarButtonItem;
class STWFriend;
class STWFramesetter;

class STWShareAttributionCell : public STWShareAttributionRow {
public:
    STWShareAttributionCell();
    ~STWShareAttributionCell() override;
    QString className() const override { return QStringLiteral("STWShareAttributionCell"); }
    // Registers this row class with the reader's share panel.
    static void registerWithReader();

    // Measuring (W = the width given).
    static ui::AttributedString namesStringForShare(const std::shared_ptr<STWShare>& share, int toolbarStyle);
    static ui::Rect rectOfShareStringForShare(const std::shared_ptr<STWShare>& share, double width);
    static ui::Rect rectOfCommentForShare(const std::shared_ptr<STWShare>& share, double width);
    static int numberOfQuoteLinesForShare(const std::shared_ptr<STWShare>& share);
    static ui::Rect rectOfQuoteForShare(const std::shared_ptr<STWShare>& share, double width);
    static double contentLeftInset();
    static double quoteTextLeftInset();
    static double heightForShare(const std::shared_ptr<STWShare>& share, double width, bool condensed);

    void setShare(std::shared_ptr<STWShare> share) override;
    void setAttribution(STWShareAttribution* attribution) override;
    bool isCondensed() const { return m_condensed; }
    void setCondensed(bool condensed) { m_condensed = condensed; }
    ui::ViewPtr acceptButtonView() const override;
    ui::ViewPtr ignoreButtonView() const override;
    std::shared_ptr<MGNBarButtonItem> acceptButton() const { return m_accept; }
    std::shared_ptr<MGNBarButtonItem> ignoreButton() const { return m_ignore; }
    std::shared_ptr<ui::Button> expandQuoteButton() const { return m_expand; }

    void setNeedsDisplay();
    void layoutSubviews() override;
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;

    int numberOfQuoteLines() const;
    std::optional<ui::AttributedString> quoteString() const;
    bool canExpandQuote() const;
    ui::Rect quoteExpansionButtonRect() const;
    void addToList();
    void ignore();
    void expandQuote();
    void didTapToCollapseQuote(const ui::Point& location);
    bool shouldReceiveTouchAt(const ui::Point& location) const;

    std::shared_ptr<STWFriend> fromFriend() const;
    QString avatarNotificationKey() const;
    ui::ImagePtr avatar();
    ui::ImagePtr loadedAvatar() const { return m_avatar; }
    void imageInfoFetched(const Notification& notification);

private:
    int panelStyle() const;

    ui::ImagePtr m_avatar;
    bool m_condensed = false;
    bool m_avatarRequested = false;
    std::shared_ptr<MGNBarButtonItem> m_accept, m_ignore;
    std::shared_ptr<ui::Button> m_expand;
    std::shared_ptr<ui::TapGestureRecognizer> m_quoteTap;
    std::shared_ptr<ui::GestureRecognizerDelegate> m_tapDelegate;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
