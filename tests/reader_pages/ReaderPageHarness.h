#pragma once
// A stand-in for the reader around its pages: a web view of the phone's or the tablet's size on the real engine,
// loading the article template (or the video page) from the staged web-app folder, calling the page's entry
// points as the reader does and recording the "ismgn:" commands the page sends (refused, as the reader does).
// It answers the freeze and the move to the real top like the reader, on the next main-queue turn.
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

#include "platform/web/WebTestSupport.h"
#include "support/Wait.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace readerpages {

// A command as the reader reads it: the word and the arguments after it (percent-decoded).
struct Command {
    QString word;
    QStringList args;
};

inline Command parseCommand(const QUrl& url)
{
    QString text = QUrl::fromPercentEncoding(url.toString(QUrl::FullyEncoded).toUtf8());
    text = text.mid(text.indexOf(QLatin1Char(':')) + 1);
    const QString separator = text.contains(QLatin1String("|_stw_|")) ? QStringLiteral("|_stw_|") : QStringLiteral("||");
    QStringList parts = text.split(separator);
    Command c;
    c.word = parts.takeFirst().toUpper();
    c.args = parts;
    return c;
}

inline QString fixturePath(const QString& name)
{
    return QStringLiteral(STW_READER_PAGES_DIR "/fixtures/") + name;
}

inline QString webAppFile(const QString& name)
{
    return Paths::resourcePath(QStringLiteral("manifest/cache/") + name);
}

// A JavaScript literal of a string (as JSON), so no value is ever spliced into script text raw.
inline QString literal(const QString& s)
{
    const QByteArray json = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// A picture for the article's image slots: a dusk sky over hills, drawn here so the fixtures need no binary file.
inline QString writePicture(const QTemporaryDir& dir, const QString& name, int w, int h, int hue)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 120));
    sky.setColorAt(0.65, QColor::fromHsv((hue + 20) % 360, 90, 235));
    sky.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 60, 250));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 244, 214));
    p.drawEllipse(QPointF(w * 0.7, h * 0.55), h * 0.09, h * 0.09);
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath hills;
        const double base = h * (0.62 + layer * 0.12);
        hills.moveTo(0, h);
        hills.lineTo(0, base);
        for (int x = 0; x <= w; x += w / 8)
            hills.quadTo(x + w / 16.0, base - h * (0.08 + 0.04 * ((x / (w / 8) + layer) % 3)), x + w / 8.0, base);
        hills.lineTo(w, h);
        p.setBrush(QColor::fromHsv((hue + 200) % 360, 60, 90 - layer * 25));
        p.drawPath(hills);
    }
    p.end();
    const QString path = dir.filePath(name);
    image.save(path, "PNG");
    return path;
}

class Recorder : public ui::WebViewDelegate {
public:
    std::vector<Command> commands;
    QStringList others; // other navigations the page asked for
    std::weak_ptr<ui::WebView> web;
    bool answerReader = true;

    // A command posted as a message, as the reader takes it.
    void webViewDidReceiveMessage(ui::WebView*, const QString& message) override
    {
        const QUrl url(message);
        if (url.scheme().toLower() == QLatin1String("ismgn"))
            commands.push_back(parseCommand(url));
    }
    bool shouldStartLoadWithRequest(ui::WebView*, const UrlRequest& r, ui::WebViewNavigationType) override
    {
        const QString scheme = r.url().scheme().toLower();
        if (scheme == QLatin1String("ismgn")) {
            Command c = parseCommand(r.url());
            commands.push_back(c);
            if (answerReader && (c.word == QLatin1String("FREEZE") || c.word == QLatin1String("PAGETOREALTOP"))) {
                const QString answer = c.word == QLatin1String("FREEZE") ? QStringLiteral("article.didFreeze()")
                                                                         : QStringLiteral("article.didPageToRealTop()");
                std::weak_ptr<ui::WebView> target = web;
                dispatchMain([target, answer] {
                    if (auto w = target.lock())
                        w->evaluateJavaScript(answer);
                });
            }
            return false;
        }
        if (scheme == QLatin1String("x-mgn-cmd")) {
            others << r.url().toString();
            return false;
        }
        if (r.url().isLocalFile() || r.url().scheme() == QLatin1String("about"))
            return true;
        others << r.url().toString();
        return false;
    }

    void webViewDidFinishLoad(ui::WebView*) override { ++finishes; }
    void didFailLoadWithError(ui::WebView*, const UrlError&) override { ++failures; }
    int finishes = 0;
    int failures = 0;

