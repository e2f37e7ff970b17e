// The system sheets: the mail composer hands what it holds to the mail transport (a recording fake here) and
// reports the result through its delegate and completion; the new-person sheet writes a vCard the address
// book reads back; the post composer keeps its service's limit (links counted as the service counts them) and
// hands a post that fits to its owner. They render as phone and tablet screens that match their reference images.
#include "platform/foundation/Paths.h"
#include "platform/services/AddressBook.h"
#include "platform/services/MailComposer.h"
#include "platform/sheets/MailComposeViewController.h"
#include "platform/sheets/NewPersonViewController.h"
#include "platform/sheets/PostComposeViewController.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "support/Wait.h"
#include "support/ui/BarTaps.h"
#include "support/ui/ReferenceImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using sheets::MailComposeViewController;
using sheets::NewPersonViewController;

// A new-person sheet prefilled with a first name, an e-mail and a social profile (and a last name when asked).
std::shared_ptr<NewPersonViewController> prefilledSheet(const QString& lastName = {})
{
    AddressBookPerson person;
    person.firstName = "Ada";
    person.lastName = lastName;
    person.emails = {"ada@example.com"};
    person.socialProfiles = {{"twitter", "ada"}};
    auto sheet = std::make_shared<NewPersonViewController>();
    sheet->setDisplayedPerson(person);
    return sheet;
}

// Looks only at direct subviews and keeps their order, because the tests address fields by index.
// A field moved into a container drops out of the list, and a reordered one shifts the indices;
// the size checks in the tests catch only the first. Text views are not collected, so a mail's
// body has to be looked up separately.
std::vector<std::shared_ptr<ui::TextField>> textFieldsOf(ui::ViewController& controller)
{
    std::vector<std::shared_ptr<ui::TextField>> out;
    for (auto& v : controller.view()->subviews())
        if (auto f = std::dynamic_pointer_cast<ui::TextField>(v))
            out.push_back(f);
    return out;
}

// Stands in for the screen that opened the composer. It notes the result before it dismisses, so a
// test that waits for a result and then finds nothing presented has checked the dismissal too.
struct ResultRecorder : sheets::MailComposeViewControllerDelegate {
    QList<MailComposeResult> results;
    void mailComposeController(MailComposeViewController* controller, MailComposeResult result, const QString&) override
    {
        results << result;
        // The dismissal hook: the delegate dismisses the sheet.
        if (auto* presenter = controller->presentingViewController())
            presenter->dismissViewControllerAnimated(false);
    }
};

class SheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The address book is a folder in the application home, which the tests of a program share: each test
        // starts with an empty one.
        ASSERT_TRUE(Paths::removeRecursively(AddressBook::folder()));
        // Without this a dismissal could still be animating when a test checks that nothing is
        // presented any more.
        ui::Animations::setCompletesImmediately(true);
        window->setRootViewController(base);
        window->makeKeyAndVisible();
    }
    void TearDown() override { window->setHidden(true); }
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<ui::ViewController> base = std::make_shared<ui::ViewController>();
};

struct SendCase {
    const char* name;
    MailComposeResult result;
};

class MailComposerSendTest : public SheetTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(MailComposerSendTest, TheFakeGetsRecipientsBodyAndAttachmentAndTheResultIsReported)
{
    auto fake = std::make_shared<RecordingMailTransport>();
    fake->result = GetParam().result;
    // The transport is set for the whole class, not for one sheet, so each mail test installs its
    // own fake before it opens a composer; otherwise it would count messages in another test's
    // fake.
    MailComposer::setTransport(fake);
    ASSERT_TRUE(MailComposeViewController::canSendMail());

    ResultRecorder recorder;
    QList<MailComposeResult> completed;
    auto mail = std::make_shared<MailComposeViewController>();
    mail->setMailComposeDelegate(&recorder);
    mail->setCompletion([&](MailComposeResult r) { completed << r; });
    mail->setToRecipients({"support@example.com"});
    mail->setSubject("Support");
    mail->setMessageBody("<p>Version 5<br/>User: demo</p>", true);
    // The escape ends at 89 because P is no hex digit, so the data is one byte above ASCII and
    // then plain text. A detour through a text conversion would change that first byte.
    mail->addAttachmentData(QByteArray("\x89PNG-bytes"), "image/png", "screen.png");
    base->presentViewController(mail, false);
    ASSERT_EQ(base->presentedViewController(), mail);

