// Downloads against the loopback web site: status codes, size and type limits, redirects, character sets,
// the shared cookie jar, cancellation; and the file writer's atomic writes and results.
#include "offline/Assets.h"
#include "offline/FileDownloader.h"
#include "offline/FileWriter.h"

#include "OfflineTestSupport.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CookieJar.h"
#include "data/extras/WebHelpers.h"
#include "support/Wait.h"
#include "support/servers/WebSite.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace {

// GoogleTest builds a fresh fixture for each test, so the site's request counts and `told` start
// anew. The cookie jar and the user defaults are process-wide and carry over from one test to the
// next.
class FileDownloaderTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a site
    // that did not start.
    void SetUp() override { ASSERT_TRUE(site.start()); }

    // Runs a downloader for the path on a queue; returns it once finished. `told` counts delegate calls.
    std::shared_ptr<FileDownloader> download(const QString& path, bool shouldBeImage = false)
    {
        // The callback captures the fixture and runs on the thread that runs the downloader, not
        // on the test's thread. That is why it touches nothing but the atomic counter.
        auto downloader = std::make_shared<FileDownloader>(Url(site.url(path).toString()), nullptr,
                                                           [this](FileDownloader*) { ++told; });
        // Set before the operation is queued: a worker may start it at once, and the flag has to
        // be there when the reply is judged.
        downloader->setShouldBeImage(shouldBeImage);
        queue.addOperation(downloader);
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a
        // timeout the caller still gets the unfinished downloader, and its own checks then run on
        // that.
        EXPECT_TRUE(test::waitUntil([&] { return downloader->isFinished(); }, 10000)) << path.toStdString();
        return downloader;
    }

    // Declared before the queue and so destroyed after it: the server is still there while the
    // queue goes away.
    test::WebSite site;
    OperationQueue queue;
    // Counted up on worker threads and read by the test, hence atomic.
    std::atomic<int> told{0};
};

struct ReplyCase {
    const char* path;
    // `success` and `invalidFile` are judged apart: a 404 is neither, while a refused audio file
    // has status 200 and is invalid. No row expects both to be true.
    bool success;
    bool invalidFile;
    // Zero would skip the status check.
    int status;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Failures then name the path instead of dumping the raw bytes of the struct.
void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.path;
}

class FileDownloaderReplies : public FileDownloaderTest, public ::testing::WithParamInterface<ReplyCase> {};

} // namespace

// Runs one table row through the helper and checks the verdict, then checks that the downloader is
// really let go. The second half matters because a callback or connection holding a shared pointer
// would keep up to a whole body in memory.
TEST_P(FileDownloaderReplies, JudgesTheReply)
{
    const ReplyCase c = GetParam();
    auto downloader = download(QString::fromLatin1(c.path));
    EXPECT_EQ(told, 1) << "the delegate is told exactly once";
    EXPECT_EQ(downloader->success(), c.success);
    EXPECT_EQ(downloader->invalidFile(), c.invalidFile);
    if (c.status) {
        EXPECT_EQ(downloader->statusCode(), c.status);
    }
    // Checked for refused replies as well: a body that runs past the limit must not leave more
    // than the limit behind.
    EXPECT_LE(downloader->data().size(), FileDownloader::kMaximumFileSize);
    // However the transfer ended (completed, refused by its header or its body), its connection lets go of the
    // downloader by itself: nothing keeps it once its owners do.
    const std::weak_ptr<FileDownloader> gone = downloader;
    // Gives up the test's own reference. The queue or the connection may drop theirs a moment
    // after isFinished() turns true, so the weak pointer is polled instead of being checked once.
    downloader.reset();
    EXPECT_TRUE(test::waitUntil([&] { return gone.expired(); }, 10000)) << c.path;
}

