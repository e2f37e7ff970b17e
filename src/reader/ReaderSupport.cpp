#include "reader/ReaderSupport.h"

#include "data/extras/UrlAdditions.h"
#include "data/services/AppDelegateServices.h"
#include "data/services/WebAppHostServices.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace readersupport {

bool isTablet()
{
    return ui::Device::current().isTablet();
}

QString literal(const QVariant& value)
{
    const QByteArray json = QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QString decodedText(const QUrl& url)
{
    return decoded(Url(url.toString(QUrl::FullyEncoded)));
}

std::shared_ptr<ui::ViewController> listHost()
{
    return std::dynamic_pointer_cast<ui::ViewController>(AppDelegateServices::shared()->webApp());
}

} // namespace readersupport
