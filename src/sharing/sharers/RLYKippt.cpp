/*
 * Files a link as a clip through a JSON web service and fills the share form's list row from the
 * same service. Opening that row runs `enumerateOptions`; its reply reaches `didFetchLists`, which
 * gives the titles to the waiting picker and keeps their addresses in `m_listURIs`.
 * `shareFormValidate` turns the chosen title into an address on the item, and `send` reads the
 * item alone, so it needs no fetched lists. Replies arrive through callbacks that get the base
 * sharer and cast it back to this class.
 */
#include "sharing/sharers/RLYKippt.h"

#include "data/services/RLY.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "sharing/core/RLYRequest.h"

namespace {

QString kipptText(const char* text, const QStringList& arguments = {})
{
    return RLY::localizedFormat(QString::fromUtf8(text), arguments);
}

const QString kKipptListURIKey = QStringLiteral("listURI");

} // namespace

QString RLYKippt::authorizationFormCaption() const
{
    return kipptText("Create a free account at %@", {QStringLiteral("Kippt.com")});
}

QString RLYKippt::loggingInText() const
{
    return kipptText("Logging in...");
}

bool RLYKippt::checkAccepted(RLYRequest& request)
{
    return request.success();
}

void RLYKippt::checkRefused(RLYRequest& request)
{
    // Status 401 alone blames the entered login; any other refusal is shown as trouble at the
    // service, so the user does not retype a good password.
    showLoginError(statusOf(request) == 401 ? kipptText("Invalid email or password.")
                                            : kipptText("The service encountered an error. Please try again later."));
}

QList<RLYFormFieldSettings> RLYKippt::shareFormFieldsForType(int shareType) const
{
    if (shareType != RLYItem::ShareTypeURL)
        return {};
    // "Inbox" is the one option before a fetch, and index "0" below selects it.
    RLYFormFieldSettings list{kipptText("List"), QStringLiteral("list"), RLYFormFieldSettings::Options,
                              QStringLiteral("Inbox"), {QStringLiteral("Inbox")}};
    list.optionsTitle = kipptText("List");
    list.curIndexes = QStringLiteral("0");
    list.staticOptions = false;
    // The sharer fetches the row's lists; the form holds it only weakly.
    list.optionProvider = const_cast<RLYKippt*>(this)->sharedAs<RLYKippt>();
    return {
        {kipptText("Title"), QStringLiteral("title"), RLYFormFieldSettings::Text, item()->title(), {}},
        {kipptText("Notes"), QStringLiteral("notes"), RLYFormFieldSettings::Text, item()->text(), {}},
        list,
    };
}

void RLYKippt::shareFormValidate(const RLYFormValues& values)
{
    // The chosen title's list address goes with the item, so that a replay files the clip into the same list.
    const QString title = values.value(0).value(QStringLiteral("list")).toString();
    // A title without an entry gives an empty string: before any fetch "Inbox" is not in the map,
    // so an empty QVariant goes to the item instead of an address. This is done before the base
    // class handles the form, so the item is complete whatever the base does next.
    const QString uri = m_listURIs.value(title);
    item()->setCustomValue(uri.isEmpty() ? QVariant() : QVariant(uri), kKipptListURIKey);
    RLYBasicAuthSharer::shareFormValidate(values);
}

bool RLYKippt::send()
{
    if (!validateItem())
        return false;
    QVariantMap clip{
        {QStringLiteral("url"), item()->URL().absoluteString()},
        {QStringLiteral("title"), item()->title()},
        {QStringLiteral("notes"), item()->customValueForKey(QStringLiteral("notes")).toString()},
    };
    const QString uri = item()->customValueForKey(kKipptListURIKey).toString();
    // Without a chosen list the field is left out of the JSON altogether, not sent as an empty
    // string.
    if (!uri.isEmpty())
        clip.insert(QStringLiteral("list"), uri);
    sendRequest(QStringLiteral("/api/clips/"), QStringLiteral("POST"), writeJson(clip),
                QStringLiteral("application/json"),
                [](RLYSharer& self, RLYRequest& request) { static_cast<RLYKippt&>(self).sendFinished(request); });
    sendDidStart();
    // True means that the request was handed over; whether the clip was saved is reported later by
    // `sendFinished`.
    return true;
}

