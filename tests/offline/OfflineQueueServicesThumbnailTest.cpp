// The list layer's thumbnail hooks answered by the real thumbnail service once the offline services are
// installed: avatar requests, cached favicon paths, round pictures from data, and clearing the offline files
// stopping thumbnail work.
#include "data/extras/DeviceHelpers.h"
#include "data/list/ListServices.h"
#include "offline/AssetManager.h"
#include "offline/ImageCache.h"
#include "offline/OfflineQueueServices.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "support/Pictures.h"
#include "support/Wait.h"
#include "support/servers/LoopbackServer.h"
#include "OfflineTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// The buffer writes straight into `bytes`, so what is returned is the content of a whole image
// file. `format` is the Qt name of the writer, such as "PNG" or "JPEG".
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// RGB32 carries no alpha, so a transparent pixel in an answer can only come from the circle cut,
// not from the source picture.
QImage filled(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return image;
}

// What one callback received.
struct Answer {
    // Invalid when the service answered without a picture.
    QVariant image;
    // Taken inside the callback itself, since the test body reads the answer later on its own
    // thread.
    bool onMain = false;
};

// Serves /img/<w>x<h>.png; /slow.png answers only once released.
class ThumbnailHooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The size is read from the path: "/img/120x80.png" gives a picture 120 wide and 80 high.
        // Handlers run on the server's threads, so they touch only atomics of the fixture.
        server.server().Get(R"(/img/(\d+)x(\d+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
            ++sourceRequests;
            const QByteArray png = encoded(filled(std::stoi(req.matches[1]), std::stoi(req.matches[2])), "PNG");
            res.set_content(std::string(png.constData(), size_t(png.size())), "image/png");
        });
        server.server().Get("/slow.png", [this](const httplib::Request&, httplib::Response& res) {
            // Counted on arrival, before the wait, so that a test can tell the request has reached
            // the server while its answer is still held back.
            ++sourceRequests;
            // Polls `released`; a false from `waitWhileRunning` ends the wait too, and the picture
            // is then sent all the same.
            while (!released && server.waitWhileRunning(10)) {
            }
            const QByteArray png = encoded(filled(40, 40), "PNG");
            res.set_content(std::string(png.constData(), size_t(png.size())), "image/png");
        });
        // The routes are registered before the server starts to listen, so no request can arrive
        // ahead of its handler.
        ASSERT_TRUE(server.start());
        OfflineQueueServices::install();
        NotificationCenter::defaultCenter().addObserver(this, kImageInfoFetchedNotification, nullptr,
                                                        [this](const Notification&) { ++notifications; });
    }
    void TearDown() override
    {
        // Comes first: a held /slow.png would keep its download unfinished, and the wait on the
        // download queue below would block on it.
        released = true;
        NotificationCenter::defaultCenter().removeObserver(this);
        ImageCache::mainCache()->downloadQueue()->waitUntilAllOperationsAreFinished();
        ImageCache::mainCache()->queue()->waitUntilAllOperationsAreFinished();
        // Lets callbacks already posted to the main thread run while the fixture they capture
        // still exists.
        test::runEventsFor(20);
        ListServices::setShared(nullptr);
    }

    // A request as the people code makes it: a round PNG avatar, fetched from its source when needed.
    ThumbnailRequest avatar(const QString& path, double side, bool withCallback)
    {
        ThumbnailRequest request;
        // One side serves for width and height, so the wanted thumbnail is square whatever the
        // shape of the source.
        request.dictionary = {{"width", side},          {"height", side},           {"src", server.baseUrl() + path},
                              {"notificationKey", "k"}, {"allowUpScale", 1},        {"tryToFetchFromSource", 1},
                              {"circleMask", 1},        {"wantsPNG", true}};
        request.getUIImage = withCallback;
        if (withCallback) {
            // Captures the fixture, so no request may outlive TearDown, which drains both queues
            // for that reason. The lock is needed because the callback notes its thread rather
            // than assuming it.
            request.imageLoadedBlock = [this](const QVariant& image) {
                std::lock_guard lock(mutex);
                answers.append({image, isMainThread()});
            };
        }
        return request;
    }
    // Returns a copy made under the lock, so tests can inspect it while further callbacks append.
    QList<Answer> answered()
    {
        std::lock_guard lock(mutex);
        return answers;
    }

    test::LoopbackServer server;
    // Requests that reached the server, not pictures delivered: a held /slow.png already counts.
    std::atomic<int> sourceRequests{0};
    std::atomic<int> notifications{0};
    std::atomic<bool> released{false};
    // Guards `answers`.
    std::mutex mutex;
    QList<Answer> answers;
};