    mail->send();
    mail->send(); // a second tap while sending does nothing
    // The result is not there when send() returns; events have to be processed before the delegate
    // hears of it.
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.results.isEmpty(); }));
    ASSERT_EQ(fake->messages.size(), 1);
    const MailMessage& sent = fake->messages.first();
    EXPECT_EQ(sent.toRecipients, QStringList({"support@example.com"}));
    EXPECT_EQ(sent.subject, "Support");
    EXPECT_EQ(sent.body, "<p>Version 5<br/>User: demo</p>"); // unchanged: the HTML goes
    EXPECT_TRUE(sent.isHTML);
    ASSERT_EQ(sent.attachments.size(), 1);
    EXPECT_EQ(sent.attachments[0].data, QByteArray("\x89PNG-bytes"));
    EXPECT_EQ(sent.attachments[0].mimeType, "image/png");
    EXPECT_EQ(sent.attachments[0].fileName, "screen.png");
    // Comparing whole lists also proves that delegate and completion are each told exactly once,
    // although send() was called twice.
    EXPECT_EQ(recorder.results, QList<MailComposeResult>({GetParam().result}));
    EXPECT_EQ(completed, QList<MailComposeResult>({GetParam().result}));
    // Holds for a failed send as well, since the recorder dismisses whatever the result is.
    EXPECT_EQ(base->presentedViewController(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Results, MailComposerSendTest,
                         ::testing::Values(SendCase{"Sent", MailComposeResult::Sent},
                                           SendCase{"Saved", MailComposeResult::Saved},
                                           SendCase{"Failed", MailComposeResult::Failed}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SheetTest, WhatTheUserTypedIsSentAndCancelSendsNothing)
{
    auto fake = std::make_shared<RecordingMailTransport>();
    MailComposer::setTransport(fake);
    ResultRecorder recorder;
    auto mail = std::make_shared<MailComposeViewController>();
    mail->setMailComposeDelegate(&recorder);
    mail->setMessageBody("<b>Hi</b>", true);
    base->presentViewController(mail, false);
    // The user fills the fields.
    MailMessage shown = mail->message();
    // Read before any edit: the message still holds the HTML as it was set, which is what an
    // untouched mail sends.
    EXPECT_EQ(shown.body, "<b>Hi</b>");
    const auto fields = textFieldsOf(*mail);
    // Index 0 holds the recipients and index 2 the subject, as the message sent below shows.
    ASSERT_EQ(fields.size(), 3u);
    // Mixes both separators and ends in a stray comma. Two addresses must come out, trimmed, with
    // no empty third one.
    fields[0]->setText("a@example.com; b@example.com ,");
    fields[2]->setText("Hello");
    for (auto& v : mail->view()->subviews())
        if (auto body = std::dynamic_pointer_cast<ui::TextView>(v))
            body->setText("Hi there");
    mail->send();
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.results.isEmpty(); }));
    ASSERT_EQ(fake->messages.size(), 1);
    EXPECT_EQ(fake->messages[0].toRecipients, QStringList({"a@example.com", "b@example.com"}));
    EXPECT_EQ(fake->messages[0].subject, "Hello");
    EXPECT_EQ(fake->messages[0].body, "Hi there"); // edited: plain text
    EXPECT_FALSE(fake->messages[0].isHTML);

    auto other = std::make_shared<MailComposeViewController>();
    other->setMailComposeDelegate(&recorder);
    base->presentViewController(other, false);
    other->cancel();
    // No wait is needed here: cancel() reports before it returns, unlike send().
    EXPECT_EQ(recorder.results.last(), MailComposeResult::Cancelled);
    EXPECT_EQ(fake->messages.size(), 1);
}

// The post composer's limit.

using sheets::PostComposeViewController;

struct LimitCase {
    const char* name;
    QString service;
    QString link; // attached; empty: none
    QString text;
    bool accepted;
};

// GoogleTest finds this overload through the namespace of LimitCase, so it must stay beside the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

