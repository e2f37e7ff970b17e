#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Values.h"
#include "support/Dates.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPoint>
#include <QTemporaryDir>

#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Defaults in a file of their own; `restart()` gives a new instance on the same file, as the next launch would.
class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.path() + "/Preferences/defaults.plist";
        defaults = std::make_unique<UserDefaults>(path);
    }
    std::unique_ptr<UserDefaults> restart() const { return std::make_unique<UserDefaults>(path); }
    // What the file holds right now, read without any UserDefaults.
    QVariantMap onDisk() const { return Plist::readFile(path).toMap(); }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<UserDefaults> defaults;
};

TEST_F(UserDefaultsTest, everyKindSurvivesARestartUnchanged)
{
    const QVariantMap values{
        {"text", "hello"},
        {"integer", qint64(5000000000)},
        {"real", 2.25},
        {"flag", true},
        {"date", test::utc("2013-05-06T07:08:09")},
        {"data", QByteArray("\x00\xff", 2)},
        {"list", QVariantList{"a", qint64(1), QVariantMap{{"email", "x@y.z"}}}},
        {"dict", QVariantMap{{"inner", QVariantList{false}}}},
    };
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        ASSERT_TRUE(defaults->setObject(it.value(), it.key())) << it.key().toStdString();
    EXPECT_EQ(defaults->dictionaryRepresentation(), values);
    EXPECT_EQ(restart()->dictionaryRepresentation(), values);
}

TEST_F(UserDefaultsTest, eachWriteReachesTheFileAtOnce)
{
    ASSERT_TRUE(defaults->setObject("abc", "accessToken"));
    EXPECT_EQ(onDisk().value("accessToken"), QVariant("abc"));
    defaults->removeObjectForKey("accessToken");
    EXPECT_FALSE(onDisk().contains("accessToken"));
    EXPECT_TRUE(defaults->synchronize());
    EXPECT_EQ(Paths::children(dir.path() + "/Preferences"), QStringList{"defaults.plist"});
}

TEST_F(UserDefaultsTest, settingWhatIsStoredWritesNothingButAnotherTypeIsAChange)
{
    ASSERT_TRUE(defaults->setValues({{"text", "abc"}, {"count", 7}, {"flag", true}, {"list", QVariantList{1, "x"}}}));
    // Another writer's file in its place shows whether a write happened.
    const QVariantMap outside{{"marker", "outside"}};
    ASSERT_TRUE(Plist::writeFile(path, outside));

    EXPECT_TRUE(defaults->setObject("abc", "text"));
    EXPECT_TRUE(defaults->setObject(qint64(7), "count"));
    EXPECT_TRUE(defaults->setObject(QVariantList{1, "x"}, "list"));
    EXPECT_TRUE(defaults->setValues({{"text", "abc"}, {"flag", true}}));
    defaults->removeObjectForKey("neverThere");
    EXPECT_EQ(onDisk(), outside);

    EXPECT_TRUE(defaults->setObject(1, "flag")); // a number where a boolean was
    EXPECT_EQ(onDisk().value("flag").typeId(), QMetaType::LongLong);
    EXPECT_FALSE(onDisk().contains("marker"));
}

TEST_F(UserDefaultsTest, memoryHoldsWhatTheFileWillGiveBack)
{
    // Narrow integers widen, string lists become lists, dates keep their milliseconds.
    ASSERT_TRUE(defaults->setObject(7, "int"));
    ASSERT_TRUE(defaults->setObject(QStringList{"a"}, "strings"));
    ASSERT_TRUE(defaults->setObject(test::utc("2013-05-06T07:08:09.750"), "date"));
    EXPECT_EQ(defaults->dictionaryRepresentation(), restart()->dictionaryRepresentation());
    EXPECT_EQ(defaults->dateForKey("date"), test::utc("2013-05-06T07:08:09.750"));
    EXPECT_EQ(defaults->objectForKey("int").typeId(), QMetaType::LongLong);
}

struct IntegerText {
    const char* text;
    qint64 expected;
};
void PrintTo(const IntegerText& c, std::ostream* os)
{
    *os << '"';
    for (const char* p = c.text; *p; ++p)
        *os << (*p == '\t' ? "\\t" : std::string(1, *p));
    *os << "\" -> " << c.expected;
}

