// The reader's media, scrolling and attribution header: images and videos handed to the article template once
// it is laid out, old video embeds made playable on tablets, the scroll delegate that keeps the page bar and
// the header in place, the choice of header (friends' shares or the source tweet) and its layout, and the
// photo viewer.
#include "reader/Reader.h"
#include "reader/ReaderPositionKeeper.h"
#include "reader/ReaderSupport.h"

#include "data/extras/UrlAdditions.h"
#include "data/services/AppDelegateServices.h"
#include "screens/MGNNavigationController.h"
#include "offline/ImageCache.h"
#include "offline/OfflineQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "reader/ModalVideoPlayerController.h"
#include "reader/PhotoViewController.h"
#include "reader/ShareAttribution.h"
#include "reader/TweetAttribution.h"

#include <cmath>

namespace {

double g_lastScrollOffsetY = 0;
double g_lastScrollDirection = 0;

} // namespace

// ---- images and videos -----------------------------------------------------------------------------------------

QVariantMap Reader::images() const
{
    if (const ItemPtr item = getItem(); item && !item->images().isEmpty())
        return item->images();
    OfflineQueue* queue = OfflineQueue::mainQueue();
    return queue ? queue->tempImages().value(readersupport::decodedText(m_URLloaded)).toMap() : QVariantMap();
}

QVariantMap Reader::videos() const
{
    if (const ItemPtr item = getItem(); item && !item->videos().isEmpty())
        return item->videos();
    OfflineQueue* queue = OfflineQueue::mainQueue();
    return queue ? queue->tempVideos().value(readersupport::decodedText(m_URLloaded)).toMap() : QVariantMap();
}

QString Reader::thumbNotificationKey() const
{
    const ItemPtr item = getItem();
    const qint64 id = !item ? 0 : item->uniqueIdIfSet() ? item->uniqueId() : item->itemId().value_or(0);
    return QStringLiteral("%1:%2:%3").arg(QString::number(int(id)), m_URLloaded.toString(QUrl::FullyEncoded),
                                          inPortrait() ? QStringLiteral("P") : QStringLiteral("L"));
}

void Reader::loadMedia()
{
    if (m_viewTypeLoaded == 1) {
        const QVariantMap imageMap = images();
        if (!imageMap.isEmpty()) {
            const double width = readersupport::isTablet() ? 580 : (inPortrait() ? 280 : 435);
            const QString key = thumbNotificationKey();
            for (auto it = imageMap.cbegin(); it != imageMap.cend(); ++it) {
                const QVariantMap image = it.value().toMap();
                auto request = ImageRequest::requestWithDictionary({{QStringLiteral("imageId"), it.key()},
                                                                    {QStringLiteral("src"), image.value(QStringLiteral("src"))},
                                                                    {QStringLiteral("width"), width},
                                                                    {QStringLiteral("notificationKey"), key}});
                if (request && request->asset())
                    if (ImageCache* cache = ImageCache::mainCache())
                        cache->makeImageRequest(request);
            }
        }
        const QVariantMap videoMap = videos();
        for (auto it = videoMap.cbegin(); it != videoMap.cend(); ++it) {
            const QVariantMap video = it.value().toMap();
            js(pageCall(QStringLiteral("article.loadVideo"),
                        {QString::number(video.value(QStringLiteral("video_id")).toInt()),
                         video.value(QStringLiteral("src")).toString(),
                         QString::number(video.value(QStringLiteral("type")).toInt()),
                         video.value(QStringLiteral("vid")).toString()}));
        }
    } else if (readersupport::isTablet()) {
        convertEmbeds();
    }
}

void Reader::imageInfoFetched(const QVariantMap& userInfo)
{
    const auto request = userInfo.value(QStringLiteral("request")).value<ImageRequestPtr>();
    if (!request || request->notificationKey() != thumbNotificationKey())
        return;
    const QString imageId = request->imageId().toString();
    const QVariantMap image = images().value(imageId).toMap();
    // Captions and credits are the article's text: they go to the page as JSON and are set as text there.
    js(pageCall(QStringLiteral("article.loadImage"),
                {imageId, request->assetSizedPath(), image.value(QStringLiteral("caption")).toString(),
                 image.value(QStringLiteral("credit")).toString()}));
}

