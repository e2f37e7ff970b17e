// The sharers' forms, shown by the sharing helper over a window and driven with synthesised touches: the label
// width, values kept while cells are reused in a form taller than the screen, start values of rows never shown,
// switches, single and multiple choice from static and fetched option lists (a provider answering at once or
// later, an empty or failed fetch), Cancel. Reference images of a login form, a share form with every row type
// and an option list, on phone and tablet.
#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "screens/MGNNavigationController.h"
#include "sharing/core/RLYClock.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/SharingFixtures.h"
#include "sharing/ui/RLYFormController.h"
#include "support/ReferenceImage.h"
#include "support/Wait.h"
#include "support/screens/TableScreenTest.h"
#include "support/ui/Alerts.h"

#include <gtest/gtest.h>

#include <ostream>

namespace form_test {
namespace {

using Type = RLYFormFieldSettings::Type;

// Sets the four members that every kind of row needs and leaves the rest at their defaults;
// optionField builds on it for the option rows.
RLYFormFieldSettings field(const QString& label, const QString& key, int type, const QString& start = QString())
{
    RLYFormFieldSettings f;
    f.label = label;
    f.key = key;
    f.type = type;
    f.start = start;
    return f;
}

RLYFormFieldSettings optionField(const QStringList& options, bool multiple, bool isStatic,
                                 const std::shared_ptr<RLYFormOptionProvider>& provider = nullptr,
                                 const QString& start = QString())
{
    // The key is fixed to "list", so the tests read the choice from the form's values under that
    // name.
    RLYFormFieldSettings f = field(QStringLiteral("List"), QStringLiteral("list"), Type::Options, start);
    f.options = options;
    // This title turns up in the alert for an empty or failed fetch: "Could not find any Lists".
    f.optionsTitle = QStringLiteral("Lists");
    f.allowMultiple = multiple;
    // Static options are used as given and the provider is not asked; otherwise they are what the
    // row has until the provider answers.
    f.staticOptions = isStatic;
    f.optionProvider = provider;
    // What the row shows when nothing is chosen, as in the MultipleNothingChosen case.
    f.optionDetailLabelDefault = QStringLiteral("None");
    return f;
}

// A provider that answers at once or keeps the answer for the test to give.
class Provider : public RLYFormOptionProvider {
public:
    // AtOnce, Empty and Fails call back before enumerateOptions has returned, so the list must
    // cope with an answer while it is still asking. Later leaves the list loading until the test
    // calls answer().
    enum class Mode { AtOnce, Later, Empty, Fails };
    Mode mode = Mode::AtOnce;
    QStringList options{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    // Weak, so that the provider does not prolong the receiver's life; an answer given after the
    // receiver is gone does nothing.
    std::weak_ptr<RLYFormOptionAnswer> waiting;
    int asked = 0;
    int cancelled = 0;

    void enumerateOptions(const std::shared_ptr<RLYFormOptionAnswer>& list) override
    {
        ++asked;
        switch (mode) {
        case Mode::AtOnce:
            list->optionsEnumerated(options);
            break;
        case Mode::Empty:
            list->optionsEnumerated({});
            break;
        case Mode::Fails:
            list->optionsEnumerationFailedWithError(STWError{QStringLiteral("test"), 1, QStringLiteral("down")});
            break;
        case Mode::Later:
            waiting = list;
            break;
        }
    }
    // Only counts. The waiting receiver is not cleared, so a test can still send an answer after
    // the cancellation and see that it is ignored.
    void cancelEnumerateOptions(RLYFormOptionAnswer*) override { ++cancelled; }
    void answer()
    {
        if (auto list = waiting.lock())
            list->optionsEnumerated(options);
    }
};

// Taps are given in window coordinates, so the rectangle is converted out of the view first; this
// takes account of a table's scroll offset as well.
ui::Point centreInWindow(const ui::View& view, const ui::Rect& rect)
{
    const ui::Rect r = view.convertRectToView(rect, nullptr);
    return ui::Point(r.midX(), r.midY());
}

// Holds a request whose callbacks only record, and shows the form through the real sharing helper.
// The tests act by tapping and then read validated, cancels, dismissals and the form's own values.
class FormTest : public tables::ScreenTest {
protected:
    void SetUp() override { start(false); }

