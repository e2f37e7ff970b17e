#pragma once
// The rows of the inbox: an item row with a header (the sender's round avatar, the sender line and the relative
// time), a comment under the avatar, the item's title and domain line, and an indented quote of four lines that
// can be expanded. One subclass per entry type: 0 a pending share, 1 a comment, 2 a prompt to block a friend,
// 3 a notice made by the inbox. Main thread only.
#include "friends/STWItemLayout.h"
#include "screens/STWFramesetter.h"

#include <QDateTime>

class STWFriend;
class STWNotification;
class STWNoticeNotification;

class STWNotificationLayout : public STWItemLayout {
public:
    QString className() const override { return QStringLiteral("STWNotificationLayout"); }

    bool shouldShowImage() const override { return false; }
    bool shouldShowAvatar() const override { return true; }
    virtual bool canExpandQuote() const;
    // Made on first use from `quoteString`, kept with the layout.
    const STWFramesetter* quoteFramesetter() const;
    ui::Rect contentRectWithoutHeight() const override;
    double height() const override;
    ui::EdgeInsets contentInsets() const override { return ui::EdgeInsets(8, 14, 15, 12); }
    ui::Rect avatarRect() const override;
    ui::Rect headerRect() const override;
    double titleYOffset() const override;
    ui::Rect domainRect() const override;
    virtual QString timeString() const;
    ui::Rect timeRect() const override;
    // The sender's name, else the e-mail address, else the user name.
    virtual QString friendDisplayName() const;
    virtual std::optional<ui::AttributedString> sharerString() const;
    virtual ui::Rect sharerStringRect() const;
    virtual std::optional<ui::AttributedString> commentString() const { return std::nullopt; }
    virtual double startCommentAtY() const { return 0; }
    virtual ui::Rect commentRect() const;
    virtual std::optional<ui::AttributedString> quoteString() const { return std::nullopt; }
    virtual double startQuoteAtY() const { return 0; }
    // 0 (all) once expanded, else 4.
    virtual int numberOfQuoteLines() const { return m_quoteExpanded ? 0 : 4; }
    virtual ui::Rect quoteExpansionButtonRect() const;
    virtual ui::Rect quoteRect() const;

    std::shared_ptr<STWNotification> notification() const { return m_notification; }
    virtual void setNotification(std::shared_ptr<STWNotification> notification);
    std::shared_ptr<STWFriend> friendRecord() const;
    bool isQuoteExpanded() const { return m_quoteExpanded; }
    void setQuoteExpanded(bool expanded) { m_quoteExpanded = expanded; }

    // The clock the relative times are told against (tests fix it); the current time when unset.
    static void setNowForTesting(std::optional<QDateTime> now);
    static QDateTime now();

private:
    std::shared_ptr<STWNotification> m_notification;
    mutable std::unique_ptr<STWFramesetter> m_quoteFramesetter;
    bool m_quoteExpanded = false;
};

// Type 0: a pending share from a friend, with Add to List and Ignore under the quote.
class STWNotificationIncomingShareLayout : public STWNotificationLayout {
public:
    QString className() const override { return QStringLiteral("STWNotificationIncomingShareLayout"); }
    ui::EdgeInsets contentInsets() const override;
    ui::Rect headerRect() const override;
    std::optional<ui::AttributedString> sharerString() const override;
    std::optional<ui::AttributedString> commentString() const override;
    std::optional<ui::AttributedString> quoteString() const override;
    double startCommentAtY() const override { return avatarRect().maxY() + 6; }
    double startQuoteAtY() const override { return domainRect().maxY() + 8; }
    // The entry's data says the share was already added ("status" 1).
    bool isAccepted() const;
};

// Type 1: a friend's comment on an item (no title or domain line).
class STWNotificationCommentLayout : public STWNotificationLayout {
public:
    QString className() const override { return QStringLiteral("STWNotificationCommentLayout"); }
    ui::Rect titleRect() const override { return ui::Rect(); }
    ui::Rect domainRect() const override { return ui::Rect(); }
    double height() const override;
    std::optional<ui::AttributedString> sharerString() const override;
    double startCommentAtY() const override;
    std::optional<ui::AttributedString> commentString() const override;
};

// Type 2: whether to block a friend's shares.
class STWNotificationBlockLayout : public STWNotificationLayout {
public:
    QString className() const override { return QStringLiteral("STWNotificationBlockLayout"); }
    virtual ui::AttributedString blockString() const;
    double height() const override { return fixedHeight() != 0 ? fixedHeight() : 50; }
};

// Type 3: a notice: a centred bold title and text, then its buttons.
class STWNotificationNoticeLayout : public STWNotificationLayout {
public:
    QString className() const override { return QStringLiteral("STWNotificationNoticeLayout"); }
    std::shared_ptr<STWNoticeNotification> notice() const;
    ui::EdgeInsets contentInsets() const override;
    double height() const override;
    ui::Rect titleRect() const override;
    virtual ui::Rect descriptionRect() const;
    virtual ui::Rect actionButtonRect() const;
    virtual ui::Rect ignoreButtonRect() const;
    virtual ui::Color labelColor() const;
    virtual std::optional<ui::AttributedString> titleString() const;
    virtual std::optional<ui::AttributedString> descriptionString() const;
};
