/*
 * Builds HTML, CSS, scripts and pictures in memory from a request path. A request enters at
 * page(), which strips the prefix and tries assets, article pages and the index in that order. An
 * article comes from one builder per kind, which joins siteHeader(), prose with pictures from
 * proseWith(), sometimes related(), and footer(), then puts head() in front. Text and pictures
 * come from the demo generator, fed with numbers from pageSeed() and siteSeed(), so no page has to
 * be stored. The addresses the builders write must keep the form that page() takes apart.
 */
#include "CorpusSite.h"

#include <QHash>

#include <functional>
#include <mutex>

namespace devserver::corpus {

namespace {

// Story numbers run from 1 to this value. Keep it at 9 or less: newsPage() writes the day as
// "2024-03-0" plus the number, and pageSeed() gives a kind 1000 seeds in steps of 100, so story 11
// of kind 0 would get 11100, the seed of story 1 of kind 1.
constexpr int kPagesPerKind = 6;

// The name goes unescaped into paths, stylesheet names and host names, so it must be plain ASCII
// that is valid in all three. The other two are UTF-8 text; the author is pasted into bylines
// without escaping and must hold no markup characters. No pointer may be null.
struct Kind {
    const char* name;
    const char* site;
    const char* author;
};

// The position in this table is the kind number. The builders hold it as a constant, head() tests
// for 2 and 4, and the maker table in page() is indexed by it, so reordering or adding rows means
// changing those places too. The position also sets the seeds: a moved row gets other titles and
// pictures.
const Kind kKinds[] = {
    {"news", "The Morning Ledger", "Clara Voss"},
    {"blog", "Notes from the Workbench", "Ada Okafor"},
    {"wiki", "Openpedia", ""},
    {"magazine", "Long Form Quarterly", "Tomás Ibarra"},
    {"docs", "Dev Dispatch", "Kwame Asante"},
    {"recipes", "Pantry and Table", "Noor Haddad"},
};
constexpr int kKindCount = int(sizeof(kKinds) / sizeof(kKinds[0]));

// A transparent one-pixel GIF: the placeholder lazy images show until a script swaps in the real one.
const char* kPlaceholder = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

// For text between tags or inside double-quoted attributes. An apostrophe is left as it is, so the
// result does not fit a single-quoted attribute.
QString esc(const QString& s)
{
    return s.toHtmlEscaped();
}

// The ampersand is already an HTML entity, because the result goes straight into attributes. Do
// not pass it through esc() again, and do not use it in CSS, where entities are not decoded;
// stylesheet() writes its picture addresses itself for that reason.
QString img(int seed, int width, int height)
{
    return QStringLiteral("/corpus/assets/img/%1.png?w=%2&amp;h=%3").arg(seed).arg(width).arg(height);
}

QString pagePath(int kind, int n)
{
    // Kind 1, story 2 gives "/corpus/blog/story-2.html", the exact string page() compares a
    // request with. The kind indexes the table unchecked.
    return QStringLiteral("/corpus/%1/story-%2.html").arg(QLatin1String(kKinds[kind].name)).arg(n);
}

// Seeds: every page has its own pictures; a site's thumbnails and logo are shared by its pages.
int pageSeed(int kind, int n)
{
    // Kind 3, story 2 gives 10000 + 3000 + 200 = 13200. The builders add offsets for single
    // pictures and captions; an offset up to 99 stays below the next story's 13300.
    return 10000 + kind * 1000 + n * 100;
}
int siteSeed(int kind)
{
    // Sites lie 100 apart, from 5000 to 5500, below the first page seed of 10100. Offsets in use
    // are 0 for the logo and icon, 1 to 10 for thumbnails, 21 to 26 and 30 to 53 in the wiki, 50
    // in the blog's sidebar, and 90 and 91 in the stylesheets.
    return 5000 + kind * 100;
}

// Depends on the page's seed alone, so the head, the heading and the links from other pages agree
// on a story's title. The result is plain text that callers escape.
QString title(int kind, int n)
{
    QString t = demo::headline(pageSeed(kind, n));
    return t;
}

// The <head>: title with the site's name, Open Graph facts, stylesheets (one on a host whose name cannot be
// looked up), scripts (one on a refused port, one on an unknown host) and structured data.
QString head(int kind, int n, const Host& host, const QString& extra = {})
{
    const Kind& k = kKinds[kind];
    const QString t = title(kind, n);
    const QString name = QLatin1String(k.name);
    QString h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                "<title>" + esc(t) + " | " + esc(QString::fromUtf8(k.site)) + "</title>"
                "<meta property=\"og:title\" content=\"" + esc(t) + "\">"
                "<meta property=\"og:site_name\" content=\"" + esc(QString::fromUtf8(k.site)) + "\">"
                "<meta name=\"description\" content=\"" + esc(demo::headline(pageSeed(kind, n) + 1)) + ".\">";
    // Looks at the first character: an empty author leaves the tag out.
    if (*k.author)
        h += "<meta name=\"author\" content=\"" + esc(QString::fromUtf8(k.author)) + "\">";
    // A share picture needs an absolute address, so host.base stands before the path here, while
    // the other local addresses start at the root.
    if (kind != 2 && kind != 4) // the wiki and the documentation have no share picture
        h += "<meta property=\"og:image\" content=\"" + host.base + img(pageSeed(kind, n) + 99, 1200, 630) + "\">"
             "<meta property=\"og:image:width\" content=\"1200\"><meta property=\"og:image:height\" content=\"630\">";
    // extra is pasted as raw markup after the shared tags; wikiPage() and docsPage() bring their
    // additional stylesheets and scripts in this way. For the blog the invented hosts become
    // fonts.blog.invalid and ads.blog-network.invalid.
    h += "<link rel=\"icon\" href=\"/corpus/assets/img/" + QString::number(siteSeed(kind)) + ".png?w=32&amp;h=32\">"
         "<link rel=\"preconnect\" href=\"https://fonts." + name + ".invalid\">"
         "<link rel=\"stylesheet\" href=\"https://fonts." + name + ".invalid/css2?family=Serif+Text&amp;display=swap\">"
         "<link rel=\"stylesheet\" href=\"/corpus/assets/css/" + name + ".css\">"
         "<link href=\"/corpus/assets/css/print.css\" media=\"print\" rel=\"stylesheet\">"
         "<script src=\"/corpus/assets/js/site.js\"></script>"
         "<script async src=\"https://ads." + name + "-network.invalid/tag.js?site=" + name + "\"></script>"
         "<script src=\"http://127.0.0.1:" + QString::number(host.refusedPort) + "/widget.js\"></script>"
         "<script type=\"application/ld+json\">{\"@type\":\"Article\",\"headline\":\"" + esc(t) + "\"}</script>"
         "<script>window.dataLayer=window.dataLayer||[];dataLayer.push({page:'" + name + "-" + QString::number(n)
         + "'});</script>" + extra + "</head>\n";
    return h;
}

// The site header: logo and a navigation bar of many links.
QString siteHeader(int kind)
{
    const Kind& k = kKinds[kind];
    QString h = "<header class=\"site-header\"><a class=\"logo\" href=\"/corpus/\"><img src=\""
                + img(siteSeed(kind), 180, 40) + "\" width=\"180\" height=\"40\" alt=\""
                + esc(QString::fromUtf8(k.site)) + "\"></a><nav><ul>";
    static const char* const sections[] = {"World", "Politics", "Business", "Science", "Technology", "Health",
                                           "Sport", "Culture", "Travel", "Food", "Opinion", "Books", "Podcasts",
                                           "Video", "Newsletters", "Archive", "About", "Contact"};
    // The label in lower case becomes the last part of the path, as in
    // "/corpus/news/section/world". page() has no branch for such paths and returns nullopt for
    // them.
    for (const char* s : sections)
        h += QStringLiteral("<li><a href=\"/corpus/%1/section/%2\">%3</a></li>")
                 .arg(QLatin1String(k.name), QString::fromLatin1(s).toLower(), QLatin1String(s));
    h += "</ul></nav><button class=\"menu\" aria-label=\"Menu\">&#9776;</button></header>\n";
    return h;
}

// Thumbnails of other stories of the site (the same pictures on every page of the site).
QString related(int kind, int n)
{
    QString r = "<aside class=\"related\"><h2>More from " + esc(QString::fromUtf8(kKinds[kind].site)) + "</h2><ul>";
    // Ten links over six stories, so the list wraps round: from story 5 the targets are 6, 1, 2,
    // 3, 4, 5, 6, 1, 2, 3, with the page itself in sixth place. The picture seed follows the
    // position i and not the target, which keeps the thumbnails equal on all pages of the site.
    for (int i = 1; i <= 10; ++i) {
        const int other = (n + i - 1) % kPagesPerKind + 1;
        r += "<li><a href=\"" + pagePath(kind, other) + "\"><img src=\"" + img(siteSeed(kind) + i, 160, 100)
             + "\" width=\"160\" height=\"100\" alt=\"\" loading=\"lazy\">" + esc(title(kind, other)) + "</a></li>";
    }
    return r + "</ul></aside>\n";
}

// The footer: social icons on a host that cannot be looked up, a tracking pixel, a beacon on a refused port
// and an image of the site that is missing.
QString footer(int kind, int n, const Host& host)
{
    const QString name = QLatin1String(kKinds[kind].name);
    QString f = "<footer class=\"site-footer\"><ul class=\"social\">";
    // %1 occurs three times in the template and one argument fills all three. Both strings go in
    // with one call, so neither is searched for further place markers.
    for (const char* s : {"mastodon", "rss", "mail", "share"})
        f += QStringLiteral("<li><a href=\"https://%1.invalid/%2\"><img src=\"https://static.social-icons.invalid/%1.png\" "
                            "width=\"24\" height=\"24\" alt=\"%1\"></a></li>")
                 .arg(QLatin1String(s), name);
    // The stem "missing-news-3" is not a number, and that is what makes page() answer it with a
    // 404. The pixel and the beacon fail earlier, at the name lookup and at the connection.
    // lazy.js carries defer, so it runs when the document is parsed and the images exist.
    f += "</ul><p>&copy; " + esc(QString::fromUtf8(kKinds[kind].site)) + ". All rights reserved.</p>"
         "<img src=\"/corpus/assets/img/missing-" + name + "-" + QString::number(n) + ".png\" width=\"1\" height=\"1\" alt=\"\">"
         "<img src=\"http://pixel." + name + ".invalid/p.gif?page=" + QString::number(n) + "\" width=\"1\" height=\"1\" alt=\"\">"
         "<img src=\"http://127.0.0.1:" + QString::number(host.refusedPort) + "/beacon.gif?p=" + QString::number(n)
         + "\" width=\"1\" height=\"1\" alt=\"\"></footer>\n"
         "<script src=\"/corpus/assets/js/lazy.js\" defer></script>"
         "<script src=\"https://cdn.consent-manager.invalid/banner.js\"></script>\n";
    return f;
}

// A lazy image: a placeholder in src, the picture in data-src (or data-srcset).
QString lazyImage(int seed, int width, int height, bool srcset)
{
    // The 2x picture keeps the seed and doubles both sides: 640 by 384 comes with 1280 by 768. The
    // first call fills %1 to %3; the next two take the lowest markers still open, %4 and then %5.
    if (srcset)
        return QStringLiteral("<img class=\"lazy\" src=\"%1\" data-srcset=\"%2 1x, %3 2x\" width=\"%4\" height=\"%5\" alt=\"\">")
            .arg(QLatin1String(kPlaceholder), img(seed, width, height), img(seed, width * 2, height * 2))
            .arg(width)
            .arg(height);
    // This form repeats the picture in a noscript element for readers that run no scripts. The
    // srcset form above has no such copy, so there the address stands in data-srcset alone.
    return QStringLiteral("<img class=\"lazy\" src=\"%1\" data-src=\"%2\" width=\"%3\" height=\"%4\" alt=\"\">"
                          "<noscript><img src=\"%2\" alt=\"\"></noscript>")
        .arg(QLatin1String(kPlaceholder), img(seed, width, height))
        .arg(width)
        .arg(height);
}

// The image is pasted as markup but the caption is escaped here, so pass the caption as plain
// text; escaping it beforehand would show entities to the reader.
QString captioned(const QString& image, const QString& caption)
{
    return "<figure>" + image + "<figcaption>" + esc(caption) + "</figcaption></figure>\n";
}

// The article's prose split into paragraphs, with `insert` called after every paragraph (its index).
QString proseWith(int seed, int words, const std::function<QString(int)>& insert)
{
    const QString text = demo::prose(seed, words);
    QString out;
    int index = 0;
    qsizetype at = 0;
    // Relies on prose() giving a flat run of paragraphs with escaped text, so that a closing tag
    // can mean nothing else. A piece ends after the tag's 4 characters; the line break behind it
    // opens the next piece, and the last one is dropped. Two paragraphs call insert with 0 and 1;
    // empty prose leaves the loop without calling it.
    while (true) {
        const qsizetype end = text.indexOf(QLatin1String("</p>"), at);
        if (end < 0)
            break;
        out += text.mid(at, end + 4 - at);
        out += insert(index++);
        at = end + 4;
    }
    return out;
}

QString newsPage(int n, const Host& host)
{
    const int kind = 0;
    const int seed = pageSeed(kind, n);
    // The hero offers one seed in several sizes: windows from 900 pixels choose between 1600 and
    // 1200 wide, narrower ones get 800 by 450, or the 1600 version on a dense screen.
    QString body = siteHeader(kind) + "<main><article class=\"story\"><header><p class=\"kicker\">Science</p><h1>"
                   + esc(title(kind, n)) + "</h1><p class=\"byline\">By " + QString::fromUtf8(kKinds[kind].author)
                   + "</p><time datetime=\"2024-03-0" + QString::number(n) + "\">March " + QString::number(n)
                   + ", 2024</time></header>\n<figure class=\"hero\"><picture><source media=\"(min-width: 900px)\" srcset=\""
                   + img(seed, 1600, 900) + " 1600w, " + img(seed, 1200, 675) + " 1200w\"><img src=\"" + img(seed, 800, 450)
                   + "\" srcset=\"" + img(seed, 800, 450) + " 1x, " + img(seed, 1600, 900) + " 2x\" width=\"800\" height=\"450\" alt=\"\">"
                   "</picture><figcaption>" + esc(demo::headline(seed + 2)) + ". <span class=\"credit\">Photo: Ledger Staff</span>"
                   "</figcaption></figure>\n";
    // Counting from 0, lazy pictures follow paragraphs 2, 5, 8 and so on. Paragraph 4 is not
    // caught by that test, so the advertisement frame gets its place. Story 1 asks for 1050 words
    // and story 6 for 1800.
    body += proseWith(seed, 900 + n * 150, [&](int p) {
        if (p % 3 == 2)
            return captioned(lazyImage(seed + p, 800, 500, false), demo::headline(seed + p));
        if (p == 4)
            return QStringLiteral("<div class=\"ad-slot\"><iframe src=\"https://ads.news-network.invalid/slot?id=%1\" "
                                  "width=\"300\" height=\"250\"></iframe></div>\n").arg(n);
        return QString();
    });
    body += "</article>\n" + related(kind, n) + "</main>\n" + footer(kind, n, host);
    return head(kind, n, host) + "<body class=\"news\">" + body + "</body></html>\n";
}

QString blogPage(int n, const Host& host)
{
    const int kind = 1;
    const int seed = pageSeed(kind, n);
    QString body = siteHeader(kind) + "<div class=\"wrap\"><main><div class=\"post\"><h1 class=\"post-title\">"
                   + esc(title(kind, n)) + "</h1><div class=\"post-meta\"><img class=\"avatar\" src=\"" + img(seed + 90, 48, 48)
                   + "\" width=\"48\" height=\"48\" alt=\"\"> <span class=\"byline\">" + QString::fromUtf8(kKinds[kind].author)
                   + "</span></div><div class=\"post-content\">\n";
    // These pictures have their real address in src and leave the delay to the browser's loading
    // attribute, so they need no script, unlike those from lazyImage(). A position beyond the last
    // paragraph simply adds nothing.
    body += proseWith(seed, 700 + n * 100, [&](int p) {
        if (p == 1 || p == 5 || p == 9)
            return "<p><img src=\"" + img(seed + p, 700, 420) + "\" width=\"700\" height=\"420\" loading=\"lazy\" alt=\"\"></p>\n";
        if (p == 3)
            return QStringLiteral("<pre><code>make &amp;&amp; make install\n./workbench --measure twice</code></pre>\n");
        return QString();
    });
    body += "</div></div><section class=\"comments\"><h2>Comments</h2><ol>";
    // The avatar host cannot be resolved, so these eight pictures fail while the comment text
    // stays.
    for (int c = 1; c <= 8; ++c)
        body += QStringLiteral("<li><img src=\"https://avatars.comments-host.invalid/u/%1.png?s=48\" width=\"48\" "
                               "height=\"48\" alt=\"\"><p>%2.</p></li>")
                    .arg(seed + c)
                    .arg(esc(demo::headline(seed + 40 + c)));
    body += "</ol><form action=\"/corpus/blog/comment\" method=\"post\"><textarea name=\"c\"></textarea>"
            "<button>Post</button></form></section></main>\n"
            "<aside class=\"sidebar\"><h3>About</h3><img src=\"" + img(siteSeed(kind) + 50, 240, 240)
            + "\" width=\"240\" height=\"240\" alt=\"\"><p>Notes on tools, repair and small software.</p></aside></div>\n"
            + related(kind, n) + footer(kind, n, host);
    return head(kind, n, host) + "<body class=\"blog\">" + body + "</body></html>\n";
}

QString wikiPage(int n, const Host& host)
{
    const int kind = 2;
    const int seed = pageSeed(kind, n);
    const QString t = title(kind, n);
    QString body = siteHeader(kind) + "<div id=\"content\" class=\"mw-body\"><h1 id=\"firstHeading\">" + esc(t)
                   + "</h1><div id=\"bodyContent\"><div id=\"siteSub\">From Openpedia, the free encyclopedia</div>"
                   "<table class=\"infobox\"><tr><td><img src=\"" + img(seed, 250, 180) + "\" srcset=\"" + img(seed, 375, 270)
                   + " 1.5x, " + img(seed, 500, 360) + " 2x\" width=\"250\" height=\"180\" alt=\"\"></td></tr>";
    // The row pictures use the site's seeds 5221 to 5226 and are shared by the wiki's pages; the
    // fact beside each one comes from the page's own seed.
    for (int row = 1; row <= 6; ++row)
        body += QStringLiteral("<tr><th>Fact %1</th><td><img src=\"%2\" width=\"23\" height=\"15\" alt=\"\"> %3</td></tr>")
                    .arg(row)
                    .arg(img(siteSeed(kind) + 20 + row, 23, 15), esc(demo::headline(seed + row)));
    body += "</table>\n";
    // The tests add to one string instead of returning, because they can meet: paragraph 8 gets a
    // thumbnail and a small-picture line, paragraph 13 a heading and a thumbnail. The heading is
    // tested first so that the rest stands under it.
    body += proseWith(seed, 1400 + n * 200, [&](int p) {
        QString s;
        if (p % 4 == 1)
            s += QStringLiteral("<h2><span class=\"mw-headline\">%1</span></h2>\n").arg(esc(demo::headline(seed + 200 + p)));
        if (p % 5 == 3)
            s += "<div class=\"thumb\"><img src=\"" + img(seed + p, 220, 160) + "\" srcset=\"" + img(seed + p, 330, 240)
                 + " 1.5x, " + img(seed + p, 440, 320) + " 2x\" width=\"220\" height=\"160\" alt=\"\"><div class=\"thumbcaption\">"
                 + esc(demo::headline(seed + 300 + p)) + "</div></div>\n";
        // p is even here, so p % 24 takes twelve values and the pictures come round again:
        // paragraphs 0 and 24 both show 5230.
        if (p % 2 == 0)
            s += QStringLiteral("<p><img class=\"flag\" src=\"%1\" width=\"20\" height=\"14\" alt=\"\"> %2.</p>\n")
                     .arg(img(siteSeed(kind) + 30 + p % 24, 20, 14), esc(demo::headline(seed + 400 + p)));
        return s;
    });
    body += "<h2>References</h2><ol class=\"references\">";
    // Thirty references share seven hosts, journal0 to journal6; number 7 wraps to journal0.
    for (int r = 1; r <= 30; ++r)
        body += QStringLiteral("<li><a href=\"https://journal%1.example.invalid/doi/10.%2/%3\">%4</a></li>")
                    .arg(r % 7)
                    .arg(1000 + r)
                    .arg(seed + r)
                    .arg(esc(demo::headline(seed + 500 + r)));
    body += "</ol></div></div>\n" + footer(kind, n, host);
    // head() already links this stylesheet without a query. page() ignores the query for
    // stylesheets, so two different addresses deliver the same text.
    const QString extra = "<link rel=\"stylesheet\" href=\"/corpus/assets/css/wiki.css?lang=en&amp;modules=site.styles\">";
    return head(kind, n, host, extra) + "<body class=\"wiki\">" + body + "</body></html>\n";
}

QString magazinePage(int n, const Host& host)
{
    const int kind = 3;
    const int seed = pageSeed(kind, n);
    // The hero exists as a background in a style attribute and has no img element, so whoever
    // collects the page's pictures must read inline CSS to find it.
    QString body = siteHeader(kind) + "<main><article><div class=\"hero\" style=\"background-image:url('" + img(seed, 1400, 700)
                   + "')\"><h1>" + esc(title(kind, n)) + "</h1></div><p class=\"byline\">By "
                   + QString::fromUtf8(kKinds[kind].author) + "</p><p class=\"standfirst\">"
                   + esc(demo::headline(seed + 1)) + ".</p>\n";
    // The first match wins: paragraph 17 fits both p % 4 == 1 and p % 7 == 3 and gets the picture,
    // not the quote. These are the longest texts of the corpus, 2800 to 4300 words asked for.
    body += proseWith(seed, 2500 + n * 300, [&](int p) {
        if (p % 4 == 1)
            return captioned("<picture><source data-srcset=\"" + img(seed + p, 1000, 600) + "\" media=\"(min-width: 700px)\">"
                                 + lazyImage(seed + p, 640, 384, true) + "</picture>",
                             demo::headline(seed + 60 + p));
        if (p == 6)
            return QStringLiteral("<div class=\"embed\"><iframe src=\"https://www.youtube.com/embed/corpus%1\" width=\"560\" "
                                  "height=\"315\"></iframe></div>\n").arg(n);
        if (p % 7 == 3)
            return "<blockquote class=\"pull\"><p>" + esc(demo::headline(seed + 70 + p)) + ".</p></blockquote>\n";
        return QString();
    });
    body += "</article>" + related(kind, n) + "</main>\n" + footer(kind, n, host);
    return head(kind, n, host) + "<body class=\"magazine\">" + body + "</body></html>\n";
}

QString docsPage(int n, const Host& host)
{
    const int kind = 4;
    const int seed = pageSeed(kind, n);
    QString extra;
    // The bundles are listed nowhere else: script() makes a body for any name, so their number can
    // change here alone.
    for (int s = 1; s <= 8; ++s)
        extra += QStringLiteral("<script src=\"/corpus/assets/js/bundle-%1.js\" defer></script>").arg(s);
    extra += "<script src=\"https://cdn.js-mirror.invalid/highlight/11.0/highlight.min.js\"></script>"
             "<link rel=\"stylesheet\" href=\"https://cdn.js-mirror.invalid/highlight/11.0/github.min.css\">";
    QString body = siteHeader(kind) + "<div class=\"layout\"><aside class=\"toc\"><ul>";
    // The reference targets are not articles, and page() returns nullopt for them.
    for (int i = 1; i <= 24; ++i)
        body += QStringLiteral("<li><a href=\"/corpus/docs/ref/%1\">Reference %1</a></li>").arg(i);
    body += "</ul></aside><main><article class=\"docs\"><h1>" + esc(title(kind, n)) + "</h1>\n";
    body += proseWith(seed, 800 + n * 120, [&](int p) {
        // The sample is typed with entities because tags are still parsed inside a pre element. %1
        // is the story number and %2 the paragraph.
        if (p % 3 == 1)
            return QStringLiteral("<pre><code class=\"language-cpp\">auto queue = std::make_shared&lt;Queue&gt;(%1);\n"
                                  "queue-&gt;start(); // step %2</code></pre>\n").arg(n).arg(p);
        if (p == 2 || p == 7)
            return "<p><img src=\"" + img(seed + p, 900, 500) + "\" width=\"900\" height=\"500\" alt=\"Diagram\"></p>\n";
        return QString();
    });
    body += "</article></main></div>\n" + footer(kind, n, host);
    return head(kind, n, host, extra) + "<body class=\"docs\">" + body + "</body></html>\n";
}

QString recipesPage(int n, const Host& host)
{
    const int kind = 5;
    const int seed = pageSeed(kind, n);
    QString body = siteHeader(kind) + "<main><article class=\"recipe\"><h1>" + esc(title(kind, n))
                   + "</h1><p class=\"byline\">By " + QString::fromUtf8(kKinds[kind].author) + "</p>"
                   "<a class=\"jump\" href=\"#recipe\">Jump to recipe</a><figure class=\"hero\"><img src=\""
                   + img(seed, 1200, 800) + "\" srcset=\"" + img(seed, 600, 400) + " 600w, " + img(seed, 1200, 800)
                   + " 1200w\" sizes=\"100vw\" width=\"1200\" height=\"800\" alt=\"\"></figure>\n";
    // Odd paragraphs get a lazy picture, and p % 4 == 3 switches its form: paragraph 1 uses
    // data-src, 3 uses data-srcset, 5 data-src again, so both forms meet on one page.
    body += proseWith(seed, 600 + n * 80, [&](int p) {
        if (p % 2 == 1)
            return captioned(lazyImage(seed + p, 600, 400, p % 4 == 3), demo::headline(seed + 80 + p));
        if (p == 2)
            return QStringLiteral("<div class=\"ad\"><iframe src=\"https://ads.recipes-network.invalid/slot?id=%1\" "
                                  "width=\"728\" height=\"90\"></iframe></div>\n").arg(n);
        return QString();
    });
    body += "<section id=\"recipe\"><h2>Ingredients</h2><ul>";
    for (int i = 1; i <= 9; ++i)
        body += QStringLiteral("<li>%1 g of the %2 ingredient</li>").arg(i * 25).arg(i);
    body += "</ul><h2>Method</h2><ol>";
    for (int s = 1; s <= 6; ++s)
        body += QStringLiteral("<li><img src=\"%1\" width=\"120\" height=\"80\" alt=\"\"> Step %2: %3.</li>")
                    .arg(img(seed + 40 + s, 120, 80))
                    .arg(s)
                    .arg(esc(demo::headline(seed + 90 + s)));
    body += "</ol></section></article>" + related(kind, n) + "</main>\n" + footer(kind, n, host);
    return head(kind, n, host) + "<body class=\"recipes\">" + body + "</body></html>\n";
}

// Relative addresses in the result count from /corpus/assets/css/: "../img/5090.png" leads to
// /corpus/assets/img/5090.png. The addresses come quoted in double quotes, in single quotes and
// bare, so a reader of the CSS has to handle all three.
QString stylesheet(const QString& name)
{
    if (name == "print")
        return QStringLiteral("nav,aside,footer,.ad,.ad-slot{display:none}\n");
    if (name == "base")
        return QStringLiteral("*{box-sizing:border-box}body{margin:0;font:17px/1.6 Georgia,serif;color:#1a1a1a}"
                              "img{max-width:100%;height:auto}a{color:#0b5394}\n"
                              ".menu{background:url(/corpus/assets/img/4999.png?w=24&h=24) no-repeat}\n");
    int kind = -1;
    for (int k = 0; k < kKindCount; ++k)
        if (name == QLatin1String(kKinds[k].name))
            kind = k;
    // An unknown name gives an empty string, which page() turns into nullopt.
    if (kind < 0)
        return {};
    // Imports the shared base, draws a background picture of its own and names a web font on a host that
    // cannot be looked up.
    return QStringLiteral("@import url(\"base.css\");\n"
                          "@font-face{font-family:Brand;src:url(https://fonts.%1.invalid/brand.woff2) format('woff2')}\n"
                          ".site-header{background-image:url(../img/%2.png?w=64&h=64);padding:8px 16px}\n"
                          "nav ul{display:flex;flex-wrap:wrap;list-style:none;gap:12px;padding:0}\n"
                          ".related ul{display:grid;grid-template-columns:repeat(auto-fill,160px);gap:12px}\n"
                          ".site-footer{background:#f4f4f4 url('/corpus/assets/img/%3.png?w=48&h=48') repeat-x}\n")
        .arg(name)
        .arg(siteSeed(kind) + 90)
        .arg(siteSeed(kind) + 91);
}

QString script(const QString& name)
{
    // Does the swap that lazyImage() prepares, so the class name and the two data attributes must
    // stay the same in both places.
    if (name == "lazy")
        return QStringLiteral("document.querySelectorAll('img.lazy').forEach(function(i){if(i.dataset.src)i.src=i.dataset."
                              "src;if(i.dataset.srcset)i.srcset=i.dataset.srcset;});\n");
    // Any other name gets a script that notes the time of its run under that name in
    // window.corpus, which shows afterwards which scripts ran.
    return QStringLiteral("(function(){var s='%1';window.corpus=window.corpus||{};window.corpus[s]=Date.now();})();\n")
        .arg(name);
}

DemoPage text(const QString& body, const QString& contentType)
{
    DemoPage p;
    p.body = body.toUtf8();
    p.contentType = contentType;
    return p;
}

} // namespace

QStringList pagePaths()
{
    QStringList paths;
    // Kind by kind, 36 paths in all: the six news stories come first, so blog story 2 stands at
    // index 7.
    for (int kind = 0; kind < kKindCount; ++kind)
        for (int n = 1; n <= kPagesPerKind; ++n)
            paths << pagePath(kind, n);
    return paths;
}

std::optional<DemoPage> page(const QString& path, const QString& query, const Host& host)
{
    if (!path.startsWith(QLatin1String(kPrefix)))
        return std::nullopt;
    // sizeof counts the closing zero, so 9 - 1 = 8 characters are cut.
    const QString name = path.mid(qsizetype(sizeof(kPrefix)) - 1);

    if (name.startsWith(QLatin1String("assets/img/")) && name.endsWith(QLatin1String(".png"))) {
        // Cuts "assets/img/" (11 characters) and ".png" (4): "assets/img/10100.png" has 20
        // characters, and mid(11, 5) leaves "10100". The prefix ends in a slash and the suffix
        // starts with a dot, so they cannot overlap and the length cannot go below zero.
        const QString stem = name.mid(11, name.size() - 15);
        bool ok = false;
        const int seed = stem.toInt(&ok);
        // An empty stem ends here too. An integer is accepted without checking that some page uses
        // it.
        if (!ok) {
            DemoPage missing = text(QStringLiteral("<html><body><h1>Not Found</h1></body></html>"), "text/html; charset=utf-8");
            missing.status = 404;
            return missing;
        }
        const QSize size = demo::imageSize(query);
        DemoPage p;
        p.body = demo::pngImage(seed, size.width(), size.height());
        p.contentType = "image/png";
        return p;
    }
    if (name.startsWith(QLatin1String("assets/css/")) && name.endsWith(QLatin1String(".css"))) {
        const QString css = stylesheet(name.mid(11, name.size() - 15));
        if (css.isEmpty())
            return std::nullopt;
        return text(css, "text/css");
    }
    if (name.startsWith(QLatin1String("assets/js/")) && name.endsWith(QLatin1String(".js")))
        return text(script(name.mid(10, name.size() - 13)), "application/javascript");

    for (int kind = 0; kind < kKindCount; ++kind) {
        for (int n = 1; n <= kPagesPerKind; ++n) {
            // The whole path must match, so "story-07.html" is not found.
            if (path != pagePath(kind, n))
                continue;
            using Maker = QString (*)(int, const Host&);
            // Builders in the order of kKinds. Each one also fixes its own kind number, and the
            // two must agree, or a path would show another site's page.
            static const Maker makers[] = {newsPage, blogPage, wikiPage, magazinePage, docsPage, recipesPage};
            return text(makers[kind](n, host), "text/html; charset=utf-8");
        }
    }
    if (name.isEmpty() || name == "index.html") {
        QString links = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>The Corpus</title></head><body>"
                        "<h1>The Corpus</h1><ul>";
        for (const QString& p : pagePaths())
            links += "<li><a href=\"" + p + "\">" + p + "</a></li>";
        return text(links + "</ul></body></html>\n", "text/html; charset=utf-8");
    }
    return std::nullopt;
}

} // namespace devserver::corpus
