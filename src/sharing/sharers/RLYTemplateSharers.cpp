/*
 * Turns the rows of the web and app template tables into factories that make a sharer by its id,
 * and lists those ids in table order.
 */
#include "sharing/sharers/RLYTemplateSharers.h"

#include "sharing/sharers/RLYAppSharer.h"
#include "sharing/sharers/RLYLegacySharer.h"

void registerTemplateSharers()
{
    // The factory keeps a reference to the table row and hands its address to the sharer, so the
    // table must stay in place while sharers can be made.
    for (const RLYLegacySharer::WebTemplate& web : RLYLegacySharer::webTemplates())
        RLYSharer::registerFactory(QString::fromLatin1(web.sharerId),
                                   [&web] { return std::make_shared<RLYLegacySharer>(&web); });
    RLYSharer::registerClass<RLYAppChrome>(QStringLiteral("RLYAppChrome"));
    RLYSharer::registerClass<RLYAppQuotebook>(QStringLiteral("RLYAppQuotebook"));
    for (const RLYAppSharer::AppTemplate& app : RLYAppSharer::appTemplates()) {
        const QString name = QString::fromLatin1(app.sharerId);
        // These two ids were registered above with classes of their own; the generic factory must
        // not claim them too.
        if (name != QLatin1String("RLYAppChrome") && name != QLatin1String("RLYAppQuotebook"))
            RLYSharer::registerFactory(name, [&app] { return std::make_shared<RLYAppSharer>(&app); });
    }
}

QStringList webTemplateSharerNames()
{
    QStringList names;
    for (const RLYLegacySharer::WebTemplate& web : RLYLegacySharer::webTemplates())
        names << QString::fromLatin1(web.sharerId);
    return names;
}

QStringList appSharerNames()
{
    QStringList names;
    for (const RLYAppSharer::AppTemplate& app : RLYAppSharer::appTemplates())
        names << QString::fromLatin1(app.sharerId);
    return names;
}
