/*
 * Writes a small site from tables of stories and phrases. Seeded generators pick the phrases:
 * sentence() feeds paragraph(), which feeds articleBody() and prose(), and pageShell() wraps the
 * result. entries() lists what an account has saved, and page() answers those paths, so a path
 * added to one needs its branch or table row in the other. Both walk kStories and kSharedStories,
 * whose row order sets ages and seeds. Pictures are drawn from a seed and kept by pngImage(),
 * which also serves the avatars.
 */
#include "DemoSite.h"
#include "Memo.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QUrlQuery>

#include <random>

namespace devserver::demo {

namespace {

// The slug is the file name in the article's path, so it must be valid there and unique: page()
// takes the first row that matches. The word count is a lower limit for articleBody(), not an
// exact length.
struct Story {
    const char* slug;
    const char* title;
    const char* author;
    const char* site;
    int words;
    const char* tags;  // comma-separated
    bool favorite;
    bool archived;
};

// The articles, by length from short to very long, on the topics the phrase bank speaks about.
const Story kStories[] = {
    {"night-trains", "The Quiet Return of the Night Train", "Mara Lindqvist", "The Slow Traveller", 650, "travel", true, false},
    {"sourdough-science", "What Your Sourdough Starter Knows About Time", "Jonas Herrera", "Kitchen Notes", 1200, "food,science", false, false},
    {"city-trees", "Counting the Trees of a City, One Street at a Time", "Priya Raman", "Field Report", 2400, "nature,cities", false, false},
    {"lighthouse-keepers", "The Last Lighthouse Keepers", "Ewan Mackay", "Coastline", 3800, "history", true, false},
    {"small-software", "In Praise of Small Software", "Ada Okafor", "Workbench", 900, "technology", false, false},
    {"deep-sea-maps", "Mapping the Deep Sea Floor", "Hannah Berg", "Field Report", 5200, "science,oceans", false, false},
    {"letter-writing", "Why We Still Write Letters", "Tomás Ibarra", "The Long Read", 1600, "culture", false, true},
    {"river-restoration", "How a River Was Given Back Its Bends", "Sofia Marchetti", "Field Report", 7000, "nature", false, false},
    {"chess-clocks", "A Short History of the Chess Clock", "Leon Fischer", "Pastimes", 450, "history,games", false, false},
    {"urban-bees", "Rooftop Bees and the People Who Keep Them", "Noor Haddad", "Cities Now", 2000, "nature,cities", true, false},
    {"bridge-engineering", "The Bridges That Taught Engineers Humility", "Kwame Asante", "The Long Read", 10000, "history,engineering", false, false},
    {"winter-swimming", "Cold Water, Warm Company: A Winter Swimming Diary", "Ingrid Solberg", "The Slow Traveller", 1100, "health", false, false},
    {"paper-maps", "The Stubborn Usefulness of Paper Maps", "Mara Lindqvist", "The Slow Traveller", 750, "travel", false, true},
    {"typefaces", "Reading the Letters: A Field Guide to Typefaces", "Ada Okafor", "Workbench", 3000, "design", false, false},
    {"forest-fungi", "The Hidden Network Under the Forest", "Priya Raman", "Field Report", 4500, "science,nature", true, false},
    {"repair-cafes", "Repair Cafés and the Joy of Fixing Things", "Jonas Herrera", "Cities Now", 1400, "culture", false, false},
    {"tide-tables", "Living by the Tide Tables", "Ewan Mackay", "Coastline", 550, "oceans", false, false},
    {"museum-night", "One Night Alone in a Natural History Museum", "Hannah Berg", "The Long Read", 8500, "culture,science", false, false},
};

// The phrase bank the articles are written from.
const char* kSubjects[] = {
    "The old harbour master", "A careful reader", "The morning light", "Every small town", "The river",
    "A patient engineer", "The first visitors", "Our guide", "The map on the wall", "A single tree",
    "The evening crowd", "The archive", "A quiet street", "The younger volunteers", "The forecast",
    "The last ferry", "A well-kept notebook", "The workshop", "The city council", "An honest measurement"};
const char* kVerbs[] = {
    "remembers", "quietly changes", "slowly reveals", "carries", "outlasts", "explains", "gathers",
    "rarely forgets", "shapes", "follows", "keeps", "rewards", "questions", "measures", "returns to"};
const char* kObjects[] = {
    "the rhythm of the seasons", "what the weather took away", "the habits of a whole neighbourhood",
    "a story nobody wrote down", "the slow work of repair", "the patience of the tides",
    "the difference between noise and signal", "a dozen forgotten paths", "the price of getting it right",
    "the small pleasures of routine", "the shape of the coastline", "the long memory of stone",
    "everything the instruments missed", "the promise of an early start", "the value of doing less"};
// The phrases bring their own leading space, because sentence() joins the ending directly to the
// object.
const char* kEndings[] = {
    "", "", "", " in the end", " year after year", " without anyone noticing", " more than we expected",
    " when the season turns", " long after the visitors leave", " one small step at a time",
    " as the old records show", " if you know where to look"};
// The phrases bring their own comma and trailing space; sentence() adds neither.
const char* kOpeners[] = {
    "", "", "", "", "Still, ", "In practice, ", "Even so, ", "Over time, ", "Most mornings, ",
    "According to the people who were there, ", "For a while, ", "Perhaps surprisingly, "};
const char* kHeadings[] = {
    "Where it began", "A closer look", "The people behind it", "What the numbers say", "An unexpected turn",
    "Lessons from the field", "The long view", "What comes next", "A day in the life", "Small details",
    "The hard part", "Looking back"};
const char* kListItems[] = {
    "Start early, before the crowds arrive", "Write everything down the same day",
    "Ask the oldest person in the room", "Measure twice and keep both numbers", "Bring a second pair of socks",
    "Leave the place better than you found it", "Check the tide times before setting out",
    "Keep a spare copy somewhere dry", "Expect the plan to change", "Thank the volunteers by name"};
const char* kCaptions[] = {
    "Early light over the water.", "The workshop at the end of a long day.", "A view most visitors never see.",
    "Notes and tools laid out for the morning.", "The path after the first rain of the season.",
    "Looking north from the old quay."};

// N comes from the array, so a longer list needs no other change here. The remainder then falls on
// other phrases, though, and the texts of existing seeds change with it. One call takes one number
// from the generator.
template <size_t N>
const char* pick(std::mt19937& rng, const char* const (&list)[N])
{
    return list[rng() % N];
}

QString sentence(std::mt19937& rng)
{
    QString s = QString::fromUtf8(pick(rng, kOpeners));
    QString subject = QString::fromUtf8(pick(rng, kSubjects));
    // The subjects are stored with a capital for the start of a sentence. After an opener the
    // capital has to go: "Still, " and "The river" become "Still, the river".
    if (!s.isEmpty())
        subject[0] = subject[0].toLower();
    return s + subject + ' ' + pick(rng, kVerbs) + ' ' + pick(rng, kObjects) + pick(rng, kEndings) + '.';
}

// Empty pieces are dropped, so a double space adds nothing, and "well-kept" counts as one word.
int wordsIn(const QString& s)
{
    return int(s.split(' ', Qt::SkipEmptyParts).size());
}

// Joins 3 to 6 sentences and adds their word count to *words, which must not be null. The count is
// taken before escaping and tagging. It grows by at least a few words per call, and the loops in
// articleBody() and prose() depend on that to end.
QString paragraph(std::mt19937& rng, int* words)
{
    QString p;
    const int sentences = 3 + int(rng() % 4);
    for (int i = 0; i < sentences; ++i)
        p += (i ? " " : "") + sentence(rng);
    *words += wordsIn(p);
    return "<p>" + p.toHtmlEscaped() + "</p>\n";
}

QString imageUrl(int seed, int width, int height)
{
    // Must keep the form that the images branch of page() reads: an integer before ".png", with w
    // and h in the query.
    return QStringLiteral("/demo/images/%1.png?w=%2&h=%3").arg(seed).arg(width).arg(height);
}

// The caption takes one number from the article's generator, so adding or removing a figure
// changes the text after it.
QString figure(std::mt19937& rng, int seed)
{
    return QStringLiteral("<figure><img src=\"%1\" width=\"640\" height=\"400\" alt=\"\"><figcaption>%2 "
                          "<span class=\"credit\">Photo: Demo Studio</span></figcaption></figure>\n")
        .arg(imageUrl(seed, 640, 400), QString::fromUtf8(pick(rng, kCaptions)));
}

// An article's body: paragraphs with headings every few paragraphs, a list, a quote and figures, until it
// holds about `target` words.
QString articleBody(int seed, int target)
{
    // The product is computed unsigned, so a large seed wraps round in a defined way instead of
    // overflowing a signed int.
    std::mt19937 rng(quint32(seed) * 7919u + 17u);
    QString body;
    int words = 0;
    int paragraphs = 0;
    int figures = 0;
    // The opening figure stands outside the loop, so even a target of 0 gives one. Picture seeds
    // are seed * 10 plus 0 to 5: article 1 uses 10 to 15 and article 2 starts at 20, so the limit
    // of six figures keeps them apart.
    body += figure(rng, seed * 10 + figures++);
    // Stops after the paragraph that reaches the target, so the text is a little longer than
    // asked. Paragraphs, headings, items of the bulleted list and quotes count; captions and the
    // numbered list do not.
    while (words < target) {
        body += paragraph(rng, &words);
        ++paragraphs;
        // Headings follow paragraphs 5, 10, 15 and so on. The second look at the count keeps an
        // article from ending on a heading with nothing under it.
        if (paragraphs % 5 == 0 && words < target) {
            const QString heading = QString::fromUtf8(pick(rng, kHeadings));
            body += "<h2>" + heading.toHtmlEscaped() + "</h2>\n";
            words += wordsIn(heading);
        }
        if (paragraphs == 3) {
            body += "<ul>\n";
            for (int i = 0; i < 4; ++i) {
                const QString item = QString::fromUtf8(pick(rng, kListItems));
                body += "<li>" + item.toHtmlEscaped() + "</li>\n";
                words += wordsIn(item);
            }
            body += "</ul>\n";
        }
        // Quotes follow paragraphs 4, 11, 18 and so on. Paragraph 25 is also a multiple of 5, and
        // there the heading comes first and the quote stands under it.
        if (paragraphs % 7 == 4) {
            const QString quote = sentence(rng);
            body += "<blockquote><p>" + quote.toHtmlEscaped() + "</p></blockquote>\n";
            words += wordsIn(quote);
        }
        // After paragraphs 6, 15, 24, 33 and 42; with the opening figure that makes six, and
        // longer articles get no more.
        if (paragraphs % 9 == 6 && figures < 6)
            body += figure(rng, seed * 10 + figures++);
        if (paragraphs == 8)
            body += "<ol>\n<li>Read the whole thing once.</li>\n<li>Mark what surprised you.</li>\n<li>Come back "
                    "to it a week later.</li>\n</ol>\n";
    }
    return body;
}

// Title, author and site are plain text and are escaped here, while article and headExtra are
// pasted as markup, so their callers must have escaped any text in them. An empty author leaves
// out both the meta tag and the byline.
QString pageShell(const QString& title, const QString& author, const QString& site, const QString& article,
                  const QString& headExtra = {})
{
    QString head = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                   "content=\"width=device-width, initial-scale=1\"><title>" + title.toHtmlEscaped() + "</title>";
    if (!author.isEmpty())
        head += "<meta name=\"author\" content=\"" + author.toHtmlEscaped() + "\">";
    head += "<meta property=\"og:site_name\" content=\"" + site.toHtmlEscaped() + "\">";
    head += "<link rel=\"stylesheet\" href=\"/demo/site.css\">" + headExtra + "</head>\n";
    return head + "<body><nav><a href=\"/demo/\">" + site.toHtmlEscaped() + "</a></nav>\n<article>\n<h1>"
           + title.toHtmlEscaped() + "</h1>\n"
           + (author.isEmpty() ? QString() : "<p class=\"byline\">By " + author.toHtmlEscaped() + "</p>\n") + article
           + "</article>\n<footer>Demo content, written by a machine for testing.</footer></body></html>\n";
}

const char* kSiteCss = "body{font:18px/1.6 Georgia,serif;max-width:700px;margin:0 auto;padding:16px;color:#222;"
                       "background:#fffdf8}nav{font:600 14px sans-serif;margin-bottom:24px}nav a{color:#a33}"
                       "h1{font-size:32px;line-height:1.2}figure{margin:24px 0}figure img{width:100%;height:auto}"
                       "figcaption{font:14px sans-serif;color:#666}.credit{color:#999}blockquote{border-left:3px "
                       "solid #a33;margin:16px 0;padding-left:16px;font-style:italic}.paywall{background:#222;"
                       "color:#fff;padding:24px;text-align:center;font-family:sans-serif}footer{margin-top:40px;"
                       "font:13px sans-serif;color:#888}\n";

// A one-page PDF with a title and a few lines of text, with a correct cross-reference table.
QByteArray pdfDocument()
{
    const QByteArray content = "BT /F1 24 Tf 72 720 Td (A Field Guide to Saved Pages) Tj ET\n"
                               "BT /F1 12 Tf 72 690 Td (This small document stands in for the PDFs people save.) Tj ET\n"
                               "BT /F1 12 Tf 72 672 Td (It has one page, one font and a few lines of text.) Tj ET\n";
    // An object's number is its position plus one, and the references inside the strings rely on
    // it: "4 0 R" is the content stream in fourth place. The stream's length is computed from the
    // content, so the text can be edited freely.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
        ">> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The offset is noted before the object is written, since the table must point at the
        // first byte of "1 0 obj". The header line has 9 bytes, so the first offset is 9.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // A table entry must be exactly 20 bytes: 10 digits, a space, 5 digits, a space, the letter, a
    // space and the line break. Readers find entries by multiplying, so the padding and the space
    // before the line break must stay.
    for (qsizetype off : offsets)
        pdf += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    // The size counts the free entry 0 as well, so five objects give 6.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Leaves status and content type at DemoPage's defaults; callers that need others change them on
// the returned page. The text becomes UTF-8, which is why the Windows-1252 page does not use this.
DemoPage html(const QString& text)
{
    DemoPage p;
    p.body = text.toUtf8();
    return p;
}

// The slug serves only to find a seed and need not occur in the path. The remainder keeps it below
// 100000, so the picture seeds, ten times as large, fit easily in an int. extra is markup placed
// before the opening figure.
QString specialArticle(const char* slug, const QString& title, const QString& author, int words, const QString& extra = {})
{
    return pageShell(title, author, "Demo Daily", extra + articleBody(int(qHash(QLatin1String(slug)) % 100000), words));
}

} // namespace

QSize imageSize(const QString& query)
{
    const QUrlQuery q(query);
    // Each side falls back separately: "w=300" alone gives 300 by 400. Text that is no number
    // gives 0. Nothing is limited here; pngImage() and avatarPng() bring the values into range.
    return QSize(q.hasQueryItem("w") ? q.queryItemValue("w").toInt() : 640,
                 q.hasQueryItem("h") ? q.queryItemValue("h").toInt() : 400);
}

namespace {

QByteArray drawPngImage(int seed, int width, int height)
{
    // Expects sides of at least 16, as pngImage() passes them: the width is used as a divisor
    // below and must not be 0. The order of the draws from the generator is part of the picture,
    // so a new draw in the middle changes all that follows.
    std::mt19937 rng(quint32(seed) + 1u);
    const QColor sky = QColor::fromHsv(int(rng() % 360), 70 + int(rng() % 80), 200 + int(rng() % 55));
    // The ground's hue lies 140 to 199 degrees on from the sky's, so the two contrast; the
    // remainder brings the sum back into the colour circle.
    const QColor ground = QColor::fromHsv((sky.hue() + 140 + int(rng() % 60)) % 360, 120 + int(rng() % 100),
                                          90 + int(rng() % 80));
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, sky.lighter(130));
    g.setColorAt(1, sky);
    // A new QImage holds undefined pixels, and this fill covers all of them.
    p.fillRect(image.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 244, 214, 230));
    // The radius for a height of 400 is 66 plus 0 to 39. qMax keeps the divisor from being 0 for
    // very low pictures.
    const int sun = height / 6 + int(rng() % quint32(qMax(1, height / 10)));
    p.drawEllipse(QPoint(int(rng() % quint32(width)), height / 4), sun, sun);
    // Three ranges of hills, darker toward the front.
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath hills;
        // The ranges stand at 55, 68 and 81 percent of the height: 220, 272 and 324 for a picture
        // 400 high. Drawn from back to front, each covers the foot of the one behind it.
        const double baseY = height * (0.55 + 0.13 * layer);
        hills.moveTo(0, height);
        hills.lineTo(0, baseY);
        const int peaks = 3 + int(rng() % 3);
        for (int i = 1; i <= peaks; ++i) {
            const double x = width * i / double(peaks);
            // This is the control point, 5 to 21.5 percent of the height above the base line. A
            // quadratic curve rises half as far as its control point, so at height 400 a point 40
            // above gives a hill of 20.
            const double y = baseY - height * (0.05 + (rng() % 100) / 600.0);
            hills.quadTo(x - width / (2.0 * peaks), y, x, baseY);
        }
        hills.lineTo(width, height);
        hills.closeSubpath();
        // A factor of 100 leaves the colour as it is; the next two layers use 135 and 170.
        p.setBrush(ground.darker(100 + 35 * layer));
        p.drawPath(hills);
    }
    // Painting must be finished before the image is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

QByteArray pngImage(int seed, int width, int height)
{
    // Limits the sides before the key is built, so requests for 5000 and 2000 pixels share one
    // kept picture, and the drawing code gets no zero or negative side.
    width = qBound(16, width, 2000);
    height = qBound(16, height, 2000);
    // Drawn once and kept: a test times the client, not the server's drawing.
    static Memo<QByteArray>* const drawn = new Memo<QByteArray>(1024); // lives for the process
    // The colons keep neighbouring numbers apart; without them, different sizes could run together
    // into the same key.
    return drawn->get(QByteArray::number(seed) + ':' + QByteArray::number(width) + ':' + QByteArray::number(height),
                      [&] { return drawPngImage(seed, width, height); });
}

QString prose(int seed, int words)
{
    // Multiplier and offset differ from those in articleBody() and headline(), so one number
    // starts three different sequences: seed 5 gives 523648 here, 39612 there and 39546 for the
    // headline.
    std::mt19937 rng(quint32(seed) * 104729u + 3u);
    QString text;
    int count = 0;
    // Gives at least the words asked for and ends on a whole paragraph; 0 or less gives an empty
    // string. The corpus splits the result at the closing tags, so it must stay a flat run of
    // paragraphs.
    while (count < words)
        text += paragraph(rng, &count);
    return text;
}

// Three picks from lists of 20, 15 and 15 phrases make 4500 possible headlines, so different seeds
// can give the same one. The result is unescaped and has no full stop; callers add what they need.
QString headline(int seed)
{
    std::mt19937 rng(quint32(seed) * 7907u + 11u);
    QString s = QString::fromUtf8(pick(rng, kSubjects)) + ' ' + pick(rng, kVerbs) + ' ' + pick(rng, kObjects);
    return s;
}

namespace {

// The path is the full one, which page() compares as a whole. The name in "by" should be a
// username from friends(), or the sharer has no picture to fetch.
struct SharedStory {
    const char* path;
    const char* title;
    const char* by;
    const char* comment;
    const char* quote;
    int minutesAgo;
    bool toUnconfirmed;
};

// page() derives the article seed from the row's position, 501 for the first, so add new rows at
// the end to leave the other articles as they are.
const SharedStory kSharedStories[] = {
    {"/demo/articles/shared-night-ferries.html", "The Last of the Night Ferries", "robin", "Read this on the train home.", "",
     12, false},
    {"/demo/articles/shared-bread-ovens.html", "Village Bread Ovens, Lit Again", "kit", "", "", 135, false},
    {"/demo/articles/shared-lighthouse-keepers.html", "What the Lighthouse Keepers Wrote Down", "sam", "",
     "Every night the keeper wrote the weather, the ships that passed and the state of the lamp, and every morning he "
     "signed the page as if someone would one day read it.",
     60 * 5, false},
    {"/demo/articles/shared-salt-marsh.html", "A Year on the Salt Marsh", "robin", "",
     "The marsh is never the same twice.\nIn spring it floods with light and birds;\nin summer it smells of salt and "
     "warm mud;\nin autumn the geese come down in their thousands;\nin winter the tide reaches the sea wall\nand the "
     "paths vanish under grey water;\nand through all of it the reeds keep their own slow time.",
     60 * 26, false},
    {"/demo/articles/shared-bell-foundry.html", "Inside the Bell Foundry", "kit",
     "I went on the open day last spring and could not stop thinking about it: the sand moulds, the heat, the way "
     "the whole floor goes quiet when they pour, and then the tuning afterwards, shaving the inside of the bell by "
     "hand until it sings the right note. Worth the whole read, the part about the old bell from the harbour church "
     "is wonderful.",
     "", 60 * 50, false},
    {"/demo/articles/shared-canal-boats.html", "Living Aboard a Canal Boat", "sam", "We should try this for a week.",
     "Slow is the only speed the canal knows, and after a week you stop wanting any other.", 60 * 74, false},
    {"/demo/articles/shared-tide-mills.html", "The Tide Mills Are Turning Again", "robin", "", "", 60 * 24 * 6, false},
    {"/demo/articles/shared-stone-bridges.html", "Who Built the Stone Bridges?", "robin",
     "Sent to your other address, I hope that is right.", "", 40, true},
};

} // namespace

// The last value says whether page() serves a picture for the friend. The third friend has a
// username and a picture but no other details, so code that shows friends must cope with that.
QList<DemoFriend> friends()
{
    return {{QStringLiteral("sam"), QStringLiteral("Sam"), QStringLiteral("Porter"), QStringLiteral("sam@demo.test"), true},
            {QStringLiteral("robin"), QStringLiteral("Robin"), QStringLiteral("Vale"), QStringLiteral("robin@demo.test"), true},
            {QStringLiteral("kit"), QString(), QString(), QString(), true}};
}

QString avatarPath(const QString& username)
{
    // Must match the avatars branch of page(), which takes the username back out of the path.
    return QStringLiteral("/demo/avatars/%1.png").arg(username);
}

QByteArray avatarPng(const QString& username, int side)
{
    side = qBound(16, side, 512);
    // A landscape of the friend's own seed, cut to a circle.
    QImage picture;
    // The remainder puts the seed between 300 and 1296. The side is already between 16 and 512,
    // within pngImage()'s own limits, so the picture comes back at exactly this size and fills the
    // circle.
    picture.loadFromData(pngImage(int(qHash(username) % 997) + 300, side, side), "PNG");
    QImage round(side, side, QImage::Format_ARGB32_Premultiplied);
    // The pixels start undefined, and the corners outside the circle are not painted later, so
    // they must be made transparent first.
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, side, side));
    painter.setClipPath(circle);
    painter.drawImage(0, 0, picture);
    // Ends the clipping to the circle before the letter is drawn over the picture.
    painter.setClipping(false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 200));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(side / 2);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 230));
    // left(1) of an empty name is empty, so the picture then has no letter.
    painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, username.left(1).toUpper());
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    round.save(&buffer, "PNG");
    return bytes;
}