// The two oversize rows differ on purpose. A reply refused by its header counts as an invalid
// file, one that fails while its body arrives is a plain failure; both still report status 200.
// Audio and video are invalid in spite of their 200, and the /exact-limit row expects success.
INSTANTIATE_TEST_SUITE_P(
    Table, FileDownloaderReplies,
    ::testing::Values(ReplyCase{"/dir/page.html", true, false, 200}, ReplyCase{"/missing.html", false, false, 404},
                      ReplyCase{"/error.html", false, false, 500}, ReplyCase{"/img/missing.png", false, false, 404},
                      ReplyCase{"/oversize-header", false, true, 200}, ReplyCase{"/oversize-chunked", false, false, 200},
                      ReplyCase{"/exact-limit", true, false, 200}, ReplyCase{"/audio.mp3", false, true, 200},
                      ReplyCase{"/video.mp4", false, true, 200}, ReplyCase{"/redirect", true, false, 200}));

TEST_F(FileDownloaderTest, RedirectKeepsOnlyTheFinalBody)
{
    const auto downloader = download("/redirect");
    ASSERT_TRUE(downloader->success());
    // The final address is the redirect's target, not the address asked for.
    EXPECT_EQ(downloader->finalURL(), site.url("/utf8.html"));
    // Equality with the target page alone shows that nothing from the redirect reply was put in
    // front of it.
    EXPECT_EQ(downloader->data(), test::WebSite::utf8Page());
    // The bare type, without a character set parameter.
    EXPECT_EQ(downloader->mimeType(), "text/html");
    EXPECT_FALSE(downloader->isFile());
}

TEST_F(FileDownloaderTest, PresentsItselfAsTheBrowserOfTheUserDefault)
{
    // The default is process-wide and is changed between two downloads of the same address, so the
    // test shows that the second download picks up the new value.
    UserDefaults::standardUserDefaults().setObject(true, "userAgentMobile");
    ASSERT_TRUE(download("/img/a.png")->success());
    EXPECT_EQ(site.lastUserAgent("/img/a.png"), webUserAgent());
    EXPECT_TRUE(webUserAgent().contains("Mobile"));
    // The second download replaces the agent the site recorded for this path, so the check below
    // sees the later request. It also leaves the default at false for the tests that follow.
    UserDefaults::standardUserDefaults().setObject(false, "userAgentMobile");
    ASSERT_TRUE(download("/img/a.png")->success());
    EXPECT_FALSE(site.lastUserAgent("/img/a.png").contains("Mobile"));
}

TEST_F(FileDownloaderTest, NoUrlIsAnInvalidFile)
{
    // Built by hand because the helper makes its address from the site. With no address there is
    // nothing to request, yet the operation must still finish, tell its delegate once and report
    // an invalid file.
    auto downloader = std::make_shared<FileDownloader>(Url(), nullptr, [this](FileDownloader*) { ++told; });
    queue.addOperation(downloader);
    ASSERT_TRUE(test::waitUntil([&] { return downloader->isFinished(); }));
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(downloader->success());
    EXPECT_TRUE(downloader->invalidFile());
}

struct CharsetCase {
    const char* path;
    // Empty when the text fell back to Latin-1: the fallback does not claim that the reply
    // declared that set.
    const char* encodingName; // after reading the text
    bool latin1;
};

void PrintTo(const CharsetCase& c, std::ostream* os)
{
    *os << c.path;
}

class FileDownloaderCharsets : public FileDownloaderTest, public ::testing::WithParamInterface<CharsetCase> {};

// A declared set is used when the bytes are valid in it. Bad UTF-8 and an unknown set both end in
// Latin-1, which maps each byte to the character of the same number and so cannot fail.
TEST_P(FileDownloaderCharsets, ReadsTheDeclaredSetStrictlyElseLatin1)
{
    const CharsetCase c = GetParam();
    const auto downloader = download(QString::fromLatin1(c.path));
    ASSERT_TRUE(downloader->success());
    // The text is read before the encoding is looked at, because the name expected below is the
    // one that holds after decoding.
    const QString text = downloader->result();
    EXPECT_EQ(downloader->textEncodingName(), QString::fromLatin1(c.encodingName));
    if (c.latin1) {
        EXPECT_EQ(downloader->encoding(), FileDownloader::kLatin1);
        EXPECT_EQ(text, QString::fromLatin1(downloader->data()));
    }
    // Whatever set it was read in, the unchanged text goes back as the same bytes.
    EXPECT_EQ(encodeBack(downloader->decodedResult(), text), downloader->data());
}

