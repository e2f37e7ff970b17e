#pragma once
// One item a friend shared with the user, from the server's item JSON or from `shared_items` rows joined with
// the friends tables.
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class STWFriend;

class STWShare {
public:
    // Null when `share_id` is absent or null. Other fields are set only when their key is present and not null;
    // `fromFriend` when the dictionary names a sender (from_local_friend_id or from_friend_id).
    static std::shared_ptr<STWShare> shareFromDictionary(const QVariantMap& dictionary);

    // Status 0 (also when unset): the user has not answered yet.
    bool isPending() const;
    // The sender's full name; empty without a sender.
    QString fromName() const;

    std::optional<qint64> uniqueId() const { return uniqueId_; }
    void setUniqueId(std::optional<qint64> id) { uniqueId_ = id; }
    std::optional<qint64> itemId() const { return itemId_; }
    void setItemId(std::optional<qint64> id) { itemId_ = id; }
    qint64 shareId() const { return shareId_; }
    void setShareId(qint64 id) { shareId_ = id; }
    std::shared_ptr<STWFriend> fromFriend() const { return fromFriend_; }
    void setFromFriend(std::shared_ptr<STWFriend> person) { fromFriend_ = std::move(person); }
    QString comment() const { return comment_; }
    void setComment(const QString& comment) { comment_ = comment; }
    QString quote() const { return quote_; }
    void setQuote(const QString& quote) { quote_ = quote; }
    double timeShared() const { return timeShared_; }
    void setTimeShared(double time) { timeShared_ = time; }
    // 0 pending, 1 accepted, 2 ignored; unset when the dictionary had none.
    std::optional<int> status() const { return status_; }
    void setStatus(std::optional<int> status) { status_ = status; }
    bool isQuoteExpanded() const { return quoteExpanded_; }
    void setQuoteExpanded(bool expanded) { quoteExpanded_ = expanded; }

private:
    std::optional<qint64> uniqueId_;
    std::optional<qint64> itemId_;
    qint64 shareId_ = 0;
    std::shared_ptr<STWFriend> fromFriend_;
    QString comment_;
    QString quote_;
    double timeShared_ = 0;
    std::optional<int> status_;
    bool quoteExpanded_ = false;
};
