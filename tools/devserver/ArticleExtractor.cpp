#include "ArticleExtractor.h"
#include "Memo.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace devserver {

namespace {

using RE = QRegularExpression;
constexpr auto kOpts = RE::CaseInsensitiveOption | RE::DotMatchesEverythingOption;

// `text` with every match of `re` replaced by what `replacement` makes of it.
QString replaceMatches(const QString& text, const RE& re,
                       const std::function<QString(const QRegularExpressionMatch&)>& replacement)
{
    QString out;
    qsizetype at = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(at, m.capturedStart() - at);
        out += replacement(m);
        at = m.capturedEnd();
    }
    out += QStringView(text).mid(at);
    return out;
}

QString decodeEntities(const QString& s)
{
    static const RE numeric(QStringLiteral("&#(x[0-9a-fA-F]+|[0-9]+);"));
    QString out = replaceMatches(s, numeric, [](const QRegularExpressionMatch& m) {
        const QString code = m.captured(1);
        bool ok = false;
        const uint value = code.startsWith('x', Qt::CaseInsensitive) ? code.mid(1).toUInt(&ok, 16) : code.toUInt(&ok);
        if (ok && value > 0 && value < 0x110000 && !(value >= 0xD800 && value < 0xE000))
            return QString::fromUcs4(reinterpret_cast<const char32_t*>(&value), 1);
        return QString();
    });
    out.replace("&nbsp;", " ").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"")
        .replace("&#39;", "'").replace("&apos;", "'").replace("&amp;", "&");
    return out;
}

QString escapeText(const QString& s)
{
    QString out = s;
    out.replace('<', "&lt;").replace('>', "&gt;");
    return out;
}

QString escapeAttribute(const QString& s)
{
    return s.toHtmlEscaped();
}

QHash<QString, QString> attributes(const QString& text)
{
    static const RE attr(QStringLiteral("([a-zA-Z_:][-a-zA-Z0-9_:.]*)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"));
    QHash<QString, QString> attrs;
    auto it = attr.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString value = m.capturedStart(2) >= 0 ? m.captured(2)
                              : m.capturedStart(3) >= 0 ? m.captured(3)
                                                        : m.captured(4);
        attrs.insert(m.captured(1).toLower(), decodeEntities(value));
    }
    return attrs;
}

QString absoluteHttpUrl(const QUrl& base, const QString& ref)
{
    if (ref.trimmed().isEmpty())
        return {}; // an empty reference would name the page itself
    const QUrl resolved = base.resolved(QUrl(ref.trimmed()));
    const QString scheme = resolved.scheme().toLower();
    if (!resolved.isValid() || (scheme != "http" && scheme != "https") || resolved.host().isEmpty())
        return {};
    return resolved.toString(QUrl::FullyEncoded);
}

} // namespace

QString plainText(const QString& html)
{
    static const RE tags(QStringLiteral("<[^>]*>"));
    static const RE spaces(QStringLiteral("\\s+"));
    QString text = html;
    text.replace(tags, " ");
    return decodeEntities(text).replace(spaces, " ").trimmed();
}

