/*
 * Runs account screens against a real in-process server and drives them with synthetic input.
 * SetUp starts the server, points the request layer at it and signs in the shared user; a test
 * then calls showWindow, types and taps with the free helpers, and may use api to change or check
 * the server's state. Much of what is touched is process-wide, so TearDown puts back what would
 * leak into the next test. The input helpers run the event loop briefly before returning.
 */
#pragma once
// The account screens' fixture: the loopback product server in-process with a signed-in account, a shown window
// with a navigation stack on a phone or tablet, animations completing at once, and the user's typing and taps.
#include "devserver/DevServer.h"

#include "data/services/DeviceServices.h"
#include "data/services/STWSharedDelegate.h"
#include "data/sync/APIRequest.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "data/extras/DefaultsHelpers.h"
#include "platform/app/Application.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "screens/MGNApplicationShell.h"
#include "screens/MGNNavigationController.h"
#include "screens/MGNViewController.h"
#include "screens/STWStyles.h"
#include "screens/VorodIvevor.h"
#include "sharing/ui/RLYActivityIndicator.h"
#include "platform/foundation/MainQueue.h"
#include "support/Wait.h"
#include "support/screens/NavigationWindow.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace accounttest {

// sendEvent delivers synchronously and takes no ownership, so both events can live on the stack.
inline void pressKey(QWidget* w, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &release);
}

// Focuses the field, selects its text and types `text` over it key by key (Backspace for an empty text).
inline void typeInto(const std::shared_ptr<ui::TextField>& field, const QString& text)
{
    // A failed ASSERT leaves only this helper, not the calling test, which goes on unless it
    // checks for a fatal failure.
    ASSERT_TRUE(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(field->lineEdit());
    field->lineEdit()->selectAll();
    // The loop below does nothing for an empty text, so the selected text has to be deleted by a
    // key press.
    if (text.isEmpty())
        pressKey(field->lineEdit(), Qt::Key_Backspace);
    // Letters get their matching key: 'c' is Key_A + 2, which is Key_C. Other characters use
    // Key_unknown and rely on the event's text. The first one typed replaces the selection.
    for (QChar c : text)
        pressKey(field->lineEdit(), c.isLetter() ? Qt::Key_A + (c.toLower().unicode() - 'a') : Qt::Key_unknown, QString(c));
    test::runEventsFor(10);
}

inline void pressReturn(const std::shared_ptr<ui::TextField>& field)
{
    ASSERT_TRUE(field && field->lineEdit());
    pressKey(field->lineEdit(), Qt::Key_Return, QStringLiteral("\r"));
    test::runEventsFor(10);
}

inline void tapAt(const ui::View& view, ui::Point p)
{
    // The point is in the view's own coordinates and is converted before the screen gets the tap.
    ui::Screen::main().tap(view.convertPointToView(p, nullptr));
    test::runEventsFor(20);
}

inline void tapView(const ui::ViewPtr& view)
{
    ASSERT_TRUE(view);
    // Bounds, not frame: for a 100 x 40 view placed at (20, 60) the centre passed on is (50, 20),
    // while the frame's centre (70, 80) would count the origin twice.
    const ui::Rect b = view->bounds();
    tapAt(*view, ui::Point(b.midX(), b.midY()));
}

inline bool indicatorShows(const QString& text)
{
    // A missing indicator or label gives false, so this can be polled before anything is shown.
    auto indicator = RLYActivityIndicator::existingIndicator();
    return indicator && indicator->subMessageLabel() && indicator->subMessageLabel()->text() == text;
}

class AccountFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Sync::mainDelegate()->resetForTesting();
        // The server has to run before an account is added and before its URLs are read below. A
        // failed ASSERT here ends SetUp, and the test body is skipped.
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        token = server.addAccount("demo", "demo", "demo@example.com");
        ASSERT_FALSE(token.isEmpty());
        APIRequest::setServerURLs(server.apiBaseUrl(), server.textServiceUrl());
        // The server ends with this fixture, so a connection kept for reuse would lead the next
        // test to one that no longer exists.
        APIRequest::setPersistentConnections(false);
        STWUser* user = STWUser::loggedInUser();
        user->setUsername("demo");
        user->setAccessToken(token);
        user->setEmailAddress("demo@example.com");
        // The logged-in user is shared by all tests in the process, so names set by an earlier one
        // are cleared.
        user->setFirstName(QString());
        user->setLastName(QString());
        STWSharedDelegate::setMainDelegate(std::make_shared<HeadlessSharedDelegate>());
    }
    void TearDown() override
    {
        // Alerts and sheets left open by a test are closed through their cancel button while the
        // window still exists.
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        for (const auto& sheet : ui::ActionSheet::visibleActionSheets())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        Sync::mainDelegate()->resetForTesting();
        shown.reset();
        UserDefaults::standardUserDefaults().setObject(0, QStringLiteral("textStyle"));
        STWUser::loggedInUser()->setAccessToken(QString());
    }

    // A server call as the account, waited for.
    bool api(const QString& method, const QString& params)
    {
        // 0 means still waiting, 1 success, 2 failure. The callback sets it through the main
        // queue, which the wait below keeps running; a timeout fails the test and returns false.
        int answer = 0;
        Sync::mainDelegate()->request(method, true, params, QString(), 0, [&answer](const APIRequestPtr& r) {
            const bool ok = r && r->success();
            dispatchMain([&answer, ok] { answer = ok ? 1 : 2; });
        });
        EXPECT_TRUE(test::waitUntil([&] { return answer != 0; }, 10000));
        return answer == 1;
    }

    // A window with a navigation stack over a root screen, on a phone (320 x 480 at 2x) or a tablet.
    void showWindow(bool tablet = false, int textStyle = 0)
    {
        // The setting is stored and the cached styles dropped before the window is built, so its
        // screens start with the requested text style.
        UserDefaults::standardUserDefaults().setObject(textStyle, QStringLiteral("textStyle"));
        STWStyles::evictSharedStyles();
        shown = std::make_unique<screenstest::NavigationWindow>(tablet);
        window = shown->window;
        nav = shown->nav;
    }

    // Members are destroyed in reverse order, so the server, declared first, outlasts the window
    // and its screens.
    devserver::DevServer server;
    QString token;
    std::unique_ptr<screenstest::NavigationWindow> shown;
    std::shared_ptr<VorodIvevor> window;
    std::shared_ptr<MGNNavigationController> nav;
};

} // namespace accounttest
