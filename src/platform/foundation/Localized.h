#pragma once
// Localised texts looked up by their English text. Tables are JSON objects (English key -> text) shipped under
// resources as strings/<table>.json ("Localizable" when no table is named); a missing table or key gives the
// key itself.
#include <QString>

QString localizedString(const QString& key, const QString& table = QString());
