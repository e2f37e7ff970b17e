// The object run-time features screens use: values attached by key (released with their object), observing a
// property ("frame" of a view), classes made by name, and operations called by name through the responder chain.
#include "platform/foundation/ObjectRuntime.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

// Exercises the run-time helpers through ordinary views and controllers. Weak pointers show when
// an attached value is released, and lists filled by callbacks show how often observers and
// actions ran. Observers are tied to a handle that the caller keeps, while attached values and
// actions belong to the object and are cleared by setting an empty one. Lookups that find nothing
// give null or false.
TEST(Runtime, AttachedValueLivesAsLongAsItsObjectOrUntilCleared)
{
    auto tracked = std::make_shared<int>(7);
    std::weak_ptr<int> weak = tracked;
    {
        auto controller = std::make_shared<ViewController>();
        controller->setAssociatedValue(QStringLiteral("mgnPopover"), tracked);
        // Leaves the attached value as the one owner, so the weak pointer now follows the
        // controller's life.
        tracked.reset();
        // The lookup returns a pointer to the stored shared pointer, which is why the number takes
        // two dereferences.
        auto* held = controller->associatedValue<std::shared_ptr<int>>(QStringLiteral("mgnPopover"));
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(**held, 7);
        EXPECT_EQ(controller->associatedValue<QString>(QStringLiteral("mgnPopover")), nullptr); // another type
        EXPECT_FALSE(weak.expired());
    }
    EXPECT_TRUE(weak.expired()); // released with the controller

    auto view = std::make_shared<View>();
    auto value = std::make_shared<int>(1);
    weak = value;
    view->setAssociatedValue(QStringLiteral("k"), std::move(value));
    view->setAssociatedValue(QStringLiteral("k"), {});
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(view->hasAssociatedValue(QStringLiteral("k")));
}

TEST(Runtime, FrameObserversRunOnEveryChangeUntilTheirObservationGoes)
{
    auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
    std::vector<Rect> seen;
    // The callback runs only while this handle is held, so it has to be kept in a variable.
    auto observation = view->observeValueForKey(QStringLiteral("frame"), [&] { seen.push_back(view->frame()); });
    view->setFrame(Rect(0, 0, 20, 10));
    view->setFrame(Rect(0, 0, 20, 10)); // unchanged: no call
    view->setFrame(Rect(5, 5, 20, 10));
    // Autoresizing moves the frame too.
    auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
    parent->addSubview(view);
    view->setAutoresizingMask(FlexibleWidth);
    // The parent grows by 50 and the view's margins are fixed, so the whole gain goes to its
    // width: 20 + 50 = 70, with x still 5.
    parent->setFrame(Rect(0, 0, 150, 100));
    // Exactly three: the repeated frame, joining the parent and setting the mask must not call the
    // observer.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], Rect(0, 0, 20, 10));
    EXPECT_EQ(seen[1], Rect(5, 5, 20, 10));
    EXPECT_EQ(seen[2], Rect(5, 5, 70, 10));
    observation.reset();
    view->setFrame(Rect(0, 0, 1, 1));
    EXPECT_EQ(seen.size(), 3u);
    // An observation outliving its object is harmless.
    auto late = std::make_shared<View>()->observeValueForKey(QStringLiteral("frame"), [] {});
    late.reset();
}

// The registry is keyed by this base type: classes are added under a name and handed back as the
// base, so a caller needs no knowledge of the concrete class.
class Sharer {
public:
    virtual ~Sharer() = default;
    virtual QString name() const = 0;
};
class MailSharer : public Sharer {
public:
    QString name() const override { return QStringLiteral("mail"); }
};

TEST(Runtime, ClassesAreMadeByTheirRegisteredName)
{
    rt::ClassRegistry<Sharer>::add<MailSharer>(QStringLiteral("STWMailSharer"));
    auto made = rt::ClassRegistry<Sharer>::make(QStringLiteral("STWMailSharer"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name(), QStringLiteral("mail"));
    // The first object is still alive here, so a second one cannot share its address and the
    // comparison is meaningful.
    EXPECT_NE(made, rt::ClassRegistry<Sharer>::make(QStringLiteral("STWMailSharer"))); // a new object each time
    EXPECT_EQ(rt::ClassRegistry<Sharer>::make(QStringLiteral("STWNoSuchSharer")), nullptr);
    EXPECT_TRUE(rt::ClassRegistry<Sharer>::names().contains(QStringLiteral("STWMailSharer")));
}

TEST(Runtime, NamedOperationsAreCalledByNameAndUpTheResponderChain)
{
    auto screen = std::make_shared<ViewController>();
    QVariantList archived;
    screen->setAction(QStringLiteral("action_archive"), [&](const QVariant& item) { archived << item; });
    EXPECT_TRUE(screen->respondsToAction(QStringLiteral("action_archive")));
    EXPECT_FALSE(screen->respondsToAction(QStringLiteral("action_delete")));
    EXPECT_TRUE(screen->performAction(QStringLiteral("action_archive"), QVariantMap{{"selector", "archive"}}));
    // An unknown name must report false and leave the handlers of other actions alone; the list
    // below still holds one item.
    EXPECT_FALSE(screen->performAction(QStringLiteral("action_delete")));
    ASSERT_EQ(archived.size(), 1);
    EXPECT_EQ(archived[0].toMap().value(QStringLiteral("selector")).toString(), QStringLiteral("archive"));

    // A view deep in the screen's view sends the action up the chain to the screen.
    auto button = std::make_shared<View>();
    screen->view()->addSubview(button);
    // Neither the button nor the view around it has this action, so it travels from the button to
    // the screen's view and on to its controller, whose handler adds the second item.
    EXPECT_TRUE(button->sendActionUpChain(QStringLiteral("action_archive"), button.get()));
    EXPECT_EQ(archived.size(), 2);
    EXPECT_FALSE(button->sendActionUpChain(QStringLiteral("action_delete"), button.get()));
    // An empty function removes the action, after which the controller no longer claims to respond
    // to it.
    screen->setAction(QStringLiteral("action_archive"), {});
    EXPECT_FALSE(screen->respondsToAction(QStringLiteral("action_archive")));
}

} // namespace
