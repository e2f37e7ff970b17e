// The share item's property-list form: what goes in, what comes back, and that the form can always be
// written, whatever the custom values hold.
#include "data/list/Item.h"
#include "data/services/RLYItem.h"
#include "platform/foundation/Plist.h"

#include <gtest/gtest.h>

#include <QImage>

#include <functional>

namespace {

// Builds share items, turns them into their dictionary form, writes that as a binary property
// list, reads it back and checks which fields survive. Each table row supplies a maker, the
// expected keys and a check on the item read back, and one parameterized body runs them in that
// order. Two further tests skip the writing: one feeds malformed dictionaries to the reader, the
// other asks an item for its switch values. The address helper dereferences the parse result
// without testing it, so it may be given only addresses that parse.
Url shareUrl(const char* text)
{
    return *Url::parse(QString::fromUtf8(text));
}

struct FormCase {
    const char* name;
    // Called from the test body, so the item is made when its row runs and not while the table is
    // being built.
    std::function<std::shared_ptr<RLYItem>()> make;
    // Must be listed in the order QStringList::sort gives, which is case-sensitive: capitals come
    // first, so "URL" stands before "custom".
    QStringList keys;                                          // the form's keys, sorted
    std::function<void(const RLYItem& back)> check;            // the item read back from the written form
};

class ShareItemForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(ShareItemForm, RoundTripsThroughAWrittenPropertyList)
{
    const FormCase& c = GetParam();
    const QVariantMap form = c.make()->dictionaryRepresentation();
    QStringList keys = form.keys();
    keys.sort();
    EXPECT_EQ(keys, c.keys);