TEST_F(ThumbnailHooks, AnAvatarRequestIsAnsweredWithARoundImageOnTheMainThread)
{
    // Asked from a worker thread, as the people code may: the service still serves and answers on main.
    std::thread asker([&] { ListServices::shared()->makeImageRequest(avatar("/img/120x80.png", 30, true)); });
    // The main thread is blocked here and handles no events, so the request call must return
    // without waiting for it. The answer can arrive only in the wait below.
    asker.join();
    ASSERT_TRUE(test::waitUntil([&] { return answered().size() == 1; }));
    const Answer answer = answered().first();
    EXPECT_TRUE(answer.onMain);
    ASSERT_TRUE(answer.image.canConvert<QImage>());
    const QImage image = answer.image.value<QImage>();
    // Sizes are asked for in points and checked in pixels: 30 points at a screen scale of 2 make
    // 60 pixels.
    const int pixels = int(30 * screenScale());
    EXPECT_EQ(image.size(), QSize(pixels, pixels));
    EXPECT_EQ(image.devicePixelRatio(), screenScale());
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "outside the circle";
    EXPECT_EQ(qAlpha(image.pixel(pixels / 2, pixels / 2)), 255);
    // Waited for separately, as the notification need not have come by the time the callback has
    // run.
    EXPECT_TRUE(test::waitUntil([&] { return notifications == 1; }));
    EXPECT_EQ(sourceRequests.load(), 1);
}

TEST_F(ThumbnailHooks, AFetchedFaviconBecomesTheCachedPathForThatSize)
{
    const QString favicon = server.baseUrl() + "/img/32x32.png";
    const auto services = ListServices::shared();
    // The same lookup is repeated after the fetch, so the path found then must come from this
    // request.
    EXPECT_TRUE(services->cachedPathForUrl(favicon, 7, 0, QSizeF(16, 16)).isEmpty()) << "nothing made yet";

    // A favicon request: a notification key, no image object wanted.
    ThumbnailRequest request;
    request.dictionary = {{"width", 16}, {"height", 16}, {"src", favicon}, {"notificationKey", "favicon"},
                          {"tryToFetchFromSource", 1}};
    services->makeImageRequest(request);
    // With no callback set, the notification is the only sign that the thumbnail is ready.
    ASSERT_TRUE(test::waitUntil([&] { return notifications == 1; }));

    const QString path = services->cachedPathForUrl(favicon, 7, 0, QSizeF(16, 16));
    ASSERT_FALSE(path.isEmpty());
    // The file name holds points while the picture holds pixels: at a scale of 2, "_16-16.jpg" is
    // 32 by 32.
    EXPECT_TRUE(path.endsWith("_16-16.jpg")) << path.toStdString();
    EXPECT_EQ(QImage(path).size(), QSize(int(16 * screenScale()), int(16 * screenScale())));
    EXPECT_TRUE(services->cachedPathForUrl(favicon, 7, 0, QSizeF(32, 32)).isEmpty()) << "another size";
}

struct RefusedCase {
    const char* name;
    QVariant src; // invalid: no "src" at all
};

// The fixture already derives from the gtest Test class, so the parameter comes through the
// interface class; TestWithParam would bring in a second Test base.
class ThumbnailHooksRefused : public ThumbnailHooks, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ThumbnailHooksRefused, ARequestWithoutAWebSourceGetsNoAnswer)
{
    // Starts from a complete request and changes only "src", so silence can be put down to the
    // source alone.
    ThumbnailRequest request = avatar("/img/10x10.png", 10, true);
    request.dictionary.remove("src");
    if (GetParam().src.isValid())
        request.dictionary.insert("src", GetParam().src);
    ListServices::shared()->makeImageRequest(request);
    // Absence cannot be waited for, so the event loop gets a fixed time in which a wrong answer
    // would show up.
    test::runEventsFor(100);
    EXPECT_TRUE(answered().isEmpty());
    EXPECT_EQ(notifications.load(), 0);
    EXPECT_EQ(sourceRequests.load(), 0);
}

