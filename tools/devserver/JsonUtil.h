#pragma once
// Lenient reading of client JSON (numbers may come as texts and texts as numbers) and compact writing.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace devserver::json {

inline qint64 toInt(const QJsonValue& v, qint64 fallback = 0)
{
    switch (v.type()) {
    case QJsonValue::Double:
        return qint64(v.toDouble());
    case QJsonValue::Bool:
        return v.toBool() ? 1 : 0;
    case QJsonValue::String: {
        bool ok = false;
        const QString s = v.toString().trimmed();
        const qint64 n = s.toLongLong(&ok);
        if (ok)
            return n;
        const double d = s.toDouble(&ok);
        return ok ? qint64(d) : fallback;
    }
    default:
        return fallback;
    }
}

inline QString toText(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return {};
    }
}

// A list of names given either as a JSON array or as the keys of an object (the client sends both forms).
inline QStringList toNameList(const QJsonValue& v)
{
    QStringList names;
    if (v.isArray()) {
        for (const QJsonValue& e : v.toArray()) {
            const QString s = toText(e).trimmed();
            if (!s.isEmpty())
                names << s;
        }
    } else if (v.isObject()) {
        for (const QString& k : v.toObject().keys()) {
            if (!k.trimmed().isEmpty())
                names << k.trimmed();
        }
    } else if (v.isString()) {
        for (const QString& s : v.toString().split(',', Qt::SkipEmptyParts)) {
            if (!s.trimmed().isEmpty())
                names << s.trimmed();
        }
    }
    return names;
}

inline QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

inline QByteArray compact(const QJsonArray& a)
{
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

// Writes a JSON string literal (with quotes) for `s`.
inline QByteArray quoted(const QString& s)
{
    const QByteArray doc = compact(QJsonArray{s}); // ["..."]
    return doc.mid(1, doc.size() - 2);
}

} // namespace devserver::json
