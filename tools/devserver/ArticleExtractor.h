#pragma once
// Turns a web page into the article text service's answer: the title, the byline, an excerpt, the word count, whether it
// reads as an article, the images and videos, and cleaned-up article markup in which every image refers to
// its entry of "resources" through the placeholder "{%stw_resource_path_<n>}". The markup is a header
// (#MGN_header: h1 title, .MGN_byline, .MGN_site) and the text (#MGN_article), where a captioned figure becomes
// an image marker <div class="MGN_img" data-image-id="N"> and a video a marker <div class="MGN_video"
// data-video-id="N">, filled in later by the reader from "images" and "videos". Only a small set of harmless
// elements and attributes survives (no scripts, styles, frames, forms or event attributes).
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

namespace devserver {

struct Article {
    QString title;
    QString byline;
    QString excerpt;
    QString markup;
    int wordCount = 0;
    bool isArticle = false;
    QJsonObject images;    // image id -> {"image_id", "src", "width", "height"}
    QJsonObject videos;    // video id -> {"video_id", "src", "type", "vid"}
    QJsonArray resources;  // [{"url", "type"}]
};

Article extractArticle(const QString& html, const QUrl& pageUrl);

// The text of a page's bytes in the character set its Content-Type or its <meta> names: UTF-8 unless it
// names Windows-1252 or Latin-1.
QString decodePage(const QByteArray& bytes, const QString& contentType);

// Plain text of an HTML fragment: tags removed, the common entities decoded, white space collapsed.
QString plainText(const QString& html);

} // namespace devserver
