#pragma once
// An asset for one web-app file (a page, a template, a toolbar or settings JSON), named relative to the
// web-app folder. With a file base URL (the shipped copy) the name is a path below that folder, confined to
// it; otherwise it is parsed like any asset, into the app-cache manager's asset folder.
#include "offline/Asset.h"

class AppAsset : public Asset {
public:
    // As `Asset`, with the app-cache manager.
    AppAsset();

    // An app asset for the name against the app cache's base URL; null when it gives none.
    static std::shared_ptr<AppAsset> assetForLiteral(const QString& name);
    static std::shared_ptr<AppAsset> assetFromLiteral(const QString& literal, const Url& baseURL, int forceType);
    // The file of the name: the asset's `localPath`, else <resources>/manifest/cache/<name> (empty when the
    // name leads outside that folder).
    static QString localPathForLiteral(const QString& name);
    // The file URL of <resources>/manifest/cache; invalid when the resources folder is unknown.
    static Url preloadedBaseURL();
    static Url preloadedURLForLiteral(const QString& name);

    bool parseLiteral(const QString& literal, const Url& baseURL, int forceType) override;
};