// 20 characters of address and 60 of path make 80, far from the 20 that Twitter counts, so the two
// ways of counting cannot give the same result by accident.
const QString kLongLink = QStringLiteral("https://example.com/") + QString(60, QLatin1Char('p'));

class PostComposerLimit : public SheetTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(PostComposerLimit, AnInitialTextOverTheLimitIsRefused)
{
    const LimitCase& c = GetParam();
    auto composer = std::make_shared<PostComposeViewController>(c.service);
    // The link goes in before the text, because the text is measured against what the link leaves.
    // With the order swapped, 120 characters would fit on their own and the case just over the
    // limit would be accepted.
    if (!c.link.isEmpty())
        composer->addURL(QUrl(c.link));
    EXPECT_EQ(composer->setInitialText(c.text), c.accepted);
    base->presentViewController(composer, false);
    // A refused text is dropped whole, not cut to the limit: the user then starts with an empty
    // view.
    EXPECT_EQ(composer->textView()->text(), c.accepted ? c.text : QString());
    EXPECT_GE(composer->remainingCharacters(), 0);
    // On screen the text is the user's: no initial text is taken any more.
    EXPECT_FALSE(composer->setInitialText(QStringLiteral("later")));
    base->dismissViewControllerAnimated(false);
}

// The cases sit on the limit or just past it where they can. For Twitter 119 + 1 + 20 is 140 and
// passes, while 120 + 1 + 20 is 141 and fails. The same kind of link in a Sina Weibo text gives
// 100 + 1 + 80 = 181, which is refused. 140 emoji are 280 UTF-16 units and must still pass, and
// the Facebook text is 5000 characters long.
INSTANTIATE_TEST_SUITE_P(
    Cases, PostComposerLimit,
    ::testing::Values(
        // 119 characters, a blank and the link as 20: 140.
        LimitCase{"TwitterFillsTheLimitBesideALink", "twitter", kLongLink, QString("a").repeated(119), true},
        LimitCase{"TwitterOneOverBesideALink", "twitter", kLongLink, QString("a").repeated(120), false},
        // A link in the text counts 20 on Twitter however long it is: 100 + 1 + 20.
        LimitCase{"TwitterLinkInTheTextCountsTwenty", "twitter", "", QString("b").repeated(100) + " " + kLongLink, true},
        // Sina Weibo counts the link's own 80 characters.
        LimitCase{"SinaWeiboLinkCountsItsLength", "sinaweibo", "", QString("b").repeated(100) + " " + kLongLink, false},
        LimitCase{"SinaWeiboAtTheLimit", "sinaweibo", "", QString("c").repeated(140), true},
        // An emoji is one character, not its two UTF-16 units.
        LimitCase{"EmojiCountOnce", "twitter", "", QString("\U0001F600").repeated(140), true},
        LimitCase{"FacebookTakesALongText", "facebook", kLongLink, QString("d ").repeated(2500), true}),
    [](const auto& info) { return std::string(info.param.name); });

// A fatal assertion may only stand in a function that returns void, and it leaves just this
// helper: after a failed tap the calling test runs on to its next check.
void tapBarItem(PostComposeViewController& composer, const std::shared_ptr<ui::BarButtonItem>& item)
{
    ASSERT_TRUE(uitest::tapBarButtonItem(*composer.bar(), item));
}