    // Separate from SetUp so that the image tests can choose the device from their parameter. The
    // helper is reset before it gets this test's root controller, because it is one shared object
    // that may hold state from an earlier test.
    void start(bool tablet)
    {
        tables::useDevice(tablet, tables::Theme::Light);
        ui::Animations::setCompletesImmediately(true);
        clock = std::make_shared<sharing_test::FakeClock>();
        RLYClock::setShared(clock);
        headless = std::make_shared<HeadlessSharedDelegate>();
        STWSharedDelegate::setMainDelegate(headless);
        root = std::make_shared<MGNNavigationController>(std::make_shared<ui::ViewController>());
        root->setNavigationBarHidden(true, false);
        window = tables::show(root);
        RLYHelper::currentHelper().resetForTesting();
        RLYHelper::setRootViewController(root);
        // Every departure a screen reports is recorded before the helper hears it.
        RLY::setDismissalHandler([this](const void* screen) {
            dismissals.push_back(screen);
            RLYHelper::currentHelper().viewWasDismissed(screen);
        });
    }

    void TearDown() override
    {
        // An alert left open by a failed test would otherwise stay visible into the next one,
        // where the tests look at the last visible alert.
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        // The handler set in start() captures this fixture, which is about to be destroyed. It is
        // replaced before the helper is reset, so a screen reported during the reset is no longer
        // recorded here.
        RLY::setDismissalHandler([](const void* screen) { RLYHelper::currentHelper().viewWasDismissed(screen); });
        RLYHelper::currentHelper().resetForTesting();
        STWSharedDelegate::setMainDelegate(nullptr);
        RLYClock::setShared(nullptr);
        tables::ScreenTest::TearDown();
    }

    // Layout runs on both sides of the event turn: first so that events meet views with their
    // frames in place, then again because those events may have pushed a screen or reloaded a
    // table.
    static void settle()
    {
        ui::View::runLayoutPass();
        test::runEventsFor(30);
        ui::View::runLayoutPass();
    }

    // Shows a form of these sections through the sharing helper.
    std::shared_ptr<RLYFormController> show(const QList<RLYFormSection>& sections, bool autoSelect = false,
                                            const QString& title = QStringLiteral("Login"),
                                            const QString& button = QStringLiteral("Login"))
    {
        // Kept as a member so that the request lives as long as the fixture whose counters its
        // callbacks change.
        request = std::make_shared<RLYFormRequest>();
        request->title = title;
        request->rightButtonTitle = button;
        request->sections = sections;
        request->autoSelect = autoSelect;
        // Just records the values and does not tell the form to finish, so the form stays open
        // after validating and the test can go on with it.
        request->validate = [this](const RLYFormValues& values) { validated.push_back(values); };
        request->cancel = [this] { ++cancels; };
        auto form = RLYFormController::make(request);
        RLYHelper::currentHelper().showViewController(form);
        settle();
        return form;
    }

    void tap(const ui::View& view, const ui::Rect& rect)
    {
        ui::Screen::main().tap(centreInWindow(view, rect));
        settle();
    }
    // The row is scrolled into view first and its rectangle read only after settling, since a tap
    // needs the row to be on the screen. Usable for both the form and an option list.
    void tapRow(ui::TableViewController& screen, int section, int row)
    {
        auto table = screen.tableView();
        table->scrollToRowAtIndexPath(ui::IndexPath(section, row), ui::TableViewScrollPosition::None, false);
        settle();
        tap(*table, table->rectForRowAtIndexPath(ui::IndexPath(section, row)));
    }
    void tapItem(const ui::BarButtonItemPtr& item)
    {
        // A failed ASSERT leaves this helper but not the test that called it, which then carries
        // on; the test is still marked as failed.
        ASSERT_TRUE(item);
        auto view = item->view();
        ASSERT_TRUE(view);
        tap(*view, view->bounds());
    }
    // Gives null for a row that is off the screen, because the table keeps cells for the rows it
    // shows. Several tests use this to find out whether a row has a cell at the moment.
    std::shared_ptr<RLYFormFieldCell> cellAt(RLYFormController& form, int section, int row)
    {
        return std::dynamic_pointer_cast<RLYFormFieldCell>(
            form.tableView()->cellForRowAtIndexPath(ui::IndexPath(section, row)));
    }
    // The option list the form pushed, when it is on top.
    std::shared_ptr<RLYFormOptionController> shownList(RLYFormController& form)
    {
        auto* nav = form.navigationController();
        return nav ? std::dynamic_pointer_cast<RLYFormOptionController>(nav->topViewController()) : nullptr;
    }
    // A missing cell and an empty detail text give the same result, so a row that may be off the
    // screen needs a check of its own.
    static QString detailOf(const std::shared_ptr<RLYFormFieldCell>& cell)
    {
        return cell && cell->detailTextLabel() ? cell->detailTextLabel()->text() : QString();
    }