INSTANTIATE_TEST_SUITE_P(Table, FileDownloaderCharsets,
                         ::testing::Values(CharsetCase{"/utf8.html", "UTF-8", false},
                                           CharsetCase{"/cp1252.html", "windows-1252", false},
                                           CharsetCase{"/bad-utf8.html", "", true},
                                           CharsetCase{"/unknown.html", "", true},
                                           CharsetCase{"/doc.pdf", "", true}));

TEST_F(FileDownloaderTest, Windows1252IsDecodedAsWindows1252)
{
    const auto downloader = download("/cp1252.html");
    // These characters tell the two sets apart. In windows-1252 the curly quotes are bytes 0x93
    // and 0x94 and the euro sign is 0x80; Latin-1 would turn the same bytes into control
    // characters.
    EXPECT_TRUE(downloader->result().contains(QString::fromUtf8("\xE2\x80\x9CSmart quotes\xE2\x80\x9D cost \xE2\x82\xAC")));
}

TEST_F(FileDownloaderTest, ShouldBeImageRefusesAnotherBodyAtAnImageAddress)
{
    // The same address is fetched with the flag and without it, and succeeds only without it. So
    // it is the body that is judged, not the .png in the address, and the refusal comes from the
    // flag alone.
    EXPECT_FALSE(download("/img/notimage.png", true)->success());
    EXPECT_TRUE(download("/img/a.png", true)->success());
    EXPECT_TRUE(download("/img/notimage.png", false)->success()) << "only asked-for images are checked";
}

TEST_F(FileDownloaderTest, CookiesOfThePageGoWithItsImages)
{
    // Cookies do not tell ports apart: one an earlier test's site left on this host would be sent here too.
    CookieJar::shared()->deleteCookiesForUrl(site.url("/cookie/"));
    // The order of the three downloads is the test. The image is refused first, the page then sets
    // the cookie, and the image passes. They are separate downloaders, so the cookie can travel
    // only through the shared jar.
    EXPECT_FALSE(download("/cookie/img.png")->success()) << "refused without the cookie";
    EXPECT_TRUE(download("/cookie/page.html")->success());
    const auto image = download("/cookie/img.png");
    EXPECT_TRUE(image->success());
    EXPECT_EQ(image->data(), test::WebSite::pngBytes());
}

TEST_F(FileDownloaderTest, CancelEndsASlowDownloadWithoutTellingTheDelegate)
{
    // The site would hold its reply for ten seconds, far longer than the waits below, so a finish
    // in time can come only from the cancel.
    site.setSlowDelayMs(10000);
    auto downloader = std::make_shared<FileDownloader>(Url(site.url("/slow").toString()), nullptr,
                                                       [this](FileDownloader*) { ++told; });
    queue.addOperation(downloader);
    // Waits until the site has seen the request. A cancel sent earlier could hit an operation
    // still waiting in the queue and would not test a running transfer.
    ASSERT_TRUE(test::waitUntil([&] { return site.requestCount("/slow") == 1; }));
    QElapsedTimer timer;
    timer.start();
    downloader->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return downloader->isFinished(); }, 3000));
    EXPECT_LT(timer.elapsed(), 2000);
    // Gives a late callback time to arrive; without this pause a zero count would prove little.
    test::runEventsFor(50);
    EXPECT_EQ(told, 0);
}