namespace {

// A <meta> value by its name or property.
QString metaContent(const QString& html, const QString& key)
{
    static const RE metaRe(QStringLiteral("<meta\\b([^>]*)>"), kOpts);
    auto it = metaRe.globalMatch(html);
    while (it.hasNext()) {
        const QHash<QString, QString> attrs = attributes(it.next().captured(1));
        if (attrs.value("name").compare(key, Qt::CaseInsensitive) == 0
            || attrs.value("property").compare(key, Qt::CaseInsensitive) == 0)
            return plainText(attrs.value("content"));
    }
    return {};
}

// The page's byline: the author's <meta>, else the text of an element whose class names a byline.
QString byline(const QString& html)
{
    QString author = metaContent(html, "author");
    if (author.isEmpty()) {
        static const RE bylineRe(QStringLiteral("<(\\w+)\\b[^>]*class\\s*=\\s*[\"'][^\"']*\\bbyline\\b[^\"']*[\"'][^>]*>(.*?)</\\1\\s*>"),
                                 kOpts);
        if (const auto m = bylineRe.match(html); m.hasMatch())
            author = plainText(m.captured(2));
    }
    static const RE by(QStringLiteral("^by\\s+"), RE::CaseInsensitiveOption);
    author.remove(by);
    return author.left(200);
}


// The best candidate of a srcset: the widest by its "w" or "x" descriptor, else the first.
QString srcsetBest(const QString& srcset)
{
    QString best;
    double bestScore = -1;
    for (const QString& part : srcset.split(',', Qt::SkipEmptyParts)) {
        const QStringList bits = part.trimmed().split(' ', Qt::SkipEmptyParts);
        if (bits.isEmpty())
            continue;
        double score = 1;
        if (bits.size() > 1) {
            const QString d = bits[1].toLower();
            bool ok = false;
            const double v = d.left(d.size() - 1).toDouble(&ok);
            if (ok && (d.endsWith('w') || d.endsWith('x')))
                score = v;
        }
        if (score > bestScore) {
            bestScore = score;
            best = bits[0];
        }
    }
    return best;
}

// The picture an <img> shows once its page's scripts have run: a lazy image keeps it in data-src (or
// data-srcset) behind a placeholder in src; an image with a srcset is taken at its largest. Empty when it has
// no http(s) picture.
QString imageSource(const QUrl& base, const QHash<QString, QString>& attrs)
{
    for (const char* key : {"data-src", "data-lazy-src", "data-original"}) {
        const QString url = absoluteHttpUrl(base, attrs.value(QLatin1String(key)));
        if (!url.isEmpty())
            return url;
    }
    for (const char* key : {"data-srcset", "srcset"}) {
        const QString url = absoluteHttpUrl(base, srcsetBest(attrs.value(QLatin1String(key))));
        if (!url.isEmpty())
            return url;
    }
    return absoluteHttpUrl(base, attrs.value("src"));
}

// The content of the element whose start tag begins at `start` (its name `tag`), found by counting the
// nested elements of the same name; to the end of the text when it is never closed.
QString elementContent(const QString& html, qsizetype start, const QString& tag)
{
    const RE edge(QStringLiteral("<(/?)%1\\b[^>]*>").arg(tag), RE::CaseInsensitiveOption);
    auto it = edge.globalMatch(html, start);
    if (!it.hasNext())
        return {};
    const qsizetype contentStart = it.next().capturedEnd();
    int depth = 1;
    while (it.hasNext()) {
        const auto m = it.next();
        depth += m.captured(1).isEmpty() ? 1 : -1;
        if (depth == 0)
            return html.mid(contentStart, m.capturedStart() - contentStart);
    }
    return html.mid(contentStart);
}

// Words inside the paragraphs of a piece of markup: how much readable text it holds.
int paragraphWords(const QString& html)
{
    static const RE paragraphs(QStringLiteral("<p\\b[^>]*>(.*?)</p\\s*>"), kOpts);
    int words = 0;
    auto it = paragraphs.globalMatch(html);
    while (it.hasNext())
        words += int(plainText(it.next().captured(1)).split(' ', Qt::SkipEmptyParts).size());
    return words;
}

// The page's main text block: of the article, main and content-like elements (by id or class), the smallest
// that holds at least half of the page's paragraph text; else the whole body.
QString mainBlock(const QString& cleaned)
{
    static const RE bodyRe(QStringLiteral("<body\\b[^>]*>(.*?)(?:</body\\s*>|$)"), kOpts);
    static const RE candidateRe(
        QStringLiteral("<(article|main)\\b[^>]*>|<(div|section)\\b[^>]*\\b(?:id|class)\\s*=\\s*[\"'][^\"']*\\b(?:content|"
                       "bodyContent|post|entry|story|article-body|story-body|entry-content|post-content)\\b[^>]*>"),
        RE::CaseInsensitiveOption);
    QString body = cleaned;
    if (const auto m = bodyRe.match(cleaned); m.hasMatch())
        body = m.captured(1);
    const int total = paragraphWords(body);
    QString best;
    auto it = candidateRe.globalMatch(body);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString tag = (m.capturedStart(1) >= 0 ? m.captured(1) : m.captured(2)).toLower();
        const QString content = elementContent(body, m.capturedStart(), tag);
        if (total > 0 && 2 * paragraphWords(content) >= total && (best.isNull() || content.size() < best.size()))
            best = content;
        if (total == 0 && best.isNull())
            best = content; // no paragraphs at all: the first article-like element
    }
    return best.isNull() ? body : best;
}