void Reader::openImageViewer(int imageId)
{
    const QVariantMap imageMap = images();
    if (imageMap.isEmpty())
        return;
    auto viewer = std::make_shared<PhotoViewController>(imageMap, imageId);
    viewer->showModalFullscreen(true);
}

void Reader::convertEmbeds()
{
    if (m_selectedViewType != 2)
        return;
    // Old Flash embeds of the video service become video elements playing through the service's redirect.
    js(QStringLiteral(
        "(function(){var objs=document.getElementsByTagName('object');"
        "for(var i=0;i<objs.length;i++){var o=objs[i];if(o.getAttribute('data-stw-converted'))continue;"
        "o.setAttribute('data-stw-converted','1');var m=/moogaloop\\.swf\\?clip_id=(\\d+)/.exec(o.innerHTML);"
        "if(!m)continue;var v=document.createElement('video');"
        "if(o.getAttribute('width'))v.setAttribute('width',o.getAttribute('width'));"
        "if(o.getAttribute('height'))v.setAttribute('height',o.getAttribute('height'));"
        "v.setAttribute('controls','controls');var s=document.createElement('source');"
        "s.src='https://player.vimeo.com/play_redirect?clip_id='+m[1];v.appendChild(s);"
        "o.style.display='none';o.parentNode.insertBefore(v,o);}})()"));
}

// ---- scrolling -------------------------------------------------------------------------------------------------

void Reader::userHasScrolled()
{
    m_positions->setKeepTryingToScroll(false);
    if (m_notifyWebViewOnScrollStart) {
        if (m_selectedViewType == 1)
            js(QStringLiteral("article.scrollStarted()"));
        m_notifyWebViewOnScrollStart = false;
    }
}

void Reader::scrollViewDidScroll(ui::ScrollView* s)
{
    if (!s || !m_webView || s != m_webView->scrollView().get())
        return;
    updateIndicatorInsets();
    const double y = s->contentOffset().y;
    const double last = g_lastScrollOffsetY;
    g_lastScrollDirection = y < last ? -1 : y > last ? 1 : 0;
    if (y < 0 && m_positions->shouldHideTrayOnScroll()) {
        m_positions->setShouldHideTrayOnScroll(false);
        if (!readersupport::isTablet())
            s->setContentOffset(ui::Point(0, zeroY()));
    }
    if (int(std::fabs(s->contentOffset().y - last)) > 30 && (m_pageBar || m_attribution)) {
        const ui::ViewPtr page = m_webView->documentView();
        if (page && page->frame().origin.y > 0 && s->contentOffset().y == page->frame().origin.y)
            s->setContentOffset(ui::Point(0, zeroY()));
    }
    if (!readersupport::isTablet() && m_pageBar && m_pageBar->superview().get() == s) {
        ui::Rect f = m_pageBar->frame();
        f.origin.x = s->contentOffset().x;
        m_pageBar->setFrame(f);
    }
    if (m_attribution && m_attribution->superview()) {
        ui::Rect f = m_attribution->frame();
        if (m_attribution->superview().get() == s && f.origin.x != s->contentOffset().x) {
            f.origin.x = s->contentOffset().x;
            m_attribution->setFrame(f);
        }
    }
    if (m_viewTypeLoaded == 3) {
        const double Z = zeroY();
        const double h = readersupport::isTablet() ? m_webView->frame().height() : 300;
        const double A = m_attribution ? m_attribution->frame().height() : 0;
        const double W = m_webView->frame().height();
        const double E = std::max(h + A, W) - W;
        const ui::Point offset = s->contentOffset();
        if (!readersupport::isTablet() && offset.y < Z)
            s->setContentOffset(ui::Point(0, Z));
        else if (offset.y > Z + E)
            s->setContentOffset(ui::Point(0, Z + E));
        if (s->contentOffset().x != 0)
            s->setContentOffset(ui::Point(0, s->contentOffset().y));
    }
    g_lastScrollOffsetY = s->contentOffset().y;
}

void Reader::scrollViewWillBeginDragging(ui::ScrollView*)
{
    userHasScrolled();
}

void Reader::scrollViewWillEndDragging(ui::ScrollView*, ui::Point, ui::Point* target)
{
    if (readersupport::isTablet() || !target)
        return;
    if (target->y < zeroY() && g_lastScrollDirection != 0)
        *target = g_lastScrollDirection < 0 ? ui::Point(0, -topPadding()) : ui::Point(0, zeroY());
}