TEST_F(FileDownloaderTest, EachDownloaderTellsItsDelegateOnItsOwnThreadWhileTheTransfersShareOne)
{
    // Several at once, so that they run on several workers.
    queue.setMaxConcurrentOperationCount(3);
    // Pairs a downloader with the thread its delegate was called on. A null thread means that the
    // delegate was not told.
    struct Told {
        std::shared_ptr<FileDownloader> downloader;
        std::atomic<QThread*> thread{nullptr};
    };
    // Held by pointer because the atomic member makes Told neither copyable nor movable, and
    // because the callbacks keep plain pointers that must stay valid while the vector grows.
    std::vector<std::unique_ptr<Told>> all;
    for (const char* path : {"/dir/page.html", "/dir/b.png", "/missing.html", "/dir/page.html", "/dir/b.png", "/missing.html"}) {
        auto told = std::make_unique<Told>();
        // Taken before the unique pointer is moved into the vector; the callback needs an address
        // that outlives this loop body.
        Told* t = told.get();
        t->downloader = std::make_shared<FileDownloader>(Url(site.url(path).toString()), nullptr,
                                                         [t](FileDownloader*) { t->thread = QThread::currentThread(); });
        all.push_back(std::move(told));
    }
    // Queued in a second loop, so the building of the list is over before a callback can run.
    for (const auto& t : all)
        queue.addOperation(t->downloader);
    ASSERT_TRUE(test::waitUntil([&] { return queue.operationCount() == 0; }));
    for (const auto& t : all) {
        ASSERT_NE(t->thread.load(), nullptr);
        EXPECT_EQ(t->thread.load(), t->downloader->runThread());
        // The network thread is shared by the transfers, so a delegate that is slow there would
        // hold up the others.
        EXPECT_NE(t->thread.load(), FileDownloader::networkThread());
    }
    EXPECT_TRUE(all[0]->downloader->success());
    EXPECT_TRUE(all[1]->downloader->success());
    // The failed download passed the loop above as well: failures are told on the downloader's own
    // thread just like successes.
    EXPECT_FALSE(all[2]->downloader->success());
}

TEST_F(FileDownloaderTest, FailedOrCancelledAssetDownloadsReleaseTheirUrl)
{
    const AssetPtr missing = Asset::assetFromUrl(site.url("/img/missing.png").toString());
    // Asking for the downloader registers the asset's address as being downloaded. The checks
    // below look for the end of that registration.
    auto failed = Assets::getAssetDownloader(missing, false, std::nullopt, nullptr, nullptr);
    ASSERT_NE(failed, nullptr);
    queue.addOperation(failed);
    // The test lets go of its reference first, so that it cannot be what keeps the registration
    // alive.
    failed.reset();
    ASSERT_TRUE(test::waitUntil([&] { return queue.operationCount() == 0; }));
    EXPECT_FALSE(Assets::assetIsBeingDownloaded(missing));

    site.setSlowDelayMs(10000);
    const AssetPtr slow = Asset::assetFromUrl(site.url("/slow").toString());
    auto cancelled = Assets::getAssetDownloader(slow, false, std::nullopt, nullptr, nullptr);
    ASSERT_NE(cancelled, nullptr);
    queue.addOperation(cancelled);
    // The cancel has to reach a transfer under way, as a queued one would end by another route.
    ASSERT_TRUE(test::waitUntil([&] { return site.requestCount("/slow") == 1; }));
    cancelled->cancel();
    cancelled.reset();
    ASSERT_TRUE(test::waitUntil([&] { return queue.operationCount() == 0; }, 3000));
    EXPECT_FALSE(Assets::assetIsBeingDownloaded(slow));
    // The count covers the whole manager, so this also shows that neither download left an entry
    // under some other key.
    EXPECT_EQ(Assets::manager()->currentlyDownloadingCount(), 0);
}

