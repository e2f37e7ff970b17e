#pragma once
// Turns a web page into the article text service's answer: the title, an excerpt, the word count, whether it
// reads as an article, the images and videos, and cleaned-up article markup in which every image refers to
// its entry of "resources" through the placeholder "{%stw_resource_path_<n>}". Only a small set of harmless
// elements and attributes survives (no scripts, styles, frames, forms or event attributes).
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

namespace devserver {

struct Article {
    QString title;
    QString excerpt;
    QString markup;
    int wordCount = 0;
    bool isArticle = false;
    QJsonObject images;    // image id -> {"image_id", "src", "width", "height"}
    QJsonObject videos;    // video id -> {"video_id", "src", "type", "vid"}
    QJsonArray resources;  // [{"url", "type"}]
};

Article extractArticle(const QString& html, const QUrl& pageUrl);

// Plain text of an HTML fragment: tags removed, the common entities decoded, white space collapsed.
QString plainText(const QString& html);

} // namespace devserver
