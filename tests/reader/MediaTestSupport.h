#pragma once
// A small screen for the reader's headers and viewers: a shown window whose root controller's view hosts the
// view under test (at the phone's or tablet's size), a stand-in reader (the header's host) that records what the
// header asked of it, and a Twitter account set up against the loopback Twitter stand-in.
#include "data/DataOperationQueue.h"
#include "data/list/Item.h"
#include "offline/TweetDownloader.h"
#include "offline/TwitterAccountStore.h"
#include "platform/services/SystemAccounts.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "reader/ReaderAttribution.h"
#include "support/Wait.h"
#include "support/servers/TwitterApi.h"

#include <gtest/gtest.h>

namespace mediatest {

class HostScreen : public ReaderAttributionHost {
public:
    explicit HostScreen(bool tablet, bool landscape = false)
    {
        ui::Device::configure(tablet ? ui::Device::Kind::Tablet : ui::Device::Kind::Phone, 1);
        ui::Device::current().setOrientation(landscape ? ui::DeviceOrientation::LandscapeLeft
                                                       : ui::DeviceOrientation::Portrait);
        ui::Animations::setCompletesImmediately(true);
        window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->view()->setBackgroundColor(ui::Color::whiteColor());
    }
    ~HostScreen() override
    {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        if (root->presentedViewController())
            root->dismissViewControllerAnimated(false);
        window->setHidden(true);
        ui::Animations::setCompletesImmediately(false);
    }

    // ReaderAttributionHost
    QVariantMap attributionActionContext(const QString& ui) const override { return {{"cxt_ui", ui}}; }
    void updateControls() override { ++controlUpdates; }
    ItemPtr itemLoaded() const override { return item; }
    void goBack() override { ++wentBack; }
    ui::View* attributionHostView() override { return root->view().get(); }
    ui::ViewController* attributionPresenter() override { return root.get(); }
    void readerAttributionSizeDidChange(STWReaderAttribution*) override { ++sizeChanges; }

    // The alert on screen now (oldest), once there is one.
    std::shared_ptr<ui::AlertView> waitForAlert(int ms = 15000)
    {
        std::shared_ptr<ui::AlertView> found;
        test::waitUntil([&] {
            const auto alerts = ui::AlertView::visibleAlerts();
            if (!alerts.empty())
                found = alerts.front();
            return found != nullptr;
        }, ms);
        return found;
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    ItemPtr item;
    int controlUpdates = 0, wentBack = 0, sizeChanges = 0;
};

// The loopback Twitter stand-in with a user token, and the system's Twitter accounts pointing at it: the
// accounts file, the user's access answer, and the account store that signs with them.
class TwitterSetup {
public:
    explicit TwitterSetup(const QStringList& usernames = {"reader"}, bool granted = true)
    {
        twitter.setConsumer("ck", "cs");
        twitter.setUserToken("ut", "us");
        EXPECT_TRUE(twitter.start());
        TweetDownloader::setApiBaseURL(twitter.baseUrl());
        QList<SystemAccount> accounts;
        for (int i = 0; i < usernames.size(); ++i)
            accounts << SystemAccount{QStringLiteral("acct-%1").arg(i + 1), usernames[i], "ut", "us"};
        SystemAccounts::writeAccounts(SystemAccounts::kTwitter, "ck", "cs", accounts);
        SystemAccounts::setAccessAnswer(SystemAccounts::kTwitter, granted);
        TwitterAccountStore::setShared(std::make_shared<SystemTwitterAccountStore>());
        TweetDownloader::selectAccount(std::nullopt);
    }
    ~TwitterSetup()
    {
        TwitterAccountStore::setShared(nullptr);
        TweetDownloader::setApiBaseURL(QString());
        SystemAccounts::setAccessPrompt(nullptr);
        twitter.stop();
    }
    test::TwitterApi twitter;
};

// An item saved from the tweet 42 of "@railfan", its tweet known (meta values as the downloader writes them).
inline ItemPtr tweetItem(const QString& rawText, const QString& entitiesJson, bool retweeted = false,
                         bool favorited = false)
{
    auto item = std::make_shared<Item>();
    item->setUniqueId(501);
    item->setItemId(9501);
    item->setStatus(0);
    item->setMeta(QVariant("42"), 1);
    item->setMeta(QVariant(rawText), 2);
    item->setMeta(QVariant(qint64(1760000000)), 3);
    item->setMeta(QVariant("railfan"), 4);
    item->setMeta(QVariant("Rail Fan"), 5);
    item->setMeta(QVariant(rawText), 10);
    item->setMeta(QVariant(entitiesJson), 11);
    if (retweeted)
        item->setMeta(QVariant(1), 12);
    if (favorited)
        item->setMeta(QVariant(1), 13);
    return item;
}

} // namespace mediatest