// A host whose name cannot be found is not asked for another asset a moment later: that one would fail the same
// way. Other hosts, a host that only answered an error status, and one that refused a connection (perhaps for a
// moment only) still are.
TEST_F(FileDownloaderTest, AHostWhoseNameIsNotFoundIsNotAskedAgainForAMoment)
{
    // The registry and the record of hosts not found are process-wide; earlier tests may have left
    // entries in both.
    Assets::clearCurrentlyDownloading();
    // The .invalid top-level domain is reserved, so looking up this name fails on a normal
    // network.
    const QString unknown = QStringLiteral("https://cdn.icons.invalid/");
    QString refused;
    {
        // A site is started and stopped just to get a loopback port where nobody listens any more.
        // Connections there are refused, which is a different failure from a name that is not
        // found.
        test::WebSite closed;
        ASSERT_TRUE(closed.start());
        refused = closed.url("/").toString();
        closed.stop();
    }
    // Returns false when no downloader is handed out, meaning the host is being skipped. Returns
    // true when one was handed out, ran and failed, as is expected of each address used here.
    const auto fetch = [&](const QString& url) {
        auto downloader = Assets::getAssetDownloader(Asset::assetFromUrl(url), true, std::nullopt, nullptr, nullptr);
        if (!downloader)
            return false;
        queue.addOperation(downloader);
        EXPECT_TRUE(test::waitUntil([&] { return downloader->isFinished(); }, 10000));
        EXPECT_FALSE(downloader->success());
        return true;
    };
    // ASSERT, because the checks that follow mean something only if this first lookup was really
    // tried and failed.
    ASSERT_TRUE(fetch(unknown + "icons/one.png"));
    EXPECT_FALSE(fetch(unknown + "icons/two.png")) << "the same host, a moment later";
    // Refusing the second asset must not register it, or it would look as if it were being
    // downloaded with no operation to end that.
    EXPECT_FALSE(Assets::assetIsBeingDownloaded(Asset::assetFromUrl(unknown + "icons/two.png")));

    EXPECT_TRUE(fetch(refused + "icons/one.png"));
    EXPECT_TRUE(fetch(refused + "icons/two.png")) << "a refused connection says little of the next one";
    EXPECT_TRUE(fetch(site.url("/img/missing.png").toString())) << "another host";
    EXPECT_TRUE(fetch(site.url("/dir/img/missing.png").toString())) << "an error status says nothing of the host";

    Assets::clearCurrentlyDownloading(); // every download cancelled: the hosts are asked again
    EXPECT_TRUE(fetch(unknown + "icons/three.png"));
    // The fetch just above recorded the unknown host once more, so the record is cleared again for
    // later tests.
    Assets::clearCurrentlyDownloading();
}

// The file writer.

namespace {

// An operation that stays executing until released, as a downloader does while its writes run.
class ExecutingDelegate : public Operation, public OpThreadDelegate {
public:
    // Polls once a millisecond and ends when `released` is set, so the test decides how long
    // isExecuting() stays true.
    void main() override
    {
        while (!released)
            QThread::msleep(1);
    }
    // Names no thread, so the writer calls back on the thread it runs on itself.
    QThread* opThread() const override { return nullptr; }
    std::atomic<bool> released{false};
};

} // namespace

TEST(FileWriter, WritesDataAtomicallyCreatingFolders)
{
    const QString path = Paths::temporaryDirectory() + "/a/b/c/file.bin";
    auto writer = std::make_shared<FileWriter>(test::WebSite::pdfBytes(), path);
    // Durable is the default; giving the writer an asset turns it off, as the last test here
    // shows.
    EXPECT_TRUE(writer->durable());
    // start() does the write on the calling thread, so the result can be read on the next line
    // without a wait.
    writer->start();
    // The results seen in these tests are 1 for written, 0 for a failed write and -1 for nothing
    // to write.
    EXPECT_EQ(writer->result(), 1);
    EXPECT_EQ(Paths::readFile(path), test::WebSite::pdfBytes());
    // Only the file itself is left in the folder: no temporary name stays behind.
    EXPECT_EQ(Paths::children(Paths::temporaryDirectory() + "/a/b/c"), QStringList{"file.bin"});
}

// Folders are made when the write finds them missing, for every kind of write; a folder that is there is left
// as it is, with what it holds.
struct WriterFolderCase {
    // Also the name of the test and part of its folder, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    bool text;
    bool durable;
    bool folderThere;
};

class FileWriterFolders : public ::testing::TestWithParam<WriterFolderCase> {};