    // The queue writes the form as a property list: it must always be writable.
    QString why;
    const QByteArray bytes = Plist::toBinary(form, &why);
    ASSERT_FALSE(bytes.isEmpty()) << why.toStdString();
    const QVariant read = Plist::fromData(bytes);
    // Fatal because toMap() on another type gives an empty map, and the checks for missing fields
    // would then pass for the wrong reason.
    ASSERT_EQ(read.typeId(), QMetaType::QVariantMap);
    c.check(*RLYItem::itemFromDictionary(read.toMap()));
}

INSTANTIATE_TEST_SUITE_P(
    Items, ShareItemForm,
    ::testing::Values(
        FormCase{"LinkWithoutTitle", [] { return RLYItem::URL(shareUrl("https://example.com/a")); },
                 {"URL", "shareType"},
                 [](const RLYItem& b) {
                     EXPECT_EQ(b.shareType(), 1);
                     EXPECT_EQ(b.URL().absoluteString(), "https://example.com/a");
                     EXPECT_TRUE(b.title().isNull());
                 }},
        // An encoded space (and an encoded "&") must come back as the same address, not as no URL or another one.
        FormCase{"LinkWithEscapes",
                 [] { return RLYItem::URL(shareUrl("https://example.com/a%20b?q=x%26y"), QStringLiteral("T")); },
                 {"URL", "shareType", "title"},
                 [](const RLYItem& b) {
                     ASSERT_TRUE(b.URL().isValid());
                     // Decoding "%26" on the way would split the query into "q=x" and a second
                     // field "y", which is a different address.
                     EXPECT_EQ(b.URL().absoluteString(), "https://example.com/a%20b?q=x%26y");
                     EXPECT_EQ(b.title(), "T");
                 }},
        FormCase{"Text",
                 [] {
                     auto item = RLYItem::text(QStringLiteral("hello"));
                     item->setTags(QStringLiteral("a, b"));
                     return item;
                 },
                 {"shareType", "tags", "text"},
                 [](const RLYItem& b) {
                     EXPECT_EQ(b.shareType(), 2);
                     EXPECT_EQ(b.text(), "hello");
                     EXPECT_EQ(b.tags(), "a, b");
                 }},
        FormCase{"ImageLeavesItsPictureOut",
                 [] {
                     QImage image(4, 4, QImage::Format_RGB32);
                     image.fill(Qt::red);
                     return RLYItem::image(image, QStringLiteral("Pic"));
                 },
                 {"shareType", "title"},
                 [](const RLYItem& b) {
                     EXPECT_EQ(b.shareType(), 3);
                     // The type still says image although the picture is gone, so a reader of the
                     // form has to cope with an image share that has no image.
                     EXPECT_TRUE(b.image().isNull());
                 }},
        FormCase{"FileLosesItsBytesNameAndType",
                 [] { return RLYItem::file("bytes", QStringLiteral("a.txt"), QStringLiteral("text/plain"), QStringLiteral("F")); },
                 {"shareType", "title"},
                 [](const RLYItem& b) {
                     EXPECT_EQ(b.shareType(), 4);
                     EXPECT_TRUE(b.data().isEmpty());
                     EXPECT_TRUE(b.filename().isNull());
                     EXPECT_TRUE(b.mimeType().isNull());
                 }},
        // The saved item and a null cannot be written: they are left out, the rest of the share is kept.
        FormCase{"UnwritableCustomValuesAreDropped",
                 [] {
                     auto saved = std::make_shared<Item>();
                     saved->setUrl(shareUrl("https://example.com/s"));
                     saved->setTitle(QStringLiteral("Saved"));
                     auto item = saved->shareItem();
                     // The list mixes one writable text with a null and an object pointer. Only
                     // "keep" is expected back, which shows that dropping works inside a nested
                     // list and does not discard the whole value.
                     item->setCustomValue(QVariantList{QStringLiteral("keep"), QVariant::fromValue(nullptr),
                                                       QVariant::fromValue(saved)},
                                          QStringLiteral("STWPeople"));
                     return item;
                 },
                 {"URL", "custom", "shareType", "title"},
                 [](const RLYItem& b) {
                     EXPECT_EQ(b.URL().absoluteString(), "https://example.com/s");
                     EXPECT_FALSE(b.customValueForKey(QStringLiteral("STWItem")).isValid());
                     // This value sits in the same custom dictionary as the dropped item. The row
                     // never sets it, so it comes from shareItem(), and it must outlive the
                     // removal of its neighbour.
                     EXPECT_EQ(b.customValueForKey(QStringLiteral("appAttribution")).toString(), "(via @Stowly)");
                     EXPECT_EQ(b.customValueForKey(QStringLiteral("STWPeople")).toList(), QVariantList{"keep"});
                 }},
        // Custom values made and emptied again still travel as an empty dictionary.
        FormCase{"EmptiedCustomValues",
                 [] {
                     auto item = RLYItem::URL(shareUrl("https://example.com/"));
                     item->setCustomValue(QVariant(), QStringLiteral("gone"));
                     return item;
                 },
                 {"URL", "custom", "shareType"},
                 [](const RLYItem& b) {
                     // hasCustom tells whether the dictionary exists, not whether it has entries,
                     // so both questions are asked.
                     EXPECT_TRUE(b.hasCustom());
                     EXPECT_TRUE(b.custom().isEmpty());
                 }}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

TEST(ShareItem, ReadsBadFormsWithoutFailing)
{
    // Values of the wrong kind are ignored; an address that does not parse gives no URL.
    auto item = RLYItem::itemFromDictionary({{"shareType", "2"}, {"URL", "::not a url"}, {"title", 5},
                                             {"custom", QStringLiteral("not a dictionary")}});
    // The type is given as the text "2" and still read as a number, while the title given as the
    // number 5 is not turned into text.
    EXPECT_EQ(item->shareType(), 2);
    EXPECT_FALSE(item->URL().isValid());
    EXPECT_TRUE(item->title().isNull());
    EXPECT_FALSE(item->hasCustom());
    // Even an empty dictionary yields an item, with type 0, and not a null pointer: the result is
    // dereferenced here.
    EXPECT_EQ(RLYItem::itemFromDictionary({})->shareType(), 0);
}

TEST(ShareItem, SwitchValuesAreOnOnlyForTheTextOne)
{
    RLYItem item;
    item.setCustomValue(QStringLiteral("1"), QStringLiteral("on"));
    item.setCustomValue(QStringLiteral("0"), QStringLiteral("off"));
    item.setCustomValue(1, QStringLiteral("number"));
    EXPECT_TRUE(item.customBoolForSwitchKey(QStringLiteral("on")));
    EXPECT_FALSE(item.customBoolForSwitchKey(QStringLiteral("off")));
    // The number 1 does not count as on. A general conversion to bool would accept it, so this
    // line pins the comparison to the text "1".
    EXPECT_FALSE(item.customBoolForSwitchKey(QStringLiteral("number")));
    EXPECT_FALSE(item.customBoolForSwitchKey(QStringLiteral("missing")));
}

} // namespace
