#pragma once
// A page script's value as the platform's synchronous evaluation returns it: the script's value converted to a
// string the way the page's own String() would (undefined and null give "", booleans "true"/"false", numbers
// in the shortest form that reads back the same: 3, 1.5, 1e+21, -0 as "0"; arrays joined with ",";
// objects "[object Object]").
#include <QString>
#include <QVariant>

namespace ui {

QString scriptResultToString(const QVariant& value);
// The page's Number-to-String conversion.
QString scriptNumberToString(double number);

} // namespace ui
