#pragma once
// Main thread only, as the composer it serves.
#include "platform/sheets/MailComposeViewController.h"

#include <QString>

#include <functional>

// The composer's mail-compose delegate: calls the callback, when set, with the composer, the result and the
// error text (empty when there is none).
class MGNResponder_MFMailComposeViewController : public sheets::MailComposeViewControllerDelegate {
public:
    using Callback = std::function<void(sheets::MailComposeViewController& composer, MailComposeResult result,
                                        const QString& error)>;
    const Callback& callback() const { return m_callback; }
    void setCallback(Callback callback) { m_callback = std::move(callback); }
    void mailComposeController(sheets::MailComposeViewController* composer, MailComposeResult result,
                               const QString& error) override
    {
        if (m_callback && composer)
            m_callback(*composer, result, error);
    }

private:
    Callback m_callback;
};
