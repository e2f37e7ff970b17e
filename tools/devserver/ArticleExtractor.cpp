#include "ArticleExtractor.h"

#include <QRegularExpression>
#include <QSet>

namespace devserver {

namespace {

using RE = QRegularExpression;
constexpr auto kOpts = RE::CaseInsensitiveOption | RE::DotMatchesEverythingOption;

QString decodeEntities(QString s)
{
    static const RE numeric(QStringLiteral("&#(x[0-9a-fA-F]+|[0-9]+);"));
    QString out;
    qsizetype last = 0;
    auto it = numeric.globalMatch(s);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(s).mid(last, m.capturedStart() - last);
        const QString code = m.captured(1);
        bool ok = false;
        const uint value = code.startsWith('x', Qt::CaseInsensitive) ? code.mid(1).toUInt(&ok, 16) : code.toUInt(&ok);
        if (ok && value > 0 && value < 0x110000 && !(value >= 0xD800 && value < 0xE000))
            out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&value), 1);
        last = m.capturedEnd();
    }
    out += QStringView(s).mid(last);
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

Article extractArticle(const QString& html, const QUrl& pageUrl)
{
    Article article;
    static const RE titleRe(QStringLiteral("<title\\b[^>]*>(.*?)</title\\s*>"), kOpts);
    static const RE h1Re(QStringLiteral("<h1\\b[^>]*>(.*?)</h1\\s*>"), kOpts);
    static const RE junk(QStringLiteral("<!--.*?-->|<(script|style|noscript|nav|footer|aside|form|iframe|svg|"
                                        "template|object|embed|head)\\b[^>]*>.*?</\\1\\s*>"),
                         kOpts);
    static const RE articleRe(QStringLiteral("<article\\b[^>]*>(.*?)</article\\s*>"), kOpts);
    static const RE mainRe(QStringLiteral("<main\\b[^>]*>(.*?)</main\\s*>"), kOpts);
    static const RE bodyRe(QStringLiteral("<body\\b[^>]*>(.*?)(?:</body\\s*>|$)"), kOpts);
    static const RE videoRe(QStringLiteral("<(?:video|source)\\b[^>]*\\bsrc\\s*=\\s*[\"']([^\"']+)[\"']"), kOpts);
    static const RE tagRe(QStringLiteral("<(/?)([a-zA-Z][a-zA-Z0-9]*)\\b([^>]*)>"));
    static const RE paragraphRe(QStringLiteral("<p\\b[^>]*>(.*?)</p\\s*>"), kOpts);

    if (const auto m = titleRe.match(html); m.hasMatch())
        article.title = plainText(m.captured(1));
    if (article.title.isEmpty()) {
        if (const auto m = h1Re.match(html); m.hasMatch())
            article.title = plainText(m.captured(1));
    }

    QString cleaned = html;
    cleaned.replace(junk, QString());
    QString region;
    for (const RE* re : {&articleRe, &mainRe, &bodyRe}) {
        if (const auto m = re->match(cleaned); m.hasMatch()) {
            region = m.captured(1);
            break;
        }
    }
    if (region.isNull())
        region = cleaned;

    int videoCount = 0;
    auto videos = videoRe.globalMatch(region);
    while (videos.hasNext()) {
        const QString src = absoluteHttpUrl(pageUrl, decodeEntities(videos.next().captured(1)));
        if (src.isEmpty())
            continue;
        const QString id = QString::number(++videoCount);
        article.videos[id] = QJsonObject{{"video_id", id}, {"src", src}, {"type", "1"}, {"vid", ""}};
    }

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
        } else if (name == "img") {
            const QString src = absoluteHttpUrl(pageUrl, attrs.value("src"));
            if (src.isEmpty())
                continue;
            const int index = int(article.resources.size());
            article.resources.append(QJsonObject{{"url", src}, {"type", 1}});
            const QString id = QString::number(index + 1);
            article.images[id] = QJsonObject{{"image_id", id},
                                             {"src", src},
                                             {"width", QString::number(attrs.value("width").toInt())},
                                             {"height", QString::number(attrs.value("height").toInt())}};
            markup += QStringLiteral("<img src=\"{%stw_resource_path_%1}\"").arg(index);
            if (attrs.contains("alt"))
                markup += " alt=\"" + escapeAttribute(attrs.value("alt")) + '"';
            markup += '>';
        } else {
            markup += '<' + name + '>';
        }
    }
    markup += escapeText(region.mid(last));
    article.markup = markup.trimmed();

    const QString text = plainText(article.markup);
    article.wordCount = text.isEmpty() ? 0 : int(text.split(' ', Qt::SkipEmptyParts).size());
    if (const auto m = paragraphRe.match(article.markup); m.hasMatch())
        article.excerpt = plainText(m.captured(1));
    if (article.excerpt.isEmpty())
        article.excerpt = text;
    if (article.excerpt.size() > 250)
        article.excerpt = article.excerpt.left(247).trimmed() + "...";
    article.isArticle = article.wordCount >= 50 && paragraphRe.match(article.markup).hasMatch();
    return article;
}

} // namespace devserver