class UserDefaultsIntegerTextTest : public UserDefaultsTest, public ::testing::WithParamInterface<IntegerText> {};

TEST_P(UserDefaultsIntegerTextTest, readsTextAsTheIntValueRulesSay)
{
    ASSERT_TRUE(defaults->setObject(QString::fromUtf8(GetParam().text), "n"));
    EXPECT_EQ(defaults->integerForKey("n"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, UserDefaultsIntegerTextTest,
                         ::testing::Values(IntegerText{"12", 12}, IntegerText{" -3x", -3}, IntegerText{"x", 0},
                                           IntegerText{"", 0}, IntegerText{"+7", 7}, IntegerText{"\t 42 ", 42},
                                           IntegerText{"1.9", 1}, IntegerText{"0x1A", 0}, IntegerText{"- 5", 0},
                                           IntegerText{"99999999999", std::numeric_limits<int>::max()},
                                           IntegerText{"-99999999999", std::numeric_limits<int>::min()}));

TEST_F(UserDefaultsTest, typedReadsOfNumbersAndOtherKinds)
{
    ASSERT_TRUE(defaults->setObject(qint64(5000000000), "big"));
    ASSERT_TRUE(defaults->setObject(3.9, "real"));
    ASSERT_TRUE(defaults->setObject(true, "yes"));
    ASSERT_TRUE(defaults->setObject(QVariantList{1}, "list"));
    ASSERT_TRUE(defaults->setObject(QByteArray("12"), "data"));
    ASSERT_TRUE(defaults->setObject("2.5", "realText"));

    EXPECT_EQ(defaults->integerForKey("big"), 5000000000);
    EXPECT_EQ(defaults->integerForKey("real"), 3);
    EXPECT_EQ(defaults->integerForKey("yes"), 1);
    EXPECT_EQ(defaults->integerForKey("list"), 0);
    EXPECT_EQ(defaults->integerForKey("data"), 0);
    EXPECT_EQ(defaults->integerForKey("absent"), 0);

    EXPECT_EQ(defaults->doubleForKey("realText"), 2.5);
    EXPECT_EQ(defaults->doubleForKey("big"), 5e9);
    EXPECT_EQ(defaults->stringForKey("big"), "5000000000");
    EXPECT_EQ(defaults->stringForKey("realText"), "2.5");
    EXPECT_TRUE(defaults->stringForKey("list").isNull());
    EXPECT_TRUE(defaults->stringForKey("absent").isNull());

    EXPECT_EQ(defaults->arrayForKey("list"), QVariantList{qint64(1)});
    EXPECT_TRUE(defaults->arrayForKey("big").isEmpty());
    EXPECT_TRUE(defaults->dictionaryForKey("list").isEmpty());
    EXPECT_EQ(defaults->dataForKey("data"), QByteArray("12"));
    EXPECT_TRUE(defaults->dataForKey("realText").isNull());
}

struct StoredBool {
    QVariant value;
    bool expected;
};
void PrintTo(const StoredBool& c, std::ostream* os)
{
    *os << c.value.typeName() << ' ' << c.value.toString().toStdString() << " -> " << c.expected;
}

class UserDefaultsBoolTest : public UserDefaultsTest, public ::testing::WithParamInterface<StoredBool> {};

TEST_P(UserDefaultsBoolTest, readsBooleansThePlatformsWay)
{
    ASSERT_TRUE(defaults->setObject(GetParam().value, "b"));
    EXPECT_EQ(defaults->boolForKey("b"), GetParam().expected) << GetParam().value.toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Values, UserDefaultsBoolTest,
                         ::testing::Values(StoredBool{"YES", true}, StoredBool{"true", true}, StoredBool{"1", true},
                                           StoredBool{"NO", false}, StoredBool{"0", false}, StoredBool{"", false},
                                           StoredBool{qint64(2), true}, StoredBool{qint64(0), false},
                                           StoredBool{true, true}, StoredBool{false, false},
                                           StoredBool{QVariantList{1}, false}));

TEST_F(UserDefaultsTest, absentIsNotZero)
{
    EXPECT_FALSE(defaults->hasKey("hasSetAvatar"));
    ASSERT_TRUE(defaults->setObject(qint64(0), "hasSetAvatar"));
    EXPECT_TRUE(defaults->hasKey("hasSetAvatar"));
    EXPECT_EQ(defaults->integerForKey("hasSetAvatar"), 0);
    EXPECT_TRUE(restart()->hasKey("hasSetAvatar"));
    defaults->removeObjectForKey("hasSetAvatar");
    EXPECT_FALSE(defaults->hasKey("hasSetAvatar"));
    EXPECT_FALSE(restart()->hasKey("hasSetAvatar"));
}

TEST_F(UserDefaultsTest, settingNothingRemovesTheKey)
{
    ASSERT_TRUE(defaults->setObject("alice", "username"));
    EXPECT_TRUE(defaults->setObject(QVariant(), "username"));
    EXPECT_FALSE(defaults->hasKey("username"));
    EXPECT_FALSE(restart()->hasKey("username"));
}

TEST_F(UserDefaultsTest, aStoredNullIsPresentButReadsAsNothing)
{
    ASSERT_TRUE(defaults->setObject(nullValue(), "username"));
    for (const auto& instance : {std::shared_ptr<UserDefaults>(restart()), std::shared_ptr<UserDefaults>(restart())}) {
        EXPECT_TRUE(instance->hasKey("username"));
        EXPECT_TRUE(instance->isNullForKey("username"));
        EXPECT_FALSE(instance->objectForKey("username").isValid());
        EXPECT_TRUE(instance->stringForKey("username").isNull());
        EXPECT_EQ(instance->integerForKey("username"), 0);
    }
    EXPECT_TRUE(defaults->isNullForKey("username"));
    EXPECT_FALSE(defaults->objectForKey("username").isValid());
    ASSERT_TRUE(defaults->setObject("bob", "username"));
    EXPECT_FALSE(defaults->isNullForKey("username"));
    EXPECT_FALSE(defaults->isNullForKey("never"));
}

TEST_F(UserDefaultsTest, nullsInsideContainersComeBackAsNull)
{
    const QVariantList shares{QVariantMap{{"email", "a@b.c"}, {"name", nullValue()}}, nullValue()};
    ASSERT_TRUE(defaults->setObject(shares, "unconfirmedShares"));
    const QVariantList back = restart()->arrayForKey("unconfirmedShares");
    ASSERT_EQ(back.size(), 2);
    EXPECT_TRUE(isNullValue(back.at(0).toMap().value("name")));
    EXPECT_EQ(back.at(0).toMap().value("email"), QVariant("a@b.c"));
    EXPECT_TRUE(isNullValue(back.at(1)));
}

TEST_F(UserDefaultsTest, aValueAPlistCannotHoldIsRefusedAndTheKeyKept)
{
    ASSERT_TRUE(defaults->setObject("old", "k"));
    EXPECT_FALSE(defaults->setObject(QPoint(1, 2), "k"));
    EXPECT_FALSE(defaults->setObject(QString(QChar(0xD800)), "k")); // broken UTF-16
    EXPECT_FALSE(defaults->setObject(QString("a") + QChar(0) + "b", "k")); // would be cut at U+0000
    EXPECT_FALSE(defaults->setObject(QVariantMap{{QString(QChar(0xDC00)), 1}}, "k"));
    EXPECT_FALSE(defaults->setObject(QVariantList{QPoint(1, 2)}, "k"));
    EXPECT_FALSE(defaults->setObject(std::numeric_limits<quint64>::max(), "k"));
    EXPECT_EQ(defaults->stringForKey("k"), "old");
    EXPECT_EQ(restart()->stringForKey("k"), "old");
    EXPECT_FALSE(defaults->setObject(QPoint(1, 2), "new"));
    EXPECT_FALSE(defaults->hasKey("new"));
}

TEST_F(UserDefaultsTest, anyTextIsKeptControlCharactersAndNegativeNumbersIncluded)
{
    // Names and titles from servers and the address book may hold characters XML cannot carry.
    const QString name = QString("A\x01" "B\x0b" "C\x1f" "D") + QString::fromUtf8("\xF0\x9F\x98\x80");
    const QVariantMap contact{{QString("fullName\x02"), name}, {"n", qint64(-7)}, {"big", qint64(-5000000000)}};
    ASSERT_TRUE(defaults->setObject(name, "name"));
    ASSERT_TRUE(defaults->setObject(QVariantList{contact}, "recent"));
    ASSERT_TRUE(defaults->setObject(-1.5, "real"));
    const auto next = restart();
    EXPECT_EQ(next->stringForKey("name"), name);
    EXPECT_EQ(next->arrayForKey("recent"), QVariantList{contact});
    EXPECT_EQ(next->integerForKey("real"), -1);
    EXPECT_EQ(next->doubleForKey("real"), -1.5);
}

TEST_F(UserDefaultsTest, registeredDefaultsFillInButAreNeverWritten)
{
    defaults->registerDefaults({{"downloadAuto", true}, {"textStyle", qint64(1)}, {"bad", QPoint(1, 1)}});
    EXPECT_TRUE(defaults->boolForKey("downloadAuto"));
    EXPECT_TRUE(defaults->hasKey("textStyle"));
    EXPECT_FALSE(defaults->hasKey("bad"));

    ASSERT_TRUE(defaults->setObject(qint64(2), "textStyle"));
    EXPECT_EQ(defaults->integerForKey("textStyle"), 2);
    ASSERT_TRUE(defaults->setObject(nullValue(), "downloadAuto"));
    EXPECT_FALSE(defaults->boolForKey("downloadAuto")); // a stored null hides the registered value
    defaults->removeObjectForKey("textStyle");
    EXPECT_EQ(defaults->integerForKey("textStyle"), 1);

    EXPECT_FALSE(onDisk().contains("textStyle"));
    EXPECT_FALSE(restart()->hasKey("textStyle"));
}

TEST_F(UserDefaultsTest, concurrentWritersLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kKeysEach = 25;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([this, t] {
            for (int i = 0; i < kKeysEach; ++i) {
                defaults->setObject(qint64(t * 1000 + i), QString("t%1-k%2").arg(t).arg(i));
                defaults->integerForKey(QString("t%1-k%2").arg((t + 1) % kThreads).arg(i)); // readers meanwhile
            }
        });
    }
    for (auto& w : writers)
        w.join();

    const auto after = restart();
    EXPECT_EQ(after->dictionaryRepresentation().size(), kThreads * kKeysEach);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kKeysEach; ++i)
            ASSERT_EQ(after->integerForKey(QString("t%1-k%2").arg(t).arg(i)), t * 1000 + i);
}