    int count(const QString& word) const
    {
        int n = 0;
        for (const Command& c : commands)
            n += c.word == word;
        return n;
    }
    const Command* last(const QString& word) const
    {
        for (auto it = commands.rbegin(); it != commands.rend(); ++it)
            if (it->word == word)
                return &*it;
        return nullptr;
    }
};

struct Styles {
    int fontSize = 15;
    int fontType = 1;
    int textAlign = 0;
    int theme = 0;
};

class Harness {
public:
    explicit Harness(bool tablet)
        : tablet(tablet)
    {
        ui::Device::configure(tablet ? ui::Device::Kind::Tablet : ui::Device::Kind::Phone, 1);
        const ui::Rect frame = tablet ? ui::Rect(0, 0, 768, 1024) : ui::Rect(0, 0, 320, 480);
        web = std::make_shared<ui::WebView>(frame);
        recorder = std::make_shared<Recorder>();
        recorder->web = web;
        web->setDelegate(recorder);
        window = webtest::showInWindow(web);
    }

    bool loadPage(const QString& name)
    {
        const QString path = webAppFile(name);
        if (path.isEmpty() || !QFileInfo::exists(path))
            return false;
        const int before = recorder->finishes;
        web->loadRequest(UrlRequest(QUrl::fromLocalFile(path)));
        return test::waitUntil([&] { return recorder->finishes > before; }, 15000) &&
               test::waitUntil([&] { return js(QStringLiteral("document.readyState")) == QLatin1String("complete"); }, 5000);
    }

    // The template loads, then the reader hands it the article: true once the page said READY.
    bool openArticle(const QString& articlePath, const Styles& s = Styles())
    {
        if (!loadPage(tablet ? QStringLiteral("article-mobile-tablet.html") : QStringLiteral("article-mobile.html")))
            return false;
        js(QStringLiteral("article.updateMaxViewHeight('%1');").arg(web->frame().height()));
        const int before = recorder->count(QStringLiteral("READY")) + recorder->count(QStringLiteral("ERROR"));
        js(QStringLiteral("article.load(%1, %2, %3, %4, %5, %6, %7);")
               .arg(literal(articlePath))
               .arg(s.fontSize)
               .arg(s.fontType)
               .arg(s.textAlign)
               .arg(s.theme)
               .arg(1.0)
               .arg(tablet ? 1 : 0));
        js(QStringLiteral("article.changedFullscreen(false);"));
        const bool ended = test::waitUntil([&] {
            return recorder->count(QStringLiteral("READY")) + recorder->count(QStringLiteral("ERROR")) > before;
        }, 20000);
        if (!ended || recorder->last(QStringLiteral("ERROR"))) {
            QStringList words;
            for (const Command& c : recorder->commands)
                words << c.word + QLatin1Char(' ') + c.args.join(QLatin1Char(','));
            fprintf(stderr, "the article did not get ready; the page sent: %s\n", qPrintable(words.join(QStringLiteral("; "))));
            return false;
        }
        return true;
    }

    bool waitFor(const QString& word, int atLeast = 1, int ms = 10000)
    {
        return test::waitUntil([&] { return recorder->count(word) >= atLeast; }, ms);
    }

    QString js(const QString& script) { return web->stringByEvaluatingJavaScriptFromString(script); }
    double number(const QString& script) { return js(script).toDouble(); }

    // Hands every image slot of the article a picture, as the reader does once its thumbnails are ready.
    void loadImages(const QTemporaryDir& dir, const QList<int>& ids)
    {
        for (int id : ids) {
            static const int hues[] = {205, 25, 250, 190};
            const QString path = writePicture(dir, QStringLiteral("image-%1.png").arg(id), 1160, 720, hues[id % 4]);
            js(QStringLiteral("article.loadImage(%1, %2, %3, %4);")
                   .arg(literal(QString::number(id)), literal(path),
                        literal(QStringLiteral("Evening light over the line north of the city, where the sleeper "
                                               "slows for the long climb.")),
                        literal(QStringLiteral("Ada Lindqvist"))));
        }
        test::waitUntil([&] {
            return js(QStringLiteral("String(document.querySelectorAll('.MGN_figure').length)")).toInt() >= ids.size();
        }, 10000);
    }

    bool tablet;
    std::shared_ptr<ui::WebView> web;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<ui::Window> window;
};

} // namespace readerpages