TEST_F(SheetTest, PostIsOffWhileTheTypedTextIsOverTheLimitAndHandsTheTextToItsOwner)
{
    auto composer = std::make_shared<PostComposeViewController>(SystemAccounts::kTwitter);
    composer->addURL(QUrl(kLongLink));
    composer->setAccounts({{"id-1", "alice", {}, {}}});
    QStringList sent;
    composer->onSend = [&](PostComposeViewController&, const QString& text) { sent << text; };
    // 118 characters, a blank and the link as 20 make 139, which leaves the 1 the counter shows.
    ASSERT_TRUE(composer->setInitialText(QString("a").repeated(118)));
    base->presentViewController(composer, false);
    EXPECT_EQ(composer->counterLabel()->text(), "1");
    ASSERT_TRUE(composer->isSendEnabled());

    // Typing past the limit turns Post off and the counter negative; a tap on Post then sends nothing.
    composer->textView()->becomeFirstResponder();
    // An empty range at position 118 is a caret behind the last character, so the typed letters
    // are appended and replace nothing.
    composer->textView()->setSelectedRange({118, 0});
    composer->textView()->insertText("xy");
    // 120 + 1 + 20 is 141, one over. Typing may pass the limit, unlike an initial text, so the
    // count can go below zero here.
    EXPECT_EQ(composer->remainingCharacters(), -1);
    EXPECT_EQ(composer->counterLabel()->text(), "-1");
    EXPECT_FALSE(composer->isSendEnabled());
    // The tap itself must succeed even though Post is off, since the helper asserts it. What is
    // tested is that the tap has no effect.
    tapBarItem(*composer, composer->postItem());
    EXPECT_TRUE(sent.isEmpty());

    // Back under the limit, Post hands over the text with the link.
    composer->textView()->deleteBackward();
    // Deleting the y leaves 119 characters, so the total is exactly 140: nothing remaining still
    // counts as within the limit.
    EXPECT_TRUE(composer->isSendEnabled());
    tapBarItem(*composer, composer->postItem());
    ASSERT_EQ(sent.size(), 1);
    // The link goes out at its full 80 characters after one blank. Its count of 20 serves only the
    // limit.
    EXPECT_EQ(sent[0], QString("a").repeated(118) + "x " + kLongLink);
    EXPECT_FALSE(composer->isSendEnabled()); // until the owner says how the send went
    base->dismissViewControllerAnimated(false);
}

TEST_F(SheetTest, TheNewPersonSheetSavesAVCardTheAddressBookReads)
{
    auto sheet = prefilledSheet();
    AddressBookPersonPtr saved;
    int calls = 0;
    sheet->setCompletion([&](AddressBookPersonPtr p) {
        saved = p;
        ++calls;
    });
    base->presentViewController(sheet, false);
    const auto fields = textFieldsOf(*sheet);
    ASSERT_EQ(fields.size(), 5u);
    // In a vCard a semicolon separates the parts of a name and a colon ends a property's name.
    // Written unescaped, this last name would be split up when it is read back.
    fields[1]->setText("Lovelace; ORG:Injected");
    fields[4]->setText("https://ada.example/");
    // The completion runs inside done(), so the checks below need no wait.
    sheet->done();
    ASSERT_EQ(calls, 1);
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->recordId, 0);

    // Opens the address book afresh and looks the person up by id, so the checks see what was
    // stored and not the object the sheet handed over.
    const auto book = AddressBook::open();
    const auto person = book->personWithRecordId(saved->recordId);
    ASSERT_TRUE(person);
    EXPECT_EQ(person->firstName, "Ada");
    EXPECT_EQ(person->lastName, "Lovelace; ORG:Injected"); // escaped, not a property
    EXPECT_TRUE(person->organization.isEmpty());
    EXPECT_EQ(person->emails, QStringList({"ada@example.com"}));
    // The prefilled person carried no label for its e-mail; "work" is added on the way to the
    // stored card. The typed address gets "homepage" in the same way.
    EXPECT_EQ(person->emailLabels, QStringList({"work"}));
    ASSERT_EQ(person->socialProfiles.size(), 1);
    EXPECT_EQ(person->socialProfiles[0].label, "twitter");
    EXPECT_EQ(person->socialProfiles[0].value, "ada");
    ASSERT_EQ(person->urls.size(), 1);
    EXPECT_EQ(person->urls[0].label, "homepage");
    EXPECT_EQ(person->urls[0].value, "https://ada.example/");
}

TEST_F(SheetTest, CancellingTheNewPersonSheetWritesNothing)
{
    auto sheet = std::make_shared<NewPersonViewController>();
    // Starts as a real person so that the null at the end proves something: had the completion not
    // run, this object would still be there and the check would fail.
    AddressBookPersonPtr saved = std::make_shared<const AddressBookPerson>();
    sheet->setCompletion([&](AddressBookPersonPtr p) { saved = p; });
    base->presentViewController(sheet, false);
    sheet->cancel();
    EXPECT_FALSE(saved);
    // Relies on the fixture having emptied the folder; a card left by an earlier test would show
    // up here.
    EXPECT_TRUE(AddressBook::open()->allPeople().isEmpty());
}