QList<DemoEntry> entries()
{
    QList<DemoEntry> list;
    int day = 0;
    for (const Story& s : kStories) {
        DemoEntry e;
        e.path = QStringLiteral("/demo/articles/%1.html").arg(QLatin1String(s.slug));
        e.title = QString::fromUtf8(s.title);
        e.tags = QString::fromLatin1(s.tags).split(',', Qt::SkipEmptyParts);
        e.favorite = s.favorite;
        e.archived = s.archived;
        // The counter runs on through the whole list: the 18 stories take days 0 to 17, the video
        // page gets 18 and the tweet 19.
        e.daysAgo = day++;
        list << e;
    }
    // The returned pointer goes into the list's own storage, and the next append may move that
    // storage. Set the extra fields at once and do not keep the pointer across another call.
    auto add = [&](const char* path, const char* title, const char* tags = "") {
        DemoEntry e;
        e.path = QLatin1String(path);
        e.title = QString::fromUtf8(title);
        e.tags = QString::fromLatin1(tags).split(',', Qt::SkipEmptyParts);
        e.daysAgo = day++;
        list << e;
        return &list.last();
    };
    add("/demo/video.html", "Watch: Building a Dry-Stone Wall", "video");
    // The same number stands in the path, and page() has a branch for exactly that path.
    add("/demo/twitter/stowaway/status/4242", "Stowaway on Twitter")->tweetId = "4242";
    {
        // Leaves the sharer and the age in minutes at DemoEntry's defaults, unlike the shares
        // added from the table below.
        DemoEntry* kites = add("/demo/articles/shared-kite-makers.html", "The Kite Makers of the Windy Coast");
        kites->sharedByFriend = true;
        kites->shareComment = QStringLiteral("You will love this one: it reminded me of our trip.");
    }
    // The friends' other shares, from minutes to days ago: without comment or quote, a comment only, quotes of two
    // and seven lines, a long comment.
    for (const SharedStory& story : kSharedStories) {
        DemoEntry* e = add(story.path, story.title);
        e->sharedByFriend = true;
        e->sharedBy = QLatin1String(story.by);
        e->shareComment = QString::fromUtf8(story.comment);
        e->shareQuote = QString::fromUtf8(story.quote);
        e->shareMinutesAgo = story.minutesAgo;
        e->toUnconfirmedAddress = story.toUnconfirmed;
    }
    add("/demo/files/field-guide.pdf", "A Field Guide to Saved Pages (PDF)");
    add("/demo/scripted.html", "An Interactive Timeline of the Canal");
    add("/demo/paywall.html", "Members Only: The Secret Life of Harbours");
    add("/demo/cp1252.html", "Café Culture, Old Style");
    add("/demo/slow.html", "A Page Worth Waiting For");
    add("/demo/broken.html", "This Page Has Gone Missing");
    // The friend's share arrives as the newest item.
    for (DemoEntry& e : list) {
        // The shares have already used up days 20 to 28, and this overwrites them, so the PDF
        // after them stays at day 29 and the earlier items do not move. How the shares lie among
        // themselves is told by the minutes.
        if (e.sharedByFriend)
            e.daysAgo = -1;
    }
    return list;
}

