#pragma once
// What the tests of the share choice screens (the menu, the action sheet, the picker) share: fake sharer
// classes registered by name, each answering the title, icon and capabilities of its entry; a recorder of
// "RLYDidCancel"; the centre of a rect on screen.
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/View.h"
#include "sharing/core/RLYSharer.h"

#include <QString>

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

} // namespace share_choice_test