    std::shared_ptr<sharing_test::FakeClock> clock;
    std::shared_ptr<HeadlessSharedDelegate> headless;
    std::shared_ptr<MGNNavigationController> root;
    std::shared_ptr<RLYFormRequest> request;
    // One entry for each validation, holding the values of every section; value(0) is the first
    // section, a map from field key to value.
    std::vector<RLYFormValues> validated;
    int cancels = 0;
    // The pointers serve as identities and are not dereferenced, as the screens may be gone by
    // then; the tests look at how many there are.
    std::vector<const void*> dismissals;
};

// ---- label width ----

struct WidthCase {
    const char* name;
    // The rows of the form's first section, the ones the width is taken from.
    QList<RLYFormFieldSettings> first;
    QString widest; // the caption that sets the width; empty: 0
};

// GoogleTest finds this by argument-dependent lookup, so it must stand in the same namespace as
// the type. Without it a failing case would be printed as raw bytes.
void PrintTo(const WidthCase& c, std::ostream* os)
{
    *os << c.name;
}


class FormLabelWidth : public FormTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(FormLabelWidth, ComesFromTheFirstSectionsOneLineRows)
{
    const WidthCase c = GetParam();
    // A caption wider than any that should count, placed in the second section: if later sections
    // were measured too, the expected width would be wrong in every case.
    const RLYFormSection later{QString(), QString(),
                               {field(QStringLiteral("A much longer caption"), QStringLiteral("later"), Type::Text)}};
    auto form = show({RLYFormSection{QString(), QString(), c.first}, later});
    // Measured with the bold 17-point font; an expected width taken from any other font would not
    // match the form's.
    const double expected = c.widest.isEmpty() ? 0 : ui::Font::boldSystemFont(17).widthOfText(c.widest);
    EXPECT_DOUBLE_EQ(form->labelWidth(), expected);
    // Every cell gets it; the field of the later section starts 24 points after it.
    auto cell = cellAt(*form, 1, 0);
    ASSERT_TRUE(cell);
    EXPECT_DOUBLE_EQ(cell->labelWidth(), expected);
    EXPECT_DOUBLE_EQ(cell->textField()->frame().origin.x, expected + 24);
}

// Text and password rows count, whichever is wider. Switch, text view and option rows do not, even
// with long captions, so the third case gives a width of 0 and the later field starts at 24.
INSTANTIATE_TEST_SUITE_P(
    Forms, FormLabelWidth,
    ::testing::Values(
        WidthCase{"LoginRows",
                  {field(QStringLiteral("Username"), QStringLiteral("username"), Type::Text),
                   field(QStringLiteral("Password"), QStringLiteral("password"), Type::Password)},
                  QStringLiteral("Username")},
        WidthCase{"PasswordIsTheWidest",
                  {field(QStringLiteral("Tag"), QStringLiteral("t"), Type::Text),
                   field(QStringLiteral("Secret phrase"), QStringLiteral("p"), Type::Password)},
                  QStringLiteral("Secret phrase")},
        WidthCase{"OtherRowsDoNotCount",
                  {field(QStringLiteral("Shared with everybody"), QStringLiteral("s"), Type::Switch, "0"),
                   field(QStringLiteral("Notes and more notes"), QStringLiteral("n"), Type::TextView),
                   optionField({QStringLiteral("A")}, false, true)},
                  QString()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- values ----

QList<RLYFormFieldSettings> manyRows(int count)
{
    // Captions, keys and start values all carry the row's index, so a value that ends up in the
    // wrong row is recognised at once: row 3 has the key "row3" and starts as "start 3".
    QList<RLYFormFieldSettings> rows;
    for (int i = 0; i < count; ++i)
        rows << field(QStringLiteral("Row %1").arg(i), QStringLiteral("row%1").arg(i), Type::Text,
                      QStringLiteral("start %1").arg(i));
    return rows;
}

TEST_F(FormTest, ValuesEnteredSurviveTheirCellsReuseAndShowAgain)
{
    auto form = show({RLYFormSection{QString(), QString(), manyRows(24)}});
    // With more than two screens of content, scrolling to the end is sure to take the first row
    // off the screen, which is what frees its cell for another row.
    ASSERT_GT(form->tableView()->contentSize().height, form->tableView()->bounds().size.height * 2);

    tapRow(*form, 0, 0);
    auto first = cellAt(*form, 0, 0);
    ASSERT_TRUE(first && first->textField()->isEditing());
    // Selecting the whole text makes the insertion replace "start 0"; the last row below is edited
    // without a selection, so its new text follows the start value.
    first->textField()->setSelectedRange({0, int(first->textField()->text().size())});
    first->textField()->insertText(QStringLiteral("typed at the top"));

    tapRow(*form, 0, 23);
    auto last = cellAt(*form, 0, 23);
    ASSERT_TRUE(last);
    // The first row's cell now shows another row.
    EXPECT_FALSE(form->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
    last->textField()->insertText(QStringLiteral(" and more"));

    form->tableView()->scrollToRowAtIndexPath(ui::IndexPath(0, 0), ui::TableViewScrollPosition::Top, false);
    settle();
    auto again = cellAt(*form, 0, 0);
    ASSERT_TRUE(again);
    // The text has to come back from what the form stored, since the cell that was typed into has
    // been used for other rows in between.
    EXPECT_EQ(again->textField()->text(), QStringLiteral("typed at the top"));

    const QVariantMap values = form->formValues().value(0);
    EXPECT_EQ(values.value("row0").toString(), QStringLiteral("typed at the top"));
    EXPECT_EQ(values.value("row23").toString(), QStringLiteral("start 23 and more"));
    // All 24 rows are in the values, including those in the middle that were not edited.
    EXPECT_EQ(values.size(), 24);
}

TEST_F(FormTest, RowsNeverShownGiveTheirStartValues)
{
    // Twenty text rows come first, to push the switch and the text view, rows 20 and 21, below the
    // screen.
    QList<RLYFormFieldSettings> rows = manyRows(20);
    rows << field(QStringLiteral("Shared"), QStringLiteral("shared"), Type::Switch, QStringLiteral("1"));
    rows << field(QStringLiteral("Notes"), QStringLiteral("notes"), Type::TextView, QStringLiteral("kept"));
    auto form = show({RLYFormSection{QString(), QString(), rows}});
    // Makes sure the switch row has no cell, so the values checked below cannot have come from a
    // control.
    ASSERT_FALSE(form->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 20)));

    tapItem(form->navigationItem()->rightBarButtonItem());
    ASSERT_EQ(validated.size(), 1u);
    const QVariantMap values = validated.front().value(0);
    EXPECT_EQ(values.value("shared").toString(), QStringLiteral("1"));
    EXPECT_EQ(values.value("notes").toString(), QStringLiteral("kept"));
    EXPECT_EQ(values.value("row19").toString(), QStringLiteral("start 19"));
}

// Each row's editor is named after the row's caption (so assistive technology and the automation driver find
// it), also in a cell reused from another row.
TEST_F(FormTest, EachEditorAnswersToItsRowsCaption)
{
    QList<RLYFormFieldSettings> rows = manyRows(20);
    rows << field(QStringLiteral("Password"), QStringLiteral("password"), Type::Password);
    rows << field(QStringLiteral("Shared"), QStringLiteral("shared"), Type::Switch, QStringLiteral("0"));
    rows << field(QStringLiteral("Notes"), QStringLiteral("notes"), Type::TextView);
    auto form = show({RLYFormSection{QString(), QString(), rows}});
    ASSERT_EQ(cellAt(*form, 0, 0)->textField()->accessibilityLabel(), QStringLiteral("Row 0"));

    // Rows 20, 21 and 22 are the password, the switch and the notes; bringing the last one to the
    // bottom leaves all three visible.
    form->tableView()->scrollToRowAtIndexPath(ui::IndexPath(0, 22), ui::TableViewScrollPosition::Bottom, false);
    settle();
    ASSERT_FALSE(form->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0))) << "no cell was reused";
    auto password = cellAt(*form, 0, 20);
    auto shared = cellAt(*form, 0, 21);
    auto notes = cellAt(*form, 0, 22);
    ASSERT_TRUE(password && shared && shared->toggle() && notes);
    EXPECT_EQ(password->textField()->accessibilityLabel(), QStringLiteral("Password"));
    EXPECT_EQ(shared->toggle()->accessibilityLabel(), QStringLiteral("Shared"));
    EXPECT_EQ(notes->textView()->accessibilityLabel(), QStringLiteral("Notes"));
    EXPECT_TRUE(password->accessibilityLabel().isEmpty()) << "a row with an editor answers through the editor";
}

// An option row has no editor: the row itself answers to its caption, and each row of its list to its option, also
// in a cell reused from an option row.
TEST_F(FormTest, OptionRowsAndTheirListsAnswerToWhatTheyShow)
{
    QList<RLYFormFieldSettings> rows{optionField({QStringLiteral("A"), QStringLiteral("B")}, true, true)};
    rows << manyRows(20);
    auto form = show({RLYFormSection{QString(), QString(), rows}});
    ASSERT_EQ(cellAt(*form, 0, 0)->accessibilityLabel(), QStringLiteral("List"));

    form->tableView()->scrollToRowAtIndexPath(ui::IndexPath(0, 20), ui::TableViewScrollPosition::Bottom, false);
    settle();
    // Row 0 is the option row, so the text rows are 1 to 20. Those off the screen have no cell and
    // are skipped; any visible one that took over the option row's cell must have lost the row's
    // own label.
    for (int row = 1; row <= 20; ++row)
        if (auto cell = cellAt(*form, 0, row))
            EXPECT_TRUE(cell->accessibilityLabel().isEmpty()) << "row " << row;

    form->tableView()->scrollToRowAtIndexPath(ui::IndexPath(0, 0), ui::TableViewScrollPosition::Top, false);
    settle();
    // The option row's cell may have been reused as well, so it is brought back to the top before
    // it is tapped.
    tapRow(*form, 0, 0);
    auto list = shownList(*form);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0))->accessibilityLabel(), QStringLiteral("A"));
    EXPECT_EQ(list->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 1))->accessibilityLabel(), QStringLiteral("B"));
}

