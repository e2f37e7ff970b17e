#pragma once
// One inbox entry: a notice from the server (kept as its dictionary) or an entry made locally for an item with
// a pending share (type 0).
#include <QVariantMap>

#include <memory>

class Item;
class STWFriend;
class STWShare;

class STWNotification {
public:
    STWNotification() = default;
    virtual ~STWNotification() = default;
    explicit STWNotification(const QVariantMap& dictionary);
    static std::shared_ptr<STWNotification> notificationWithDictionary(const QVariantMap& dictionary);
    // Type 0 at the share's time (whole seconds), with the sender's local id when it has one.
    static std::shared_ptr<STWNotification> pendingItemNotificationWithItem(std::shared_ptr<Item> item,
                                                                            std::shared_ptr<STWShare> share);

    // The share's sender; null without a share or sender.
    std::shared_ptr<STWFriend> friendRecord() const;
    // `data` with notification_type, notification_time and, with a sender, `friend` (its dictionary form).
    QVariantMap dictionaryRepresentation() const;
    // Equal `data` dictionaries, whatever the item and share; an entry without data (a notice made on the device)
    // equals no entry, itself included. hash() agrees with it.
    bool isEqual(const STWNotification& other) const;
    size_t hash() const;

    int notificationType() const { return notificationType_; }
    void setNotificationType(int type) { notificationType_ = type; }
    std::shared_ptr<Item> item() const { return item_; }
    void setItem(std::shared_ptr<Item> item) { item_ = std::move(item); }
    std::shared_ptr<STWShare> share() const { return share_; }
    void setShare(std::shared_ptr<STWShare> share) { share_ = std::move(share); }
    double time() const { return time_; }
    void setTime(double time) { time_ = time; }
    QVariantMap& data() { return data_; }
    const QVariantMap& data() const { return data_; }
    void setData(const QVariantMap& data) { data_ = data; }

private:
    int notificationType_ = 0;
    std::shared_ptr<Item> item_;
    std::shared_ptr<STWShare> share_;
    double time_ = 0;
    QVariantMap data_;
};