void RLYKippt::sendFinished(RLYRequest& request)
{
    if (request.success()) {
        sendDidFinish();
        return;
    }
    qCInfo(lcSharing) << "sharing: Kippt did not save the clip; status" << statusOf(request);
    // A refused login gets its own failure code, since a new sign-in is needed; the code for other
    // failures is derived from the status.
    if (statusOf(request) == 401) {
        sendDidFailWithError(RLY::error(QStringLiteral("Could not authenticate you. Please relogin.")), FailureRelogin);
        return;
    }
    sendDidFailWithError(RLY::error(QStringLiteral("There was an error saving to Kippt")),
                         failureCodeForStatus(statusOf(request)));
}

void RLYKippt::enumerateOptions(const std::shared_ptr<RLYFormOptionAnswer>& list)
{
    // One picker waits at a time, and a later call replaces the earlier one. It is held weakly, so
    // a form that closes is not kept alive by a running request.
    m_picker = list;
    sendRequest(QStringLiteral("/api/lists/?limit=0"), QStringLiteral("GET"), QByteArray(), QString(),
                [](RLYSharer& self, RLYRequest& request) { static_cast<RLYKippt&>(self).didFetchLists(request); });
}

void RLYKippt::cancelEnumerateOptions(RLYFormOptionAnswer* list)
{
    // The pointers are compared so that a late cancel from an earlier picker does not drop a newer
    // one. The request itself goes on; its reply then finds no picker and is ignored.
    if (m_picker.lock().get() == list)
        m_picker.reset();
}

bool RLYKippt::parseLists(const QByteArray& reply, QList<QPair<QString, QString>>* lists)
{
    // All or nothing: the pairs are gathered in `out` and handed over only at the end, so a false
    // return leaves `*lists` untouched. An entry {"title": "Work", "resource_uri": "/a"} gives
    // ("Work", "/a"), but a numeric title in any entry rejects the whole reply.
    const JsonParseResult parsed = parseJson(reply);
    if (!parsed.ok() || parsed.value.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariant objects = parsed.value.toMap().value(QStringLiteral("objects"));
    if (objects.typeId() != QMetaType::QVariantList)
        return false;
    QList<QPair<QString, QString>> out;
    for (const QVariant& entry : objects.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return false;
        const QVariant title = entry.toMap().value(QStringLiteral("title"));
        const QVariant uri = entry.toMap().value(QStringLiteral("resource_uri"));
        if (title.typeId() != QMetaType::QString || uri.typeId() != QMetaType::QString)
            return false;
        out.append({title.toString(), uri.toString()});
    }
    *lists = out;
    return true;
}

void RLYKippt::didFetchLists(RLYRequest& request)
{
    auto picker = m_picker.lock();
    // Forgotten before the answer is given, so that one picker is not answered twice.
    m_picker.reset();
    if (!picker)
        return;
    QList<QPair<QString, QString>> lists;
    if (statusOf(request) != 200 || !parseLists(request.data(), &lists)) {
        qCInfo(lcSharing) << "sharing: the Kippt lists could not be read; status" << statusOf(request);
        picker->optionsEnumerationFailedWithError(STWError{QStringLiteral("KPT"), 1, kipptText("Failed to fetch lists.")});
        return;
    }
    QStringList titles;
    // Cleared only once a reply has parsed; after a failed fetch the addresses from the last good
    // one still serve.
    m_listURIs.clear();
    for (const auto& [title, uri] : lists) {
        titles << title;
        // The first address of a repeated title wins: ("Work", "/a") followed by ("Work", "/b")
        // keeps "/a", while the title is listed twice.
        if (!m_listURIs.contains(title))
            m_listURIs.insert(title, uri);
    }
    picker->optionsEnumerated(titles);
}