struct SwitchCase {
    const char* name;
    QString start;
    // Each tap flips the switch, so two taps starting from "0" end at "0" again.
    int taps;
    QString expected;
};

void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << c.name;
}


class FormSwitch : public FormTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(FormSwitch, ShowsItsStartAndGivesOneOrZero)
{
    const SwitchCase c = GetParam();
    auto form = show({RLYFormSection{QString(), QString(),
                                     {field(QStringLiteral("Shared"), QStringLiteral("shared"), Type::Switch, c.start)}}});
    auto cell = cellAt(*form, 0, 0);
    ASSERT_TRUE(cell && cell->toggle());
    // Checked before the first tap, so that a switch ignoring its start value is not hidden by the
    // taps that follow.
    EXPECT_EQ(cell->toggle()->isOn(), c.start == QLatin1String("1"));
    for (int i = 0; i < c.taps; ++i)
        tap(*cell->toggle(), cell->toggle()->bounds());
    EXPECT_EQ(cell->toggle()->isOn(), c.expected == QLatin1String("1"));
    EXPECT_EQ(form->formValues().value(0).value("shared").toString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Forms, FormSwitch,
                         ::testing::Values(SwitchCase{"OnStaysOn", "1", 0, "1"}, SwitchCase{"OnTurnedOff", "1", 1, "0"},
                                           SwitchCase{"OffTurnedOn", "0", 1, "1"},
                                           SwitchCase{"OffTwiceIsOff", "0", 2, "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Needs autoSelect, passed as true to show(), for the first field to be editing without a tap.
TEST_F(FormTest, ReturnInAFieldValidatesAndCancelLeavesOnce)
{
    auto form = show({RLYFormSection{QString(), QString(),
                                     {field(QStringLiteral("Username"), QStringLiteral("username"), Type::Text),
                                      field(QStringLiteral("Password"), QStringLiteral("password"), Type::Password)}}},
                     true);
    // The first row has the keyboard when the form appears.
    auto user = cellAt(*form, 0, 0);
    ASSERT_TRUE(user && user->textField()->isEditing());
    user->textField()->insertText(QStringLiteral("ann"));
    // A newline typed into a one-line field acts as the Return key: it ends editing and validates,
    // and is not part of the value "ann".
    user->textField()->insertText(QStringLiteral("\n"));
    ASSERT_EQ(validated.size(), 1u);
    EXPECT_EQ(validated.front().value(0).value("username").toString(), QStringLiteral("ann"));
    EXPECT_EQ(validated.front().value(0).value("password").toString(), QString(""));
    EXPECT_FALSE(user->textField()->isEditing());
    EXPECT_TRUE(dismissals.empty()) << "validating never closes the form";

    tapItem(form->navigationItem()->leftBarButtonItem());
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(RLYHelper::currentHelper().currentView());
    EXPECT_FALSE(root->presentedViewController());
    // Cancel must be reported once and not a second time when the screen itself goes away; one
    // cancel callback and one dismissal together show that.
    EXPECT_EQ(dismissals.size(), 1u);
}

// ---- option lists ----

struct ChoiceCase {
    const char* name;
    bool multiple;
    bool isStatic;
    // Without effect for static options, which are not fetched.
    Provider::Mode mode;
    // Rows tapped in this order; with several choices allowed, tapping a chosen row again takes it
    // out.
    std::vector<int> taps;
    // Row numbers joined by commas in the order they were chosen, or "-1" when nothing is.
    QString curIndexes;
    QString detail;
    QVariant value; // invalid: left out of the values
};

void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}


class FormChoice : public FormTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(FormChoice, TapsChooseAndTheRowShowsTheChoice)
{
    const ChoiceCase c = GetParam();
    auto provider = std::make_shared<Provider>();
    provider->mode = c.mode;
    // A fetched list begins with a single placeholder row, which the provider's answer replaces by
    // three options.
    const QStringList items = c.isStatic ? QStringList{"A", "B", "C"} : QStringList{"Loading"};
    auto form = show({RLYFormSection{QString(), QString(),
                                     {optionField(items, c.multiple, c.isStatic, provider, c.multiple ? "" : "Loading")}}});
    tapRow(*form, 0, 0);
    auto list = shownList(*form);
    ASSERT_TRUE(list);
    EXPECT_TRUE(dismissals.empty()) << "pushing the list is not a dismissal";
    // Opening the list asks the provider once, and static options do not ask it at all.
    EXPECT_EQ(provider->asked, c.isStatic ? 0 : 1);
    if (c.mode == Provider::Mode::Later && !c.isStatic) {
        // The placeholder is no choice.
        tapRow(*list, 0, 0);
        EXPECT_EQ(shownList(*form), list);
        EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 1);
        provider->answer();
        settle();
    }
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 3);
    for (int row : c.taps)
        tapRow(*list, 0, row);
    if (c.multiple) {
        EXPECT_EQ(shownList(*form), list) << "several choices stay open until Done";
        // The indexes change with every tap, while the row's value and detail are checked only
        // after Done.
        EXPECT_EQ(list->row()->settings.curIndexes, c.curIndexes);
        tapItem(list->navigationItem()->rightBarButtonItem());
    }
    // A single choice closes the list by its own tap; several choices close it by the Done button
    // just tapped.
    EXPECT_FALSE(shownList(*form));
    EXPECT_EQ(list->row()->settings.curIndexes, c.curIndexes);
    EXPECT_EQ(detailOf(cellAt(*form, 0, 0)), c.detail);
    // With nothing chosen the key is missing from the map, so value() gives an invalid QVariant,
    // the same as the case's expected one.
    EXPECT_EQ(form->formValues().value(0).value("list"), c.value);
    EXPECT_TRUE(dismissals.empty());
}

// In MultipleFetchedLater the taps 2, 0, 2 give "2", then "2,0", then "0", which is A. In
// MultipleNothingChosen the taps 1, 1 give "1" and then "-1", so the row shows "None".
// MultipleStatic keeps the order of tapping and gives "C,A" rather than "A,C".
INSTANTIATE_TEST_SUITE_P(
    Forms, FormChoice,
    ::testing::Values(
        ChoiceCase{"SingleStatic", false, true, Provider::Mode::AtOnce, {1}, "1", "B", QVariant("B")},
        ChoiceCase{"SingleFetchedAtOnce", false, false, Provider::Mode::AtOnce, {2}, "2", "C", QVariant("C")},
        ChoiceCase{"SingleFetchedLater", false, false, Provider::Mode::Later, {0}, "0", "A", QVariant("A")},
        ChoiceCase{"MultipleStatic", true, true, Provider::Mode::AtOnce, {2, 0}, "2,0", "C,A", QVariant("C,A")},
        ChoiceCase{"MultipleFetchedLater", true, false, Provider::Mode::Later, {2, 0, 2}, "0", "A", QVariant("A")},
        ChoiceCase{"MultipleNothingChosen", true, true, Provider::Mode::AtOnce, {1, 1}, "-1", "None", QVariant()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormTest, CancelInTheListKeepsTheValueAndTheCheckmarksShowAgain)
{
    auto form = show({RLYFormSection{QString(), QString(), {optionField({"A", "B", "C"}, true, true, nullptr, "B")}}});
    tapRow(*form, 0, 0);
    auto list = shownList(*form);
    ASSERT_TRUE(list);
    tapRow(*list, 0, 2);
    // Cancel leaves the row's value and detail at B, but the tapped row stays in the chosen
    // indexes: opening the list again still shows the checkmark on C. The value is taken over by
    // Done, not by each tap.
    tapItem(list->navigationItem()->leftBarButtonItem());
    EXPECT_FALSE(shownList(*form));
    EXPECT_EQ(form->formValues().value(0).value("list").toString(), QStringLiteral("B"));
    EXPECT_EQ(detailOf(cellAt(*form, 0, 0)), QStringLiteral("B"));

    tapRow(*form, 0, 0);
    auto again = shownList(*form);
    ASSERT_TRUE(again);
    auto checked = again->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 2));
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
}

TEST_F(FormTest, CancelWhileFetchingTellsTheProviderAndALateAnswerIsIgnored)
{
    auto provider = std::make_shared<Provider>();
    provider->mode = Provider::Mode::Later;
    auto form = show({RLYFormSection{QString(), QString(), {optionField({"Inbox"}, false, false, provider, "Inbox")}}});
    tapRow(*form, 0, 0);
    auto list = shownList(*form);
    ASSERT_TRUE(list && list->isLoading());
    tapItem(list->navigationItem()->leftBarButtonItem());
    EXPECT_EQ(provider->cancelled, 1);
    // The provider still has its receiver after being cancelled, so this sends a real answer to a
    // list that has been left.
    provider->answer();
    settle();
    EXPECT_FALSE(shownList(*form));
    EXPECT_EQ(form->formValues().value(0).value("list").toString(), QStringLiteral("Inbox"));
}

struct NoOptionsCase {
    const char* name;
    Provider::Mode mode;
};

void PrintTo(const NoOptionsCase& c, std::ostream* os)
{
    *os << c.name;
}


class FormNoOptions : public FormTest, public ::testing::WithParamInterface<NoOptionsCase> {};

TEST_P(FormNoOptions, SaysSoAndTheRowKeepsItsValue)
{
    auto provider = std::make_shared<Provider>();
    provider->mode = GetParam().mode;
    auto form = show({RLYFormSection{QString(), QString(), {optionField({"Inbox"}, false, false, provider, "Inbox")}}});
    tapRow(*form, 0, 0);
    // The provider answers while the list is opening, so the alert is already up when the tap has
    // settled.
    ASSERT_FALSE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(ui::AlertView::visibleAlerts().back()->title(), QStringLiteral("No Options"));
    EXPECT_EQ(ui::AlertView::visibleAlerts().back()->message(), QStringLiteral("Could not find any Lists"));
    // Cancel in the alert also leaves the option list, and the row goes back to showing "Inbox"
    // with its value unchanged.
    ASSERT_TRUE(uitest::tapAlertButton(QStringLiteral("Cancel")));
    settle();
    EXPECT_FALSE(shownList(*form));
    EXPECT_EQ(form->formValues().value(0).value("list").toString(), QStringLiteral("Inbox"));
    EXPECT_EQ(detailOf(cellAt(*form, 0, 0)), QStringLiteral("Inbox"));
}

INSTANTIATE_TEST_SUITE_P(Forms, FormNoOptions,
                         ::testing::Values(NoOptionsCase{"EmptyList", Provider::Mode::Empty},
                                           NoOptionsCase{"FailedFetch", Provider::Mode::Fails}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormRow, OptionValueForIndexes)
{
    RLYFormRow row;
    row.settings.options = {"A", "B", "C"};
    // "-1" stands for no choice and is passed through as it is; an empty string gives the same
    // result. Otherwise the options are joined in the order of the indexes, not of the list.
    EXPECT_EQ(row.optionPickerValueForIndexes("-1"), QStringLiteral("-1"));
    EXPECT_EQ(row.optionPickerValueForIndexes("0,2"), QStringLiteral("A,C"));
    EXPECT_EQ(row.optionPickerValueForIndexes("2,0"), QStringLiteral("C,A"));
    EXPECT_EQ(row.optionPickerValueForIndexes(""), QStringLiteral("-1"));
}

// ---- reference images ----

struct LookCase {
    const char* name;
    bool tablet;
    int screen; // 0 login, 1 share form, 2 option list
};

void PrintTo(const LookCase& c, std::ostream* os)
{
    *os << c.name;
}


class FormLook : public FormTest, public ::testing::WithParamInterface<LookCase> {
protected:
    // Replaces the phone setup of the base class, because the device comes from the parameter; the
    // test calls start() itself, and the inherited TearDown still cleans up.
    void SetUp() override {}
};

TEST_P(FormLook, MatchesTheStoredScreen)
{
    const LookCase c = GetParam();
    start(c.tablet);
    std::shared_ptr<RLYFormController> form;
    if (c.screen == 0) {
        form = show({RLYFormSection{QString(), QStringLiteral("Create an account at https://pinboard.in"),
                                    {field(QStringLiteral("Username"), QStringLiteral("username"), Type::Text),
                                     field(QStringLiteral("Password"), QStringLiteral("password"), Type::Password)}}});
        // Set straight on the cells, not typed, so no field is editing and no cursor or keyboard
        // gets into the picture.
        cellAt(*form, 0, 0)->textField()->setText(QStringLiteral("ann"));
        cellAt(*form, 0, 1)->textField()->setText(QStringLiteral("secret"));
    } else {
        auto provider = std::make_shared<Provider>();
        provider->options = {QStringLiteral("Inbox"), QStringLiteral("Read Later"), QStringLiteral("Recipes")};
        RLYFormFieldSettings list = optionField({QStringLiteral("Inbox")}, false, false, provider, "Inbox");
        // Marks the first option as chosen, in line with the start value "Inbox". The provider's
        // list also begins with "Inbox", so the index still fits after the fetch.
        list.curIndexes = QStringLiteral("0");
        form = show({RLYFormSection{
            QString(), QStringLiteral("https://example.com/bridges"),
            {field(QStringLiteral("Title"), QStringLiteral("title"), Type::Text, QStringLiteral("How bridges are built")),
             field(QStringLiteral("Password"), QStringLiteral("password"), Type::Password, QStringLiteral("secret")),
             list, field(QStringLiteral("Shared"), QStringLiteral("shared"), Type::Switch, QStringLiteral("1")),
             field(QStringLiteral("Notes"), QStringLiteral("text"), Type::TextView,
                   QStringLiteral("Read on the train; the part about cables is the best."))}}},
                    false, QString(), QStringLiteral("Send to Pinboard"));
        // The list is the third row, after the title and the password. The provider answers at
        // once, so the picture shows the three fetched options.
        if (c.screen == 2) {
            tapRow(*form, 0, 2);
            ASSERT_TRUE(shownList(*form));
            shownList(*form)->tableView()->setShowsVerticalScrollIndicator(false);
        }
    }
    // A scroll indicator may show for a while after scrolling, so it is switched off to keep the
    // picture the same from run to run.
    form->tableView()->setShowsVerticalScrollIndicator(false);
    settle();
    reference::compareWithReference(QStringLiteral(STW_TEST_SOURCE_DIR "/sharing/ui/reference"),
                                    QStringLiteral("form-%1").arg(QString::fromLatin1(c.name)), tables::snapshot(),
                                    QStringLiteral("stw-sharing-"));
}

INSTANTIATE_TEST_SUITE_P(Forms, FormLook,
                         ::testing::Values(LookCase{"login-phone", false, 0}, LookCase{"login-tablet", true, 0},
                                           LookCase{"share-phone", false, 1}, LookCase{"share-tablet", true, 1},
                                           LookCase{"options-phone", false, 2}, LookCase{"options-tablet", true, 2}),
                         [](const auto& info) {
                             // Test names may not contain hyphens, so "login-phone" becomes
                             // "loginphone" here, while the image is still called
                             // "form-login-phone".
                             QString name = QString::fromLatin1(info.param.name);
                             return name.remove(QLatin1Char('-')).toStdString();
                         });

} // namespace
} // namespace form_test
