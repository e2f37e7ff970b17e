#include "screens/CollectionAdditions.h"

#include "platform/foundation/Values.h"

#include <QStringList>

namespace mgn {

QString stringRepresentation(const ui::IndexPath& indexPath)
{
    return QString::number(indexPath.section) + QLatin1Char('.') + QString::number(indexPath.row);
}

std::optional<ui::IndexPath> indexPathFromStringRepresentation(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QStringList parts = text.split(QLatin1Char('.'));
    // The platform's integer reading of a text: a part that is not a number reads 0.
    return ui::IndexPath(intValue(parts.value(0)), parts.size() > 1 ? intValue(parts[1]) : 0);
}

} // namespace mgn