TEST_F(UserDefaultsTest, aBatchSetsAndRemovesInOneWriteThatSurvivesARestart)
{
    ASSERT_TRUE(defaults->setValues({{"gone", "x"}, {"alsoGone", qint64(1)}, {"kept", "k"}}));
    EXPECT_EQ(onDisk().value("gone"), QVariant("x"));

    ASSERT_TRUE(defaults->update({{"hasFetched", true}, {"since", QVariant()}, {"null", nullValue()}},
                                 {"gone", "alsoGone", "neverThere"}));
    const QVariantMap expected{{"kept", "k"}, {"hasFetched", true}, {"null", nullValue()}};
    const auto next = restart();
    for (const UserDefaults* d : {defaults.get(), next.get()}) {
        EXPECT_FALSE(d->hasKey("gone"));
        EXPECT_FALSE(d->hasKey("alsoGone"));
        EXPECT_TRUE(d->boolForKey("hasFetched"));
        EXPECT_TRUE(d->isNullForKey("null"));
        EXPECT_EQ(d->stringForKey("kept"), "k");
        EXPECT_EQ(d->dictionaryRepresentation().size(), expected.size());
    }

    next->removeObjectsForKeys({"kept", "hasFetched"});
    EXPECT_EQ(restart()->dictionaryRepresentation().keys(), QStringList{"null"});
}