void Reader::scrollViewDidEndDragging(ui::ScrollView*, bool willDecelerate)
{
    if (!willDecelerate)
        m_notifyWebViewOnScrollStart = true;
}

void Reader::scrollViewDidEndDecelerating(ui::ScrollView*)
{
    m_notifyWebViewOnScrollStart = true;
}

void Reader::scrollViewDidScrollToTop(ui::ScrollView*)
{
    userHasScrolled();
    m_notifyWebViewOnScrollStart = true;
}

// ---- the attribution header ------------------------------------------------------------------------------------

ui::ViewController* Reader::attributionPresenter()
{
    if (ui::NavigationController* nav = navigationController())
        return nav;
    return this;
}

double Reader::attributionInsetHeight() const
{
    return (m_attribution && m_attribution->superview() && m_attributionLayout == 0) ? m_attribution->frame().height() : 0;
}

std::shared_ptr<STWReaderAttribution> Reader::dequeueAttributionForClassName(const QString& className)
{
    if (m_attribution && m_attribution->className() == className) {
        m_attribution->setDelegate(nullptr);
        m_attribution->setReader(this);
        return m_attribution;
    }
    if (m_attribution) {
        m_attribution->setDelegate(nullptr);
        m_attribution->setReader(nullptr);
        m_attribution->removeFromSuperview();
    }
    std::shared_ptr<STWReaderAttribution> made;
    if (className == QLatin1String("STWShareAttribution"))
        made = std::make_shared<STWShareAttribution>(ui::Rect());
    else
        made = std::make_shared<STWTweetAttribution>(ui::Rect());
    made->setDelegate(this);
    made->setReader(this);
    m_attribution = made;
    return made;
}

void Reader::shouldShowAttribution()
{
    const ItemPtr item = getItem();
    auto scroll = m_webView->scrollView();
    if (m_pageBar)
        m_positions->setPageBarWasOpen(scroll->contentOffset().y < topOfContent());
    if (m_attribution)
        m_attribution->clear();
    m_attributionShown = false;
    if (!errorView() && item) {
        const QVariant tweetId = item->getMeta(1);
        if (item->shares() && !item->shares()->isEmpty()) {
            m_attributionShown = true;
            std::static_pointer_cast<STWShareAttribution>(dequeueAttributionForClassName(QStringLiteral("STWShareAttribution")))
                ->setItem(item);
        } else if (tweetId.isValid() && !tweetId.isNull() && !tweetId.toString().isEmpty()) {
            m_attributionShown = true;
            std::static_pointer_cast<STWTweetAttribution>(dequeueAttributionForClassName(QStringLiteral("STWTweetAttribution")))
                ->setItem(item);
        }
    }
    if (!m_attributionShown && m_attribution)
        m_attribution->removeFromSuperview();
    setAttributionLayout(m_attributionLayout);
    if (m_attribution && m_attribution->superview() && m_attribution->frame().width() == 0)
        m_attribution->updateAttributionSize();
}

