#pragma once
// The corpus: a few dozen article pages under "/corpus/" with the shapes of real sites, for trying, testing and
// timing the offline pass on something like the pages people save. Six kinds of site (a newspaper, a blog, a
// wiki, a magazine, a documentation site and a recipe site), six pages each, written procedurally (the same
// page for the same path every time). They carry what real pages carry: a site header and navigation, many
// images (a hero with srcset and <picture>, lazy images behind a placeholder with data-src or data-srcset,
// thumbnails shared between the pages of a site, a missing image), stylesheets with @import and background
// images, scripts, a tracking pixel, and assets that cannot be had: on hosts under the reserved ".invalid"
// domain (their name lookup fails) and on a loopback port where nothing listens (the connection is refused).
//
// Use: `DevServer::corpusPageUrls()` lists the pages of a running server; the paths alone are
// `corpus::pagePaths()`.
#include "DemoSite.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace devserver::corpus {

// Where the corpus lives on the server.
inline constexpr char kPrefix[] = "/corpus/";

// The paths of the corpus's article pages, in a fixed order.
QStringList pagePaths();

// What a page needs to know about the server that serves it.
struct Host {
    QString base;         // "http://127.0.0.1:<port>"
    int refusedPort = 0;  // a loopback port on which connections are refused
};

// The corpus page or asset at `path` (with its query, for images), or nullopt when the corpus has none there
// (a missing image of a page answers 404).
std::optional<DemoPage> page(const QString& path, const QString& query, const Host& host);

} // namespace devserver::corpus
