#pragma once
// Names, codes and small computations shared by the subsystems: the action-name table, toolbar item types,
// geometry read from dictionaries, key-path and text templates.
#include <QHash>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

// The code of an action name (the 40 actions of the action table); 0 for any other name.
int actionIdForName(const QString& name);
// The whole action-name table (name -> code).
const QHash<QString, int>& actionNameTable();

// "image" 1, "title_selector" 2, "image_selector" 3, "image_toggle" 4, "back" 5, "spacer" 6; anything else 0.
int toolbarItemType(const QString& typeName);

// From the numbers under "x", "y", "width" and "height" (absent keys read 0).
QRectF rectFromDictionary(const QVariantMap& dictionary);
// From "width" and "height".
QSizeF sizeFromDictionary(const QVariantMap& dictionary);

// m = lcm(a, b); the smallest multiple of m not below c when m < c, else m. A non-positive a or b gives c
// (there is no multiple to round to).
int roundUpToMultiple(int a, int b, int c);

// Splits the pattern at "."; a component that splits at "$" into exactly two parts becomes the row's value for
// the part after the "$" ("$unique_id.tags.$tag" -> "2041.tags.news"); the others stay.
QString expandKeyPath(const QVariantMap& row, const QString& pattern);
// Replaces "%formfactor%" ("tablet" or "phone") and "%<key>%" for every key of `values` (values win); then every
// occurrence of the first placeholder still left by the user default of that name (the empty text when none is
// stored). Later placeholders of other names stay. A null text gives null; a text without "%" comes back as it
// is.
QString expandTemplate(const QString& text, const QVariantMap& values);
QString expandTemplateWithDefaults(const QString& text);