void Reader::setAttributionLayout(int layout)
{
    m_attributionLayout = layout;
    auto scroll = m_webView->scrollView();
    const double T = m_toolbar ? m_toolbar->frame().height() : 44;
    const double top = statusBarSpace() + ((readersupport::isTablet() && m_selectedViewType == 3) ? T : 0);
    const double P = m_pageBar ? m_pageBar->frame().height() : 0;
    const std::shared_ptr<STWReaderAttribution> a = m_attributionShown ? m_attribution : nullptr;
    const ui::Rect viewBounds = view()->bounds();
    if (layout == 1) {
        if (a && a->superview() != view()) {
            view()->addSubview(a);
            a->setFrame(ui::Rect(0, top, viewBounds.width(), a->frame().height()));
        } else if (a && a->frame().origin.y != top) {
            a->setFrame(ui::Rect(0, top, viewBounds.width(), a->frame().height()));
        }
        if (a && a->carrot())
            a->carrot()->setHidden(true);
        const double D = a ? a->frame().origin.y + a->frame().height() - top : 0;
        if (m_pageBar)
            m_pageBar->removeFromSuperview();
        const ui::Rect wanted(m_webView->frame().origin.x, D, viewBounds.width(), viewBounds.height() - D);
        if (m_webView->frame() != wanted) {
            m_webView->setFrame(wanted);
            if (m_selectedViewType == 3)
                js(QStringLiteral("player.frameChanged()"));
        }
    } else {
        if (a && a->superview() != scroll) {
            scroll->addSubview(a);
            a->setFrame(ui::Rect(scroll->contentOffset().x, -a->frame().height(), scroll->frame().width(), a->frame().height()));
        } else if (a && a->frame().origin.y != -a->frame().height()) {
            ui::Rect f = a->frame();
            f.origin.y = -f.height();
            a->setFrame(f);
        }
        if (a)
            a->updateHiddenViews();
        const double A = a ? a->frame().height() : 0;
        if (m_pageBar) {
            if (!m_pageBar->superview())
                scroll->addSubview(m_pageBar);
            ui::Rect f = m_pageBar->frame();
            f.origin.y = -A - P;
            m_pageBar->setFrame(f);
        }
        const ui::Rect wanted(m_webView->frame().origin.x, 0, viewBounds.width(), viewBounds.height());
        if (m_webView->frame() != wanted)
            m_webView->setFrame(wanted);
    }
    if (a && m_toolbar)
        a->setStyle(m_toolbar->style());
    updateScrollInsets();
}

void Reader::readerAttributionSizeDidChange(STWReaderAttribution* attribution)
{
    if (!attribution || attribution != m_attribution.get())
        return;
    auto scroll = m_webView->scrollView();
    const double H = attribution->frame().height();
    if (m_attributionLayout == 0) {
        ui::Rect f = attribution->frame();
        f.origin.y = -H;
        attribution->ui::View::setFrame(f);
    }
    if (m_pageBar && m_pageBar->superview() == scroll) {
        const double P = m_pageBar->frame().height();
        ui::Rect f = m_pageBar->frame();
        f.origin = ui::Point(scroll->contentOffset().x, attribution->frame().origin.y - P);
        m_pageBar->setFrame(f);
    }
    setAttributionLayout(m_attributionLayout);
    if (H > 0 && !m_positions->pageBarWasOpen() && scroll->contentOffset().y < 100) {
        if (scroll->contentOffset().y != topOfContent())
            scroll->setContentOffset(ui::Point(0, topOfContent()));
    } else if (H > 0 && m_positions->pageBarWasOpen()) {
        scroll->setContentOffset(ui::Point(0, -scroll->contentInset().top));
    }
}

// ---- the tablet video overlay ----------------------------------------------------------------------------------

bool Reader::showVideoOverlay(const ItemPtr& item)
{
    const std::shared_ptr<AppDelegateServices> app = AppDelegateServices::shared();
    MGNNavigationController* nav = app ? app->navigationController() : nullptr;
    if (!nav || !item)
        return false;
    auto overlay = std::make_shared<ModalVideoPlayerController>();
    auto second = std::make_shared<Reader>();
    second->load();
    overlay->setReader(second);
    overlay->setItem(item);
    second->setModalVideoPlayer(overlay); // released by the close callback
    std::weak_ptr<Reader> weakSecond = second;
    overlay->setOnClose([weakSecond] {
        if (auto reader = weakSecond.lock()) {
            reader->stopPlayer();
            reader->setModalVideoPlayer(nullptr);
        }
    });
    overlay->presentInViewController(nav, true);
    if (second->attribution())
        second->attribution()->updateAttributionSize();
    // The panel's final size: the toolbar, the header and a 16:9 player across its width; centred again.
    if (const auto container = overlay->overlayContainerView()) {
        const double width = container->frame().width();
        const double header = second->attribution() && second->attribution()->superview()
                                  ? second->attribution()->frame().height() : 0;
        const double toolbar = second->toolbar() ? second->toolbar()->frame().height() : 44;
        const double height = std::min(nav->view()->bounds().height() - 40, toolbar + header + std::round(width * 9 / 16));
        const ui::Rect bounds = nav->view()->bounds();
        container->setFrame(ui::Rect(std::round((bounds.width() - width) / 2), std::round((bounds.height() - height) / 2),
                                     width, height));
    }
    return true;
}