TEST_F(UserDefaultsTest, aBatchWithOneRefusedValueChangesNothing)
{
    ASSERT_TRUE(defaults->setValues({{"a", "old"}, {"b", qint64(1)}}));
    const QVariantMap before = defaults->dictionaryRepresentation();
    const QVariantList refused{QPoint(1, 2), QString(QChar(0xD800)), QVariantList{QPoint(1, 2)},
                               std::numeric_limits<quint64>::max()};
    for (const QVariant& bad : refused) {
        EXPECT_FALSE(defaults->update({{"a", "new"}, {"c", true}, {"z", bad}}, {"b"}));
        EXPECT_FALSE(defaults->setValues({{"a", "new"}, {"0first", bad}}));
    }
    EXPECT_EQ(defaults->dictionaryRepresentation(), before);
    EXPECT_EQ(onDisk(), before);
    EXPECT_EQ(restart()->dictionaryRepresentation(), before);
}

TEST_F(UserDefaultsTest, aKeyBothSetAndRemovedInOneBatchEndsUpRemoved)
{
    ASSERT_TRUE(defaults->update({{"k", "v"}}, {"k"}));
    EXPECT_FALSE(defaults->hasKey("k"));
    EXPECT_FALSE(restart()->hasKey("k"));
}

TEST_F(UserDefaultsTest, concurrentBatchesLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kBatches = 15;
    // Each thread writes pairs of keys and removes the previous pair's marker: at the end every pair is there
    // and every marker gone, with each pair whole.
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([this, t] {
            for (int i = 0; i < kBatches; ++i) {
                const QString base = QString("t%1-b%2").arg(t).arg(i);
                QStringList remove;
                if (i > 0)
                    remove << QString("t%1-b%2-marker").arg(t).arg(i - 1);
                defaults->update({{base + "-x", qint64(i)}, {base + "-y", qint64(-i)}, {base + "-marker", true}},
                                 remove);
                // Readers meanwhile never see half a batch, from any thread.
                const QVariantMap seen = defaults->dictionaryRepresentation();
                for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
                    if (it.key().endsWith("-x")) {
                        const QString stem = it.key().chopped(2);
                        EXPECT_TRUE(seen.contains(stem + "-y")) << stem.toStdString();
                    }
                }
            }
        });
    }
    for (auto& w : writers)
        w.join();

    const auto after = restart();
    EXPECT_EQ(after->dictionaryRepresentation().size(), kThreads * (kBatches * 2 + 1));
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kBatches; ++i) {
            const QString base = QString("t%1-b%2").arg(t).arg(i);
            ASSERT_EQ(after->integerForKey(base + "-x"), i);
            ASSERT_EQ(after->integerForKey(base + "-y"), -i);
            ASSERT_EQ(after->hasKey(base + "-marker"), i == kBatches - 1);
        }
    }
}