Article extract(const QString& html, const QUrl& pageUrl)
{
    Article article;
    static const RE titleRe(QStringLiteral("<title\\b[^>]*>(.*?)</title\\s*>"), kOpts);
    static const RE h1Re(QStringLiteral("<h1\\b[^>]*>(.*?)</h1\\s*>"), kOpts);
    static const RE junk(QStringLiteral("<!--.*?-->|<(script|style|noscript|nav|footer|aside|form|iframe|svg|"
                                        "template|object|embed|head|header|button)\\b[^>]*>.*?</\\1\\s*>"),
                         kOpts);
    static const RE videoRe(QStringLiteral("<(?:video|source)\\b[^>]*\\bsrc\\s*=\\s*[\"']([^\"']+)[\"']"), kOpts);
    static const RE tagRe(QStringLiteral("<(/?)([a-zA-Z][a-zA-Z0-9]*)\\b([^>]*)>"));
    static const RE paragraphRe(QStringLiteral("<p\\b[^>]*>(.*?)</p\\s*>"), kOpts);

    // The page's own name for its story (og:title), else its title, else its first heading.
    article.title = metaContent(html, "og:title");
    if (article.title.isEmpty()) {
        if (const auto m = titleRe.match(html); m.hasMatch())
            article.title = plainText(m.captured(1));
    }
    if (article.title.isEmpty()) {
        if (const auto m = h1Re.match(html); m.hasMatch())
            article.title = plainText(m.captured(1));
    }

    QString cleaned = html;
    cleaned.replace(junk, QString());
    QString region = mainBlock(cleaned);

    // A byline element is shown in the header, not repeated in the text; so is a first heading that is the title.
    static const RE bylineBlock(QStringLiteral("<(p|div|span)\\b[^>]*class\\s*=\\s*[\"'][^\"']*\\bbyline\\b[^>]*>.*?</\\1\\s*>"),
                                kOpts);
    region.replace(bylineBlock, QString());
    if (const auto m = h1Re.match(region); m.hasMatch() && plainText(m.captured(1)) == article.title)
        region.remove(m.capturedStart(), m.capturedLength());

    // Videos and captioned figures become markers that the reader fills in later (the item's "videos" and
    // "images"); each is replaced here by a <stwmark> tag that the pass below turns into the marker element.
    static const RE videoBlock(QStringLiteral("<video\\b[^>]*>.*?</video\\s*>|<video\\b[^>]*/>"), kOpts);
    static const RE figureBlock(QStringLiteral("<figure\\b[^>]*>(.*?)</figure\\s*>|<img\\b([^>]*)>"), kOpts);
    static const RE imgTag(QStringLiteral("<img\\b([^>]*)>"), kOpts);
    static const RE captionRe(QStringLiteral("<figcaption\\b[^>]*>(.*?)</figcaption\\s*>"), kOpts);
    static const RE creditRe(QStringLiteral("<(\\w+)\\b[^>]*class\\s*=\\s*[\"'][^\"']*\\bcredit\\b[^>]*>(.*?)</\\1\\s*>"), kOpts);
    auto replaceBlocks = [&](const RE& re, const std::function<QString(const QRegularExpressionMatch&)>& f) {
        region = replaceMatches(region, re, f);
    };
    // The item's main picture, which the list shows: the page's share picture (og:image), else the first large
    // image of the text, else its first image. It is image 1; the others follow in document order.
    QString mainImage = absoluteHttpUrl(pageUrl, metaContent(html, "og:image"));
    const bool mainFromMeta = !mainImage.isEmpty();
    if (!mainFromMeta) {
        QString first;
        auto it = imgTag.globalMatch(region);
        while (it.hasNext()) {
            const QHash<QString, QString> attrs = attributes(it.next().captured(1));
            const QString src = imageSource(pageUrl, attrs);
            const int width = attrs.value("width").toInt();
            const int height = attrs.value("height").toInt();
            if (src.isEmpty() || (width > 0 && width < 100) || (height > 0 && height < 100))
                continue; // icons, flags, avatars and pixels are nobody's picture of the story
            if (first.isEmpty())
                first = src;
            if (width >= 300) {
                mainImage = src;
                break;
            }
        }
        if (mainImage.isEmpty())
            mainImage = first;
    }
    bool mainPlaced = false;
    int imageCount = mainImage.isEmpty() ? 0 : 1;
    auto addImage = [&](const QString& src, const QHash<QString, QString>& attrs) {
        const bool isMain = !mainPlaced && src == mainImage;
        mainPlaced = mainPlaced || isMain;
        const QString id = QString::number(isMain ? 1 : ++imageCount);
        article.images[id] = QJsonObject{{"image_id", id},
                                         {"src", src},
                                         {"width", QString::number(attrs.value("width").toInt())},
                                         {"height", QString::number(attrs.value("height").toInt())}};
        return id;
    };
    int videoCount = 0;
    replaceBlocks(videoBlock, [&](const QRegularExpressionMatch& m) {
        const auto src = videoRe.match(m.captured(0));
        const QString url = src.hasMatch() ? absoluteHttpUrl(pageUrl, decodeEntities(src.captured(1))) : QString();
        if (url.isEmpty())
            return QString();
        const QString id = QString::number(++videoCount);
        article.videos[id] = QJsonObject{{"video_id", id}, {"src", url}, {"type", "1"}, {"vid", ""}};
        return QStringLiteral("<stwmark video=\"%1\">").arg(id);
    });
    // Images in document order: a captioned figure's image becomes a marker, any other image an inline resource.
    replaceBlocks(figureBlock, [&](const QRegularExpressionMatch& m) {
        if (m.capturedStart(2) >= 0) {
            const QHash<QString, QString> attrs = attributes(m.captured(2));
            const QString src = imageSource(pageUrl, attrs);
            if (src.isEmpty())
                return QString();
            const int index = int(article.resources.size());
            article.resources.append(QJsonObject{{"url", src}, {"type", 1}});
            addImage(src, attrs);
            QString tag = QStringLiteral("<stwmark resource=\"%1\"").arg(index);
            if (attrs.contains("alt"))
                tag += " alt=\"" + escapeAttribute(attrs.value("alt")) + '"';
            return tag + '>';
        }
        const QString inner = m.captured(1);
        const auto img = imgTag.match(inner);
        const QHash<QString, QString> attrs = img.hasMatch() ? attributes(img.captured(1)) : QHash<QString, QString>();
        const QString src = imageSource(pageUrl, attrs);
        if (src.isEmpty())
            return m.captured(0);  // a figure without an image (a quote, a table) stays as it is
        QString caption = captionRe.match(inner).captured(1);
        QString credit;
        if (const auto c = creditRe.match(caption); c.hasMatch()) {
            credit = plainText(c.captured(2));
            caption.remove(c.capturedStart(), c.capturedLength());
        }
        const QString id = addImage(src, attrs);
        QJsonObject image = article.images[id].toObject();
        image["caption"] = plainText(caption);
        image["credit"] = credit;
        article.images[id] = image;
        return QStringLiteral("<stwmark image=\"%1\">").arg(id);
    });

    // A share picture that the text does not show is still the item's picture (the reader has no place for it).
    if (!mainImage.isEmpty() && !mainPlaced)
        article.images["1"] = QJsonObject{{"image_id", "1"},
                                          {"src", mainImage},
                                          {"width", QString::number(metaContent(html, "og:image:width").toInt())},
                                          {"height", QString::number(metaContent(html, "og:image:height").toInt())}};

    static const QSet<QString> kept{"p",     "br",   "h1",     "h2",         "h3",    "h4",    "h5",   "h6",
                                    "blockquote", "ul", "ol",   "li",         "pre",   "code",  "em",   "strong",
                                    "b",     "i",    "u",      "a",          "img",   "figure", "figcaption",
                                    "table", "thead", "tbody", "tr",         "td",    "th",    "hr",   "sup",
                                    "sub",   "div",  "section"};
    QString markup;
    qsizetype last = 0;
    auto tags = tagRe.globalMatch(region);
    while (tags.hasNext()) {
        const auto m = tags.next();
        markup += escapeText(region.mid(last, m.capturedStart() - last));
        last = m.capturedEnd();
        const bool closing = !m.captured(1).isEmpty();
        const QString name = m.captured(2).toLower();
        if (name == "stwmark" && !closing) {
            const QHash<QString, QString> attrs = attributes(m.captured(3));
            if (attrs.contains("resource")) {
                markup += QStringLiteral("<img src=\"{%stw_resource_path_%1}\"").arg(attrs.value("resource").toInt());
                if (attrs.contains("alt"))
                    markup += " alt=\"" + escapeAttribute(attrs.value("alt")) + '"';
                markup += '>';
            } else if (attrs.contains("image"))
                markup += QStringLiteral("<div class=\"MGN_img\" data-image-id=\"%1\"></div>").arg(attrs.value("image").toInt());
            else
                markup += QStringLiteral("<div class=\"MGN_video\" data-video-id=\"%1\"></div>").arg(attrs.value("video").toInt());
            continue;
        }
        if (!kept.contains(name))
            continue;
        if (closing) {
            if (name != "img" && name != "br" && name != "hr")
                markup += "</" + name + '>';
            continue;
        }
        const QHash<QString, QString> attrs = attributes(m.captured(3));
        if (name == "a") {
            const QString href = absoluteHttpUrl(pageUrl, attrs.value("href"));
            markup += href.isEmpty() ? QStringLiteral("<a>") : "<a href=\"" + escapeAttribute(href) + "\">";
        } else {
            markup += '<' + name + '>';
        }
    }
    markup += escapeText(region.mid(last));
    const QString body = markup.trimmed();

    // The header the reader template shows above the text: title, byline when known, site.
    QString site = metaContent(html, "og:site_name");
    if (site.isEmpty())
        site = pageUrl.host();
    article.byline = byline(html);
    QString header = "<div id=\"MGN_header\"><h1>" + escapeAttribute(article.title) + "</h1>";
    if (!article.byline.isEmpty())
        header += "<div class=\"MGN_byline\">By " + escapeAttribute(article.byline) + "</div>";
    header += "<div class=\"MGN_site\">" + escapeAttribute(site) + "</div></div>";
    article.markup = header + "<div id=\"MGN_article\">" + body + "</div>";

    const QString text = plainText(body);
    article.wordCount = text.isEmpty() ? 0 : int(text.split(' ', Qt::SkipEmptyParts).size());
    if (const auto m = paragraphRe.match(body); m.hasMatch())
        article.excerpt = plainText(m.captured(1));
    if (article.excerpt.isEmpty())
        article.excerpt = text;
    if (article.excerpt.size() > 250)
        article.excerpt = article.excerpt.left(247).trimmed() + "...";
    article.isArticle = article.wordCount >= 50 && paragraphRe.match(body).hasMatch();
    return article;
}

} // namespace

