/*
 * Turns a server message, kept as a loose key-value map, into either a browser page or an action
 * sheet. show() leaves the map in m_message because a tap arrives later, through SheetDelegate,
 * with nothing but a button index. clickedButtonAtIndex() looks that index up in the same map,
 * opens the link, reports the tap and then forgets the message and its sheet. Page and button
 * links both pass through openLink(), so one address check covers them.
 */
#include "app/MGNSystemMessages.h"

#include "app/STWRouter.h"
#include "data/sync/STWTracker.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/services/UrlOpener.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ViewController.h"

#include <QUrl>

namespace {

// `stage` is 101 when the sheet is made and the tapped button's index afterwards. A message
// without `camp` belongs to no campaign and is not reported.
void trackSystemMessage(const QVariantMap& message, int stage)
{
    if (!message.contains(QStringLiteral("camp")))
        return;
    STWTracker::trackCampaign(intValue(message.value(QStringLiteral("camp"))), intValue(message.value(QStringLiteral("model"))),
                              intValue(message.value(QStringLiteral("version"))), stage);
}

} // namespace

// The sheet holds its delegate; the delegate forgets its owner when the owner goes first.
class MGNSystemMessages::SheetDelegate : public ui::ActionSheetDelegate {
public:
    explicit SheetDelegate(MGNSystemMessages* owner) : m_owner(owner) {}
    void clickedButtonAtIndex(ui::ActionSheet*, int index) override
    {
        if (m_owner)
            m_owner->clickedButtonAtIndex(index);
    }
    void forgetOwner() { m_owner = nullptr; }

private:
    MGNSystemMessages* m_owner;
};

MGNSystemMessages::MGNSystemMessages(std::function<std::shared_ptr<ui::ViewController>()> topScreen)
    : m_topScreen(std::move(topScreen))
{
}

MGNSystemMessages::~MGNSystemMessages()
{
    if (m_sheetDelegate)
        m_sheetDelegate->forgetOwner();
}

void MGNSystemMessages::openLink(const QString& link, bool inside)
{
    const QUrl url(link);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        qCWarning(lcApp) << "A system message link that is not a web address is not opened";
        return;
    }
    if (!inside) {
        UrlOpener::openURL(url);
        return;
    }
    auto browser = STWRouter::sharedRouter().viewControllerNamed(link, {}, {{QStringLiteral("urlType"), QStringLiteral("internal")}});
    if (auto top = m_topScreen(); browser && top)
        top->presentViewController(browser, true);
}

void MGNSystemMessages::show(const QVariantMap& message)
{
    m_message = message;
    // The mark is kept per message: id 7 is remembered under "message-7".
    const QString onceKey = QStringLiteral("message-%1").arg(stringValue(message.value(QStringLiteral("messageId"))));
    const bool onlyOnce = boolValue(message.value(QStringLiteral("showOnlyOnce")));
    if (onlyOnce && UserDefaults::standardUserDefaults().boolForKey(onceKey))
        return;
    const QString page = stringValue(message.value(QStringLiteral("messageURL")));
    if (!page.isEmpty()) {
        openLink(page, true);
    } else {
        // One delegate serves every sheet of this object, so the destructor has a single owner
        // pointer to clear.
        if (!m_sheetDelegate)
            m_sheetDelegate = std::make_shared<SheetDelegate>(this);
        auto sheet = std::make_shared<ui::ActionSheet>(stringValue(message.value(QStringLiteral("message"))),
                                                       m_sheetDelegate);
        trackSystemMessage(message, 101);
        // -1 stands for no highlighted button. When several are highlighted, the last one wins.
        int destructive = -1;
        // Buttons are added in list order, because clickedButtonAtIndex() uses the sheet's index
        // directly as an index into this list.
        for (const QVariant& entry : message.value(QStringLiteral("buttons")).toList()) {
            const QVariantMap button = entry.toMap();
            const int index = sheet->addButtonWithTitle(stringValue(button.value(QStringLiteral("title"))));
            if (boolValue(button.value(QStringLiteral("highlight"))))
                destructive = index;
        }
        if (destructive >= 0)
            sheet->setDestructiveButtonIndex(destructive);
        // "Close" goes in after the message's own buttons. With two of them it gets index 2, which
        // is outside the list, so a tap on it opens nothing but is still reported.
        sheet->setCancelButtonIndex(sheet->addButtonWithTitle(QStringLiteral("Close")));
        m_sheet = sheet;
        std::shared_ptr<ui::ViewController> top = m_topScreen();
        if (top && top->isViewLoaded())
            sheet->showInView(top->view().get());
    }
    if (onlyOnce)
        UserDefaults::standardUserDefaults().setObject(true, onceKey);
}

void MGNSystemMessages::clickedButtonAtIndex(int index)
{
    // The copy keeps the link lookup and the tracker's report on one message, whatever opening the
    // link does to m_message.
    const QVariantMap message = m_message;
    const QVariantList buttons = message.value(QStringLiteral("buttons")).toList();
    if (index >= 0 && index < buttons.size()) {
        const QVariantMap button = buttons.at(index).toMap();
        openLink(stringValue(button.value(QStringLiteral("link"))), boolValue(button.value(QStringLiteral("openInside"))));
    }
    if (auto sheet = m_sheet; sheet && sheet->isVisible())
        sheet->dismissWithClickedButtonIndex(index, true);
    trackSystemMessage(message, index);
    m_message.clear();
    m_sheet.reset();
}