TEST_P(FileWriterFolders, WritesIntoMissingOrPresentFolders)
{
    const WriterFolderCase& c = GetParam();
    // A folder per case, so that no case finds folders or files another one made.
    const QString folder = Paths::temporaryDirectory() + "/folders-" + c.name + "/x/y";
    const QString path = folder + "/file.out";
    if (c.folderThere)
        ASSERT_TRUE(Paths::makeDirectories(folder) && Paths::writeFile(folder + "/other", "kept"));
    auto writer = c.text ? std::make_shared<FileWriter>(QStringLiteral("caf\u00e9"), path)
                         : std::make_shared<FileWriter>(QByteArray("\x89PNG bytes"), path);
    // Set before start(), which does the whole write before it returns.
    writer->setDurable(c.durable);
    writer->start();
    EXPECT_EQ(writer->result(), 1);
    // The text has one character outside ASCII, so its two UTF-8 bytes C3 A9 show which encoding
    // was used.
    EXPECT_EQ(Paths::readFile(path), c.text ? QByteArray("caf\xC3\xA9") : QByteArray("\x89PNG bytes"));
    const QStringList expected = c.folderThere ? QStringList{"file.out", "other"} : QStringList{"file.out"};
    // The exact list also rules out a temporary file left beside the new one.
    EXPECT_EQ(Paths::children(folder), expected);
    if (c.folderThere)
        EXPECT_EQ(Paths::readFile(folder + "/other"), "kept");
}

