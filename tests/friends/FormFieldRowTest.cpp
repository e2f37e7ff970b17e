// The composer's item row and its thumbnail: the row shows only the thumbnail service's answer to its own
// request (its image's key at its height), and a reused row never shows the picture of the item it showed before.
#include "friends/STWField.h"
#include "friends/STWFormFieldCell.h"
#include "offline/ImageCache.h"
#include "offline/ImageRequest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

namespace {

constexpr double kRowHeight = 90;

QString srcFor(const QString& name)
{
    return "https://pictures.example.com/" + name + ".png";
}

ItemPtr itemWithImage(const QString& name, qint64 id)
{
    return std::make_shared<Item>(QVariantMap{{"unique_id", id},
                                              {"item_id", id + 5000},
                                              {"title", "About " + name},
                                              {"url", "https://" + name + ".example.com/story"},
                                              {"has_image", 1},
                                              {"images", QVariantMap{{"1", QVariantMap{{"src", srcFor(name)}}}}}});
}

class FormFieldRowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::Device::configure(ui::Device::Kind::Phone, 2);
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
        row = STWTableViewCell::create<STWFormFieldCell>("STWFormFieldCell");
    }

    void show(const ItemPtr& item)
    {
        row->setFieldInfo(STWField::fieldWithType(STWField::ItemRow, "Item", "item", item));
        row->setItem(item);
        if (!row->superview())
            window->addSubview(row);
        row->setFrame(ui::Rect(0, 0, 320, kRowHeight));
    }

    // Answers as the thumbnail service does: the sized picture on disk and "imageInfoFetched" with the request.
    void answer(const QString& name, double height = kRowHeight, const QString& key = {})
    {
        auto request = ImageRequest::requestWithDictionary({{"width", 0},
                                                            {"height", height},
                                                            {"src", srcFor(name)},
                                                            {"notificationKey", key.isEmpty() ? srcFor(name) : key}});
        ASSERT_TRUE(request);
        QDir().mkpath(QFileInfo(request->assetSizedPath()).absolutePath());
        QImage picture(120, 90, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(request->assetSizedPath(), "PNG"));
        written << request->assetSizedPath();
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kImageInfoFetchedNotification), nullptr,
                                                 {{"request", QVariant::fromValue(request)}});
    }

    void TearDown() override
    {
        // The next test's rows ask for the same images: the thumbnail service must not find these.
        for (const QString& path : written)
            QFile::remove(path);
    }

    bool showsPicture()
    {
        row->layoutIfNeeded();
        const auto view = row->itemImageView();
        return view && view->image() && !view->isHidden();
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<STWFormFieldCell> row;
    QStringList written;
};

TEST_F(FormFieldRowTest, ARowWithAnImageShowsItsThumbnail)
{
    show(itemWithImage("harbour", 1));
    EXPECT_FALSE(showsPicture()) << "nothing before the answer";
    answer("harbour");
    ASSERT_TRUE(showsPicture());
    EXPECT_EQ(row->itemImageView()->image()->pixelSize(), QSize(120, 90)) << "the sized picture at the screen's scale";
    EXPECT_GT(row->itemImageView()->frame().minX(), row->textArea()->frame().maxX() - 1) << "beside the title";
}

TEST_F(FormFieldRowTest, AnswersToOtherRequestsChangeNothing)
{
    show(itemWithImage("harbour", 1));
    answer("harbour", kRowHeight, "STWItemCell-Thumb:1"); // another cell's key
    answer("harbour", 30);                                // the same image at another row's size
    answer("meadow");                                     // another item's image
    EXPECT_FALSE(showsPicture());
}

TEST_F(FormFieldRowTest, AReusedRowNeverShowsTheFormerPicture)
{
    show(itemWithImage("harbour", 1));
    answer("harbour");
    ASSERT_TRUE(showsPicture());

    show(itemWithImage("meadow", 2));
    EXPECT_FALSE(showsPicture()) << "the former item's picture is gone at once";
    answer("harbour"); // late, for the former item
    EXPECT_FALSE(showsPicture());
    answer("meadow");
    EXPECT_TRUE(showsPicture());
}

TEST_F(FormFieldRowTest, AnItemWithoutImageShowsNoneAndGivesTheTitleTheWidth)
{
    auto item = itemWithImage("harbour", 1);
    item->setHasImage(false);
    show(item);
    answer("harbour");
    EXPECT_FALSE(showsPicture());
    row->layoutIfNeeded();
    EXPECT_GT(row->textArea()->frame().width(), 300);
}

} // namespace