TEST_F(UserDefaultsTest, anUnreadableFileIsSetAsideNotOverwritten)
{
    ASSERT_TRUE(Paths::makeDirectories(dir.path() + "/Preferences"));
    ASSERT_TRUE(Paths::writeFile(path, "this is not a property list"));
    const auto loaded = restart();
    EXPECT_TRUE(loaded->dictionaryRepresentation().isEmpty());
    EXPECT_EQ(Paths::readFile(path + ".corrupt"), QByteArray("this is not a property list"));
    ASSERT_TRUE(loaded->setObject("v", "k"));
    EXPECT_EQ(restart()->stringForKey("k"), "v");

    ASSERT_TRUE(Plist::writeFile(path, QVariantList{"an array, not a dictionary"}));
    EXPECT_TRUE(restart()->dictionaryRepresentation().isEmpty());
    EXPECT_TRUE(QFile::exists(path + ".corrupt"));
}

TEST(StandardUserDefaultsTest, livesInThePreferencesFolderOfTheHome)
{
    UserDefaults& standard = UserDefaults::standardUserDefaults();
    EXPECT_EQ(standard.path(), Paths::preferencesDirectory() + "/defaults.plist");
    EXPECT_EQ(&standard, &UserDefaults::standardUserDefaults());
    ASSERT_TRUE(standard.setObject("cache0", "offlinePrefix"));
    EXPECT_EQ(UserDefaults(standard.path()).stringForKey("offlinePrefix"), "cache0");
    standard.removeObjectForKey("offlinePrefix");
}

} // namespace