// The four rows with missing folders cross data and text with both durable settings; the two with
// a present folder take one setting each.
INSTANTIATE_TEST_SUITE_P(Kinds, FileWriterFolders,
                         ::testing::Values(WriterFolderCase{"dataDurable", false, true, false},
                                           WriterFolderCase{"dataReplaced", false, false, false},
                                           WriterFolderCase{"textReplaced", true, false, false},
                                           WriterFolderCase{"textDurable", true, true, false},
                                           WriterFolderCase{"dataIntoPresentFolder", false, false, true},
                                           WriterFolderCase{"textIntoPresentFolder", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileWriter, AFolderAtTheFilesPlaceFailsTheWriteAndStays)
{
    // The write fails, fails once more after the folders above are made (they are there already), and the folder
    // in the file's place stays as it was.
    const QString path = Paths::temporaryDirectory() + "/taken/file.bin";
    // Makes a folder at the very path of the file, with something in it, so that its survival can
    // be checked.
    ASSERT_TRUE(Paths::makeDirectories(path + "/inside"));
    // Durable and plain writes are both tried, since either must report the failure without
    // clearing the way for itself.
    for (const bool durable : {true, false}) {
        auto writer = std::make_shared<FileWriter>(QByteArray("x"), path);
        writer->setDurable(durable);
        writer->start();
        EXPECT_EQ(writer->result(), 0);
        EXPECT_TRUE(Paths::directoryExists(path + "/inside"));
    }
}

TEST(FileWriter, ResultsForNothingToWriteAndForAFailedWrite)
{
    // A null text yields -1 rather than 0, so callers can tell nothing to write from a write that
    // failed.
    auto nothing = std::make_shared<FileWriter>(QString(), Paths::temporaryDirectory() + "/none.txt");
    nothing->start();
    EXPECT_EQ(nothing->result(), -1);

    const QString blocker = Paths::temporaryDirectory() + "/blocker";
    ASSERT_TRUE(Paths::writeFile(blocker, "a file where a folder should be"));
    // The parent of this path is a plain file, so the missing folder cannot be made and the write
    // has to fail.
    auto failing = std::make_shared<FileWriter>(QByteArray("x"), blocker + "/inside.txt");
    failing->start();
    EXPECT_EQ(failing->result(), 0);
}

TEST(FileWriter, TextIsWrittenInItsCharacterSetAndUnchangedTextByteForByte)
{
    const QByteArray original = test::WebSite::cp1252Page();
    const DecodedText decoded = decodeWithFallback(original, "windows-1252");
    const QString path = Paths::temporaryDirectory() + "/page.html";
    auto unchanged = std::make_shared<FileWriter>(decoded.text, path);
    // No character set is given here, so the original bytes can come only from the decoded source.
    // Plain UTF-8 would have changed bytes above 0x7F.
    unchanged->setDecodedSource(decoded);
    unchanged->start();
    EXPECT_EQ(Paths::readFile(path), original);

    // One added character makes the text differ from the source, so it must be encoded afresh:
    // U+00E9 is the single byte E9 in windows-1252, but two bytes in UTF-8.
    auto changed = std::make_shared<FileWriter>(decoded.text + QString::fromUtf8("\xC3\xA9"), path);
    changed->setEncoding("windows-1252");
    changed->start();
    EXPECT_EQ(Paths::readFile(path), original + "\xE9");

    auto utf8 = std::make_shared<FileWriter>(QString::fromUtf8("\xE2\x82\xAC"), path);
    utf8->start();
    EXPECT_EQ(Paths::readFile(path), "\xE2\x82\xAC") << "UTF-8 when no set is given";
}

TEST(FileWriter, TellsAnExecutingDelegateOnItsOwnThreadAndNoOneElse)
{
    OperationQueue queue;
    auto delegate = std::make_shared<ExecutingDelegate>();
    queue.addOperation(delegate);
    // The writer tells a delegate only while it executes, so the test first waits for that state.
    ASSERT_TRUE(test::waitUntil([&] { return delegate->isExecuting(); }));

    // No writer result is 99, so an unchanged value means the callback was not made.
    std::atomic<int> result{99};
    std::atomic<QThread*> thread{nullptr};
    auto writer = std::make_shared<FileWriter>(QByteArray("x"), Paths::temporaryDirectory() + "/told.txt");
    writer->setDelegate(delegate, [&](int value) {
        result = value;
        thread = QThread::currentThread();
    });
    queue.addOperation(writer);
    // The callback writes into locals of this test, so the writer has to be done before they are
    // read.
    ASSERT_TRUE(test::waitUntil([&] { return writer->isFinished(); }));
    EXPECT_EQ(result, 1);
    EXPECT_NE(thread.load(), QThread::currentThread());

    // The same delegate is now finished but still alive, so the silence below is due to its state
    // and not to a lost pointer.
    delegate->released = true;
    ASSERT_TRUE(test::waitUntil([&] { return delegate->isFinished(); }));
    result = 99;
    auto late = std::make_shared<FileWriter>(QByteArray("x"), Paths::temporaryDirectory() + "/late.txt");
    late->setDelegate(delegate, [&](int value) { result = value; });
    // Runs on this thread, so a callback made during the write would have changed the value by the
    // time start() returns.
    late->start();
    EXPECT_EQ(result, 99) << "a delegate that stopped executing is not told";
}

TEST(FileWriter, AWriterTakesItsAssetOffTheRegistryWrittenOrCancelled)
{
    const AssetPtr written = Asset::assetFromUrl("http://example.com/w/a.png");
    // The downloader is not queued: it is needed only for the registration it makes, and nothing
    // is fetched from this address.
    auto downloader = Assets::getAssetDownloader(written, false, std::nullopt, nullptr, nullptr);
    ASSERT_NE(downloader, nullptr);
    auto writer = std::make_shared<FileWriter>(QByteArray("png"), written->localPath());
    // The claim passes the registration on from the downloader to the writer, so there is no gap
    // between download and write in which the asset could be requested a second time.
    writer->setAsset(written, downloader->assetClaim());
    downloader.reset();
    EXPECT_TRUE(Assets::assetIsBeingDownloaded(written)) << "the writer holds the registration";
    EXPECT_FALSE(writer->durable()) << "an asset can be fetched again: no flush per file";
    writer->start();
    EXPECT_FALSE(Assets::assetIsBeingDownloaded(written));
    EXPECT_EQ(Paths::readFile(written->localPath()), "png");
    EXPECT_EQ(Paths::children(written->localPathHead()), QStringList{"a.png"});

    const AssetPtr cancelled = Asset::assetFromUrl("http://example.com/w/b.png");
    auto second = Assets::getAssetDownloader(cancelled, false, std::nullopt, nullptr, nullptr);
    auto dropped = std::make_shared<FileWriter>(QByteArray("png"), cancelled->localPath());
    // The second writer gets its claim the same way but is not started, so its cancel alone has to
    // give the registration back.
    dropped->setAsset(cancelled, second->assetClaim());
    second.reset();
    dropped->cancel();
    EXPECT_FALSE(Assets::assetIsBeingDownloaded(cancelled));
    EXPECT_FALSE(Paths::fileExists(cancelled->localPath()));
}
