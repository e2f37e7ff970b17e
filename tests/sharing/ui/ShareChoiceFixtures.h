#pragma once
// What the tests of the share choice screens (the menu, the action sheet, the picker) share: fake sharer
// classes registered by name, each answering the title, icon and capabilities of its entry; a recorder of
// "RLYDidCancel"; the centre of a rect on screen; the fixture that sets the sharing layer up for a screen test
// and puts it back.
#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/View.h"
#include "screens/MGNNavigationController.h"
#include "sharing/core/RLYClock.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/RLYSharer.h"
#include "sharing/core/SharingFixtures.h"
#include "sharing/ui/RLYShareMenu.h"
#include "support/Wait.h"
#include "support/screens/TableScreenTest.h"

#include <QString>
#include <QTemporaryDir>

#include <map>
#include <vector>

namespace share_choice_test {

// What each fake sharer class answers, by its registered name.
struct FakeSpec {
    QString title;
    QString icon;
    bool url = true;
    bool image = false;
    bool canShare = true;
};

inline const std::map<QString, FakeSpec>& fakeSpecs()
{
    static const std::map<QString, FakeSpec> specs{
        {QStringLiteral("RLYFakeMail"), {QStringLiteral("Email"), QStringLiteral("OpenInEmail")}},
        {QStringLiteral("RLYFakeLink"), {QStringLiteral("Copy Link"), QStringLiteral("CopyLink")}},
        {QStringLiteral("RLYFakeBrowser"), {QStringLiteral("Open in Browser"), QStringLiteral("Safari")}},
        {QStringLiteral("RLYFakeReport"), {QStringLiteral("Report Article"), QStringLiteral("ReportArticle")}},
        {QStringLiteral("RLYFakeBookmarks"), {QStringLiteral("Bookmarks"), QStringLiteral("NoArtYet")}},
        {QStringLiteral("RLYFakeNotes"), {QStringLiteral("Notes"), QStringLiteral("NoArtYet")}},
        {QStringLiteral("RLYFakeReadLater"), {QStringLiteral("Read Later"), QStringLiteral("NoArtYet")}},
        {QStringLiteral("RLYFakePictures"), {QStringLiteral("Picture Board"), QStringLiteral("NoArtYet"), false, true}},
        {QStringLiteral("RLYFakeRetired"), {QStringLiteral("Retired Service"), QString(), true, false, false}},
    };
    return specs;
}

// A sharer that sends at once with no form and stays in flight until the test reports its outcome.
class FakeSharer : public RLYSharer {
public:
    static inline std::vector<FakeSharer*> sent;

    FakeSpec spec() const
    {
        auto it = fakeSpecs().find(sharerId());
        return it == fakeSpecs().end() ? FakeSpec{} : it->second;
    }
    QString sharerTitle() const override { return spec().title; }
    QString sharerIconName() const override { return spec().icon; }
    bool canShareURL() const override { return spec().url; }
    bool canShareImage() const override { return spec().image; }
    bool canShare() const override { return spec().canShare; }
    bool requiresAuthentication() const override { return false; }
    bool shareRequiresInternetConnection() const override { return false; }
    QList<RLYFormFieldSettings> shareFormFieldsForType(int) const override { return {}; }
    bool send() override
    {
        sent.push_back(this);
        return true;
    }
};

inline void registerFakeSharers()
{
    FakeSharer::sent.clear();
    for (const auto& [name, spec] : fakeSpecs())
        RLYSharer::registerClass<FakeSharer>(name);
}

// Counts "RLYDidCancel" by object.
class CancelRecorder {
public:
    CancelRecorder()
    {
        NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(kRLYDidCancelNotification), nullptr,
                                                        [this](const Notification& n) { objects.push_back(n.object); });
    }
    ~CancelRecorder() { NotificationCenter::defaultCenter().removeObserver(this); }
    CancelRecorder(const CancelRecorder&) = delete;
    CancelRecorder& operator=(const CancelRecorder&) = delete;
    std::vector<const void*> objects;
};

inline ui::Point centreOf(const ui::View& view, const ui::Rect& rect)
{
    const ui::Rect r = view.convertRectToView(rect, nullptr);
    return ui::Point(r.midX(), r.midY());
}

inline ui::Point centreOf(const ui::View& view)
{
    return centreOf(view, view.bounds());
}

// A screen test with the sharing layer set up: the device and theme, animations that end at once, a clock the
// test moves, a shared delegate that shows nothing, the fake sharers, no exclusions; `root` is the controller
// sharing screens are presented from, once the test has shown it.
class ShareChoiceTest : public tables::ScreenTest {
protected:
    void startSharing(bool tablet, tables::Theme theme)
    {
        tables::useDevice(tablet, theme);
        ui::Animations::setCompletesImmediately(true);
        clock = std::make_shared<sharing_test::FakeClock>();
        RLYClock::setShared(clock);
        headless = std::make_shared<HeadlessSharedDelegate>();
        STWSharedDelegate::setMainDelegate(headless);
        registerFakeSharers();
        UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("RLYExcluded"));
    }
    // `root` becomes the sharing helper's root.
    void presentSharingFrom(const std::shared_ptr<MGNNavigationController>& navigation)
    {
        root = navigation;
        RLYHelper::currentHelper().resetForTesting();
        RLYHelper::setRootViewController(root);
    }

    void TearDown() override
    {
        sharing_test::expectNoShareLeftRunning();
        RLYHelper::currentHelper().resetForTesting();
        RLY::setSharersDictionaryPathForTesting(QString());
        UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("RLYExcluded"));
        STWSharedDelegate::setMainDelegate(nullptr);
        RLYClock::setShared(nullptr);
        tables::ScreenTest::TearDown();
    }

    void writeSharerList(const std::map<QString, QStringList>& lists)
    {
        QVariantMap dictionary;
        for (const auto& [key, names] : lists)
            dictionary.insert(key, QVariant(names));
        const QString path = dir.filePath(QStringLiteral("RLYSharers.plist"));
        ASSERT_TRUE(Plist::writeFile(path, dictionary));
        RLY::setSharersDictionaryPathForTesting(path);
    }

    static void settle() { test::runEventsFor(30); }

    // The share menu the sharing helper shows, if any.
    std::shared_ptr<RLYShareMenu> shownMenu() const
    {
        auto shown = root ? root->presentedViewController() : nullptr;
        if (!shown || shown->childViewControllers().empty())
            return nullptr;
        return std::dynamic_pointer_cast<RLYShareMenu>(shown->childViewControllers().front());
    }
    static std::shared_ptr<RLYItem> link(const QString& title = QStringLiteral("How bridges are built"))
    {
        return RLYItem::URL(Url(QStringLiteral("https://example.com/bridges")), title);
    }

    QTemporaryDir dir;
    std::shared_ptr<sharing_test::FakeClock> clock;
    std::shared_ptr<HeadlessSharedDelegate> headless;
    std::shared_ptr<MGNNavigationController> root;
};

} // namespace share_choice_test
