#pragma once
// The inbox rows: an item cell that also draws the comment, the relative time, the indented quote with its
// expand button and a separator, and one subclass per entry type with that entry's buttons (bar-button items
// whose button views sit on the cell). A cell reports its buttons to the inbox screen that owns it; a cell of
// any other screen reports to nobody. Main thread only.
#include "friends/STWItemCell.h"

class MGNBarButtonItem;
class STWNotification;
class STWNotificationLayout;
class STWNotificationNoticeLayout;
class STWNotificationsViewController;
class STWNoticeNotification;

class STWNotificationCell : public STWItemCell {
public:
    explicit STWNotificationCell(const QString& reuseIdentifier);
    QString className() const override { return QStringLiteral("STWNotificationCell"); }

    virtual void setNotification(std::shared_ptr<STWNotification> notification);
    std::shared_ptr<STWNotification> notification() const { return m_notification; }
    std::shared_ptr<MGNBarButtonItem> expandQuoteButton() const { return m_expandQuoteButton; }
    STWNotificationsViewController* notificationViewController() const;
    std::shared_ptr<STWNotificationLayout> notificationLayout() const;

    void expandQuote();
    void layoutSubviews() override;
    void drawBackground(ui::GraphicsContext& context) override;
    void drawShare(ui::GraphicsContext& context) override;
    void drawSharers(ui::GraphicsContext& context) override;
    virtual void drawComment(ui::GraphicsContext& context);
    void drawExcerpt(ui::GraphicsContext& context) override;
    void drawAccents(ui::GraphicsContext& context) override;
    std::shared_ptr<STWFriend> friendForShare() const override;

protected:
    // A bar-button item whose button view sits on this cell and calls `action` on touch-up-inside.
    std::shared_ptr<MGNBarButtonItem> makeButton(const QString& title, int barStyle, bool tinted,
                                                 std::function<void(STWNotificationCell&)> action);

private:
    std::shared_ptr<STWNotification> m_notification;
    std::shared_ptr<MGNBarButtonItem> m_expandQuoteButton;
};

class STWNotificationIncomingShareCell : public STWNotificationCell {
public:
    explicit STWNotificationIncomingShareCell(const QString& reuseIdentifier);
    QString className() const override { return QStringLiteral("STWNotificationIncomingShareCell"); }
    void layoutSubviews() override;
    void setHighlighted(bool highlighted, bool animated) override;
    void setSelected(bool selected, bool animated) override;
    void accept();
    void ignore();
    std::shared_ptr<MGNBarButtonItem> acceptBtn() const { return m_accept; }
    std::shared_ptr<MGNBarButtonItem> ignoreBtn() const { return m_ignore; }

private:
    std::shared_ptr<MGNBarButtonItem> m_accept, m_ignore;
};

class STWNotificationBlockCell : public STWNotificationCell {
public:
    explicit STWNotificationBlockCell(const QString& reuseIdentifier);
    QString className() const override { return QStringLiteral("STWNotificationBlockCell"); }
    void layoutSubviews() override;
    void drawShare(ui::GraphicsContext& context) override;
    void block();
    std::shared_ptr<MGNBarButtonItem> blockButton() const { return m_block; }

private:
    std::shared_ptr<MGNBarButtonItem> m_block;
};

class STWNotificationNoticeCell : public STWNotificationCell {
public:
    explicit STWNotificationNoticeCell(const QString& reuseIdentifier);
    QString className() const override { return QStringLiteral("STWNotificationNoticeCell"); }
    void setNotification(std::shared_ptr<STWNotification> notification) override;
    std::shared_ptr<STWNoticeNotification> notice() const;
    std::shared_ptr<STWNotificationNoticeLayout> noticeLayout() const;
    void layoutSubviews() override;
    // A notice draws its background, title, text and separator only.
    void drawImage(ui::GraphicsContext&) override {}
    void drawTitle(ui::GraphicsContext& context) override;
    void drawDomain(ui::GraphicsContext&) override {}
    void drawShare(ui::GraphicsContext&) override {}
    void drawExcerpt(ui::GraphicsContext&) override {}
    virtual void drawDescription(ui::GraphicsContext& context);
    void setHighlighted(bool highlighted, bool animated) override;
    void setSelected(bool selected, bool animated) override;
    void actionButtonTapped();
    void ignoreButtonTapped();
    std::shared_ptr<MGNBarButtonItem> actionButton() const { return m_action; }
    std::shared_ptr<MGNBarButtonItem> ignoreButton() const { return m_ignore; }

private:
    std::shared_ptr<MGNBarButtonItem> m_action, m_ignore;
};