// Tries the fixed names and patterns in turn and gives nullopt for the rest, such as the film file
// that the video page names. The query matters for pictures and avatars alone, where it carries
// the size.
std::optional<DemoPage> page(const QString& path, const QString& query)
{
    if (!path.startsWith(QLatin1String("/demo/")))
        return std::nullopt;
    const QString name = path.mid(6);

    if (name.isEmpty() || name == "index.html") {
        QString links = "<ul>";
        for (const DemoEntry& e : entries())
            links += "<li><a href=\"" + e.path + "\">" + e.title.toHtmlEscaped() + "</a></li>";
        return html(pageShell("The Demo Site", {}, "Demo Daily", "<p>Everything the demo account has saved.</p>" + links + "</ul>"));
    }
    if (name.startsWith(QLatin1String("avatars/")) && name.endsWith(QLatin1String(".png"))) {
        // "avatars/" has 8 characters and ".png" 4, so "avatars/sam.png" with 15 leaves mid(8, 3),
        // "sam". The cuts in the branches below follow the same pattern: 7 and 11 for images, 9
        // and 14 for articles.
        const QString username = name.mid(8, name.size() - 12);
        for (const DemoFriend& f : friends()) {
            if (f.username == username && f.hasPicture) {
                DemoPage p;
                // 640 is what imageSize() gives when the query has no w, so that width is taken as
                // no request and the avatar is drawn at 120. The height is ignored, as avatars are
                // square.
                p.body = avatarPng(username, imageSize(query).width() == 640 ? 120 : imageSize(query).width());
                p.contentType = "image/png";
                return p;
            }
        }
        return std::nullopt;
    }
    if (name == "site.css") {
        DemoPage p;
        p.body = kSiteCss;
        p.contentType = "text/css";
        return p;
    }
    if (name.startsWith(QLatin1String("images/")) && name.endsWith(QLatin1String(".png"))) {
        bool ok = false;
        const int seed = name.mid(7, name.size() - 11).toInt(&ok);
        // A name that is no integer gives nullopt here, whereas the corpus answers such a picture
        // with a 404 page of its own.
        if (!ok)
            return std::nullopt;
        const QSize size = imageSize(query);
        DemoPage p;
        p.body = pngImage(seed, size.width(), size.height());
        p.contentType = "image/png";
        return p;
    }
    if (name.startsWith(QLatin1String("articles/")) && name.endsWith(QLatin1String(".html"))) {
        const QString slug = name.mid(9, name.size() - 14);
        int index = 0;
        // The seed is the row number counted from 1, so moving a story in the table gives it
        // another text and other pictures, though its title stays.
        for (const Story& s : kStories) {
            if (slug == QLatin1String(s.slug))
                return html(pageShell(QString::fromUtf8(s.title), QString::fromUtf8(s.author), QString::fromUtf8(s.site),
                                      articleBody(index + 1, s.words)));
            ++index;
        }
        if (slug == "shared-kite-makers")
            return html(specialArticle("kites", "The Kite Makers of the Windy Coast", "Sam Porter", 1300));
        int shared = 0;
        for (const SharedStory& story : kSharedStories) {
            ++shared;
            // Compares the full path, since the table stores it with its prefix. The counter is
            // raised before the test, so the first row has seed 501, well away from the stories' 1
            // to 18.
            if (path == QLatin1String(story.path))
                return html(pageShell(QString::fromUtf8(story.title), QStringLiteral("Demo Daily staff"), "Demo Daily",
                                      articleBody(500 + shared, 700)));
        }
        return std::nullopt;
    }
    if (name == "video.html") {
        // The poster goes through the images branch like any other picture; its seed, 901, is
        // simply a number that the articles' figures do not use.
        const QString video = "<p>A waller shows how a wall stands for a century without mortar.</p>\n<video controls "
                              "width=\"640\" height=\"360\" poster=\"" + imageUrl(901, 640, 360)
                              + "\" src=\"/demo/media/dry-stone-wall.mp4\"></video>\n";
        return html(specialArticle("video", "Watch: Building a Dry-Stone Wall", "Ewan Mackay", 400, video));
    }
    if (name == "twitter/stowaway/status/4242") {
        return html(pageShell("Stowaway on Twitter", "Stowaway", "Twitter",
                              "<blockquote class=\"tweet\"><p>Saved three long reads for the train home. Offline at "
                              "last, and the tunnel no longer matters.</p>&mdash; Stowaway (@stowaway)</blockquote>\n"));
    }
    if (name == "files/field-guide.pdf") {
        DemoPage p;
        p.body = pdfDocument();
        p.contentType = "application/pdf";
        return p;
    }
    if (name == "scripted.html") {
        // The body is empty until the script runs: only a browser sees the timeline.
        return html("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>An Interactive Timeline of the Canal"
                    "</title><link rel=\"stylesheet\" href=\"/demo/site.css\"></head><body><div id=\"app\"></div><script>\n"
                    "var events=[['1790','The first cut is dug by hand.'],['1834','Steam barges arrive.'],['1921',"
                    "'The canal closes to freight.'],['1987','Volunteers reopen the locks.']];\n"
                    "var app=document.getElementById('app');var h=document.createElement('h1');h.textContent="
                    "'An Interactive Timeline of the Canal';app.appendChild(h);\n"
                    "events.forEach(function(e){var p=document.createElement('p');p.textContent=e[0]+': '+e[1];"
                    "app.appendChild(p);});\n</script></body></html>\n");
    }
    if (name == "paywall.html") {
        // A fixed seed gives the same two paragraphs for each request. The word count is required
        // by paragraph() and not used afterwards.
        std::mt19937 rng(4711);
        int words = 0;
        const QString teaser = paragraph(rng, &words) + paragraph(rng, &words)
                               + "<div class=\"paywall\"><p>Subscribe to keep reading.</p></div>\n";
        return html(pageShell("Members Only: The Secret Life of Harbours", "Noor Haddad", "Harbour Weekly", teaser));
    }
    if (name == "cp1252.html") {
        // Curly quotes, a dash, a euro sign and accented letters, as Windows-1252 bytes.
        QByteArray body = "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                          "charset=windows-1252\"><title>Caf\xe9 Culture, Old Style</title><meta name=\"author\" "
                          "content=\"Ren\xe9 Dubois\"></head><body><article><h1>Caf\xe9 Culture, Old Style</h1>\n";
        std::mt19937 rng(1252);
        for (int i = 0; i < 8; ++i) {
            int words = 0;
            // The phrases used by paragraph() are plain ASCII, so nothing is lost here. Curly
            // quotes, the dash and the euro sign have no place in Latin-1 and would not survive
            // this call, which is why they are written as bytes in the literal below.
            body += paragraph(rng, &words).toLatin1();
        }
        // The literals are split because a hex escape takes in all hex digits that follow it: the
        // 2 of "2.50" and the b of "butante" would otherwise become part of the escape.
        body += "<p>\x93The coffee costs \x80" "2.50 \x96 the conversation is free,\x94 says the na\xefve "
                "d\xe9" "butante at the zinc bar.</p>\n</article></body></html>\n";
        DemoPage p;
        p.body = body;
        // The header must name the same character set as the page's meta tag, since the bytes are
        // not valid UTF-8.
        p.contentType = "text/html; charset=windows-1252";
        return p;
    }
    if (name == "slow.html") {
        DemoPage p = html(specialArticle("slow", "A Page Worth Waiting For", "Leon Fischer", 700));
        // The article itself is an ordinary one; this flag only marks it, and nothing waits here.
        p.slow = true;
        return p;
    }
    if (name == "broken.html") {
        DemoPage p = html(pageShell("Server Error", {}, "Demo Daily", "<p>Something went wrong on our side.</p>"));
        // The error comes with a readable body and its own status, so it is a page and not the
        // nullopt of an unknown path.
        p.status = 500;
        return p;
    }
    return std::nullopt;
}

} // namespace devserver::demo