Article extractArticle(const QString& html, const QUrl& pageUrl)
{
    // The same pages are read again and again (every test signs in to the same demo list): kept by page and text.
    static Memo<Article>* const read = new Memo<Article>(512); // lives for the process
    QCryptographicHash key(QCryptographicHash::Sha1);
    key.addData(pageUrl.toEncoded());
    key.addData(QByteArrayView("\n"));
    key.addData(QByteArrayView(reinterpret_cast<const char*>(html.constData()), html.size() * qsizetype(sizeof(QChar))));
    return read->get(key.result(), [&] { return extract(html, pageUrl); });
}

} // namespace devserver

namespace devserver {

QString decodePage(const QByteArray& bytes, const QString& contentType)
{
    static const RE headerCharset(QStringLiteral("charset\\s*=\\s*[\"']?([-\\w:.]+)"), RE::CaseInsensitiveOption);
    QString charset = headerCharset.match(contentType).captured(1).toLower();
    if (charset.isEmpty()) {
        // <meta charset="..."> or <meta http-equiv="Content-Type" content="...; charset=...">, in the first 4 KB.
        const QString head = QString::fromLatin1(bytes.left(4096));
        static const RE metaCharset(QStringLiteral("<meta\\b[^>]*charset\\s*=\\s*[\"']?([-\\w:.]+)"), kOpts);
        charset = metaCharset.match(head).captured(1).toLower();
    }
    if (charset == "windows-1252" || charset == "cp1252" || charset == "iso-8859-1" || charset == "latin1"
        || charset == "us-ascii") {
        // Windows-1252 (which browsers also use for pages labelled ISO-8859-1): Latin-1 but for 0x80-0x9F.
        static const char16_t high[32] = {
            0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
            0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
        QString out(bytes.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            out[i] = c >= 0x80 && c < 0xA0 ? QChar(high[c - 0x80]) : QChar(c);
        }
        return out;
    }
    return QString::fromUtf8(bytes);
}

} // namespace devserver
