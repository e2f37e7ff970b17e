#pragma once
// A notice the inbox builds on the device (type 3): a bold title, a text, an action button and, when it can be
// ignored, an ignore button, each with its handler. A notice has no data, item or share, so it equals no other
// entry, itself included. Main thread only.
#include "data/list/STWNotification.h"

#include <QString>

#include <functional>
#include <memory>

class STWNoticeNotification : public STWNotification {
public:
    using Handler = std::function<void(const std::shared_ptr<STWNoticeNotification>& notice)>;
    STWNoticeNotification() { setNotificationType(3); }

    QString title;
    QString description;
    QString actionButtonTitle;
    QString ignoreButtonTitle;
    bool canIgnore = false;
    Handler actionHandler;
    Handler ignoreHandler;
    // The address a confirm notice is about (empty for the other notices).
    QString email;
};

using STWNoticeNotificationPtr = std::shared_ptr<STWNoticeNotification>;