// Reference images.

const QString kReferenceFolder = QStringLiteral("platform/sheets/reference");

// Takes a function that makes the sheet, not a finished sheet, so that the sheet is built only
// after the device is configured and its window is up. Anything a sheet reads from the device
// while it is constructed then fits the kind being drawn.
QImage renderSheet(ui::Device::Kind kind, const std::function<std::shared_ptr<ui::ViewController>()>& make)
{
    ui::Device::configure(kind, 1);
    ui::Animations::setCompletesImmediately(true);
    // Declared outside the block so that the picture outlives the window and its controllers,
    // which are gone before the last round of events.
    QImage image;
    {
        auto window = std::make_shared<ui::Window>();
        auto base = std::make_shared<ui::ViewController>();
        window->setBackgroundColor(ui::Color::gray());
        window->setRootViewController(base);
        base->view()->setBackgroundColor(ui::Color::white(0.85));
        window->makeKeyAndVisible();
        base->presentViewController(make(), false);
        // Lets work that was queued during the presentation run before the picture is taken.
        QCoreApplication::processEvents();
        image = ui::Screen::main().snapshot();
        base->dismissViewControllerAnimated(false);
        window->setHidden(true);
    }
    // Handles what the teardown posted now, so that it does not reach the next case, which may be
    // set up as another device.
    QCoreApplication::processEvents();
    return image;
}

struct ReferenceCase {
    const char* name;
    ui::Device::Kind kind;
};

// Does not build on SheetTest, whose window and base controller are created with the fixture,
// before a case could choose its device.
class SheetReferenceTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(SheetReferenceTest, MailComposerMatchesItsReference)
{
    const QImage image = renderSheet(GetParam().kind, [] {
        auto mail = std::make_shared<MailComposeViewController>();
        mail->setToRecipients({"support@example.com"});
        mail->setSubject("Feedback on reading offline");
        mail->setMessageBody("<p>Hello,</p><p>Saved pages open quickly offline.</p>", true);
        mail->addAttachmentData(QByteArray(2048, 'x'), "image/png", "screen.png");
        return mail;
    });
    uitest::expectMatchesReference(image, kReferenceFolder, QStringLiteral("mail-composer-") + GetParam().name);
}

TEST_P(SheetReferenceTest, NewPersonSheetMatchesItsReference)
{
    // The last name is filled in here, so the picture covers a prefilled value that the saving
    // test leaves out and types itself.
    const QImage image = renderSheet(GetParam().kind, [] { return prefilledSheet("Lovelace"); });
    uitest::expectMatchesReference(image, kReferenceFolder, QStringLiteral("new-person-") + GetParam().name);
}

TEST_P(SheetReferenceTest, PostComposerMatchesItsReference)
{
    const QImage image = renderSheet(GetParam().kind, [] {
        auto composer = std::make_shared<PostComposeViewController>(SystemAccounts::kTwitter);
        composer->setAccounts({{"id-1", "stowly_reader", {}, {}}, {"id-2", "second", {}, {}}});
        composer->addURL(QUrl("https://example.com/articles/bridges"));
        // The answer is not checked, but the text fits: 63 characters, a blank and the link as 20
        // make 84 of 140. If it were refused, the view would stay empty and the picture would
        // differ from its reference.
        composer->setInitialText("\u201CThe longest bridges are built a span at a time.\u201D (via @Stowly)");
        // As the sharing screens show it: a form sheet on a tablet.
        composer->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
        return composer;
    });
    uitest::expectMatchesReference(image, kReferenceFolder, QStringLiteral("post-composer-") + GetParam().name);
}

// The names become the ends of the reference files' names, such as "mail-composer-phone", so
// renaming a case means renaming its pictures.
INSTANTIATE_TEST_SUITE_P(Devices, SheetReferenceTest,
                         ::testing::Values(ReferenceCase{"phone", ui::Device::Kind::Phone},
                                           ReferenceCase{"tablet", ui::Device::Kind::Tablet}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