// "hostOnly" shows that a web scheme is not enough: an address with a host but no path is refused
// too. The names become test name suffixes, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Table, ThumbnailHooksRefused,
                         ::testing::Values(RefusedCase{"noSource", QVariant()},
                                           RefusedCase{"mail", QStringLiteral("mailto:someone@example.com")},
                                           RefusedCase{"data", QStringLiteral("data:image/png;base64,AAAA")},
                                           RefusedCase{"hostOnly", QStringLiteral("https://img.example")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ThumbnailHooks, ClearingTheOfflineFilesAnswersWaitingThumbnailsWithoutAnImage)
{
    const QString slow = server.baseUrl() + "/slow.png";
    ListServices::shared()->makeImageRequest(avatar("/slow.png", 20, true));
    ListServices::shared()->makeImageRequest(avatar("/slow.png", 40, true));
    // Two sizes of one address share a single fetch: one request at the server, two thumbnails
    // parked on it.
    ASSERT_TRUE(test::waitUntil([&] { return sourceRequests == 1; }));
    EXPECT_EQ(ImageCache::mainCache()->parkedCount(slow), 2);

    bool cleared = false;
    // Only its address matters, as the observer's identity. The observer writes to locals, so it
    // is removed before they go; the checks in between are EXPECTs, which cannot leave the test
    // early.
    int key = 0;
    NotificationCenter::defaultCenter().addObserver(&key, "cacheWasCleared", nullptr,
                                                    [&](const Notification&) { cleared = true; });
    AssetManager::clearOfflineFiles();
    EXPECT_TRUE(test::waitUntil([&] { return cleared; }, 8000));
    NotificationCenter::defaultCenter().removeObserver(&key);
    // The server is still holding /slow.png here, so the clearing emptied the parked list, not an
    // arriving picture.
    EXPECT_EQ(ImageCache::mainCache()->parkedCount(slow), 0) << "the thumbnail service was stopped first";

    // Each waiting request got its one answer, on the main thread and without an image (its cell shows that
    // there is none); the source arriving late answers nobody again.
    EXPECT_TRUE(test::waitUntil([&] { return answered().size() == 2; }));
    // Now the late source may answer. Both queues and the event loop are run out before counting
    // again, so that a second answer would be seen.
    released = true;
    ImageCache::mainCache()->downloadQueue()->waitUntilAllOperationsAreFinished();
    ImageCache::mainCache()->queue()->waitUntilAllOperationsAreFinished();
    test::runEventsFor(50);
    const QList<Answer> answers = answered();
    ASSERT_EQ(answers.size(), 2);
    for (const Answer& answer : answers) {
        EXPECT_FALSE(answer.image.isValid());
        EXPECT_TRUE(answer.onMain);
    }
    EXPECT_EQ(notifications.load(), 0);
}

struct CircleCase {
    const char* name;
    const char* format; // null: `bytes` as they stand; "photo": the large photo
    // Size of the picture to generate, and the size expected back. Not read when `format` is null
    // or "photo".
    QSize source;
    QByteArray bytes;
    int keep = -1; // bytes of the encoded picture kept (-1: all)
};

// The avatar's size in points.
const QSizeF kAvatar(60, 60);

bool isPhoto(const CircleCase& c)
{
    return c.format && qstrcmp(c.format, "photo") == 0;
}

// Encoded here, not in the table: image plugins are loaded only once the application exists.
QByteArray dataFor(const CircleCase& c)
{
    // Raw cases leave before `format` is used as a writer name, and so does "photo", which is no
    // Qt format.
    if (!c.format)
        return c.bytes;
    if (isPhoto(c))
        return test::largePhoto();
    const QByteArray data = encoded(filled(c.source.width(), c.source.height()), c.format);
    // Keeping 30 bytes of a PNG cuts inside its header chunk: the signature takes 8 bytes and the
    // chunk 25, so the header ends at 33.
    return c.keep < 0 ? data : data.left(c.keep);
}

class ImageInCircleHook : public ::testing::TestWithParam<CircleCase> {
protected:
    void SetUp() override { OfflineQueueServices::install(); }
    void TearDown() override { ListServices::setShared(nullptr); }
};

TEST_P(ImageInCircleHook, PicturesAreCutToTheirCircleAndOtherDataGivesNothing)
{
    const CircleCase c = GetParam();
    const QVariant result = ListServices::shared()->imageInCircle(dataFor(c), kAvatar);
    // A large photo is decoded to cover the avatar at the screen's scale, not whole first.
    const QSize pixels = c.keep < 0 && c.format ? (isPhoto(c) ? (kAvatar * screenScale()).toSize() : c.source) : QSize();
    // A default QSize counts as empty, which sends the raw and the truncated cases here: they must
    // give an invalid variant, not a blank picture.
    if (pixels.isEmpty()) {
        EXPECT_FALSE(result.isValid());
        return;
    }
    ASSERT_TRUE(result.canConvert<QImage>());
    const QImage image = result.value<QImage>();
    // Small pictures keep their own size, so 30 by 20 is not enlarged to the avatar's 60 points;
    // the photo comes out at 120 by 120 pixels when the scale is 2.
    ASSERT_EQ(image.size(), pixels);
    EXPECT_EQ(image.devicePixelRatio(), screenScale());
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // The opposite corner as well, so that a mask smaller than or shifted against the picture
    // shows.
    EXPECT_EQ(qAlpha(image.pixel(pixels.width() - 1, pixels.height() - 1)), 0);
    const QColor centre = image.pixelColor(pixels.width() / 2, pixels.height() / 2);
    EXPECT_EQ(centre.alpha(), 255);
    const QColor source = isPhoto(c) ? test::pictureColour() : QColor(Qt::darkGreen);
    // The margin of 12 per channel allows for lossy JPEG and for scaling.
    EXPECT_NEAR(centre.green(), source.green(), 12) << "the picture itself inside the circle";
    EXPECT_NEAR(centre.red(), source.red(), 12);
    EXPECT_NEAR(centre.blue(), source.blue(), 12);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImageInCircleHook,
    ::testing::Values(CircleCase{"png", "PNG", QSize(40, 40), {}},
                      CircleCase{"jpeg", "JPEG", QSize(30, 20), {}},
                      CircleCase{"empty", nullptr, QSize(), QByteArray()},
                      CircleCase{"text", nullptr, QSize(), QByteArray("not a picture at all")},
                      CircleCase{"truncatedPng", "PNG", QSize(40, 40), {}, 30},
                      CircleCase{"largePhoto", "photo", QSize(6000, 6000), {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
