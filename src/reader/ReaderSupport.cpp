/*
 * Gives the reader's files their shared helpers: values turned into script text, item look-ups on
 * the database queue, and access to the application's screens. Script arguments pass through one
 * JSON step, and pages open through a single handler that has to be set beforehand.
 */
#include "reader/ReaderSupport.h"

#include "data/DataOperationQueue.h"
#include "data/extras/UrlAdditions.h"
#include "data/list/GetItemOperation.h"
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

namespace {

// The values as a JSON array written in one step, without its brackets: no value is ever read as part of the
// script around it.
QString jsonList(const QJsonArray& values)
{
    // The array is needed because a JSON document holds no bare value at its top level. Cutting
    // the first and last byte turns ["a"] into "a" and [] into nothing, so a call without
    // arguments reads "f();".
    const QByteArray json = QJsonDocument(values).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

} // namespace

QString literal(const QVariant& value)
{
    return jsonList(QJsonArray{QJsonValue::fromVariant(value)});
}

QString pageCall(const QString& function, const QVariantList& arguments)
{
    return function + QLatin1Char('(') + jsonList(QJsonArray::fromVariantList(arguments)) + QStringLiteral(");");
}

double scrollbarWidth()
{
    return isTablet() ? 30 : 15;
}

QString decodedText(const QUrl& url)
{
    return decoded(Url(url.toString(QUrl::FullyEncoded)));
}

namespace {

// Built on first use, so it can be set at any point during start-up. It is empty until then.
ShowPage& showPageHandler()
{
    static ShowPage handler;
    return handler;
}

} // namespace

void setShowPage(ShowPage handler)
{
    showPageHandler() = std::move(handler);
}

void showPage(const QString& fileName, const QVariantMap& pageOptions, std::function<void()> whenClosed)
{
    if (showPageHandler())
        showPageHandler()(fileName, pageOptions, std::move(whenClosed));
}

void readItem(const QVariantMap& arguments, std::function<void(const std::shared_ptr<Item>&)> done)
{
    auto operation = std::make_shared<GetItemOperation>();
    operation->setArguments(arguments);
    operation->setCallback([done = std::move(done)](const DataOperationPtr& op) {
        // A response without an item converts to a null pointer, which is passed on to done.
        done(op->response().value(QStringLiteral("item")).value<ItemPtr>());
    });
    DataOperationQueue::mainQueue()->addOperation(operation);
}

std::shared_ptr<ui::ViewController> listHost()
{
    // Also null when the host exists but is not a view controller.
    return std::dynamic_pointer_cast<ui::ViewController>(AppDelegateServices::shared()->webApp());
}

} // namespace readersupport
