/*
 * Keeps the picker's rows as title and key maps in one list and answers the picker from it. Title
 * and key reads go through infoForRow, so its range check covers them and the reported picks too;
 * the column is ignored throughout.
 */
#include "screens/MGNPickerViewDelegateDataSource.h"

void MGNPickerViewDelegateDataSource::addTitle(const QString& title, const QVariant& key)
{
    m_keyPairs.append(QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("key"), key}});
}

std::optional<QVariantMap> MGNPickerViewDelegateDataSource::infoForRow(int row, int component) const
{
    (void)component;
    if (row < 0 || row >= m_keyPairs.size())
        return std::nullopt;
    return m_keyPairs[row].toMap();
}

QString MGNPickerViewDelegateDataSource::titleForRow(int row, int component) const
{
    const auto info = infoForRow(row, component);
    return info ? info->value(QStringLiteral("title")).toString() : QString();
}

QVariant MGNPickerViewDelegateDataSource::keyForRow(int row, int component) const
{
    const auto info = infoForRow(row, component);
    return info ? info->value(QStringLiteral("key")) : QVariant();
}

std::optional<ui::IndexPath> MGNPickerViewDelegateDataSource::indexPathForKey(const QVariant& key) const
{
    // A row added with a null key can still be picked and reported, but it is never found here.
    if (!key.isValid() || key.isNull())
        return std::nullopt;
    for (int row = 0; row < m_keyPairs.size(); ++row)
        if (m_keyPairs[row].toMap().value(QStringLiteral("key")) == key)
            return ui::IndexPath(0, row);
    return std::nullopt;
}

int MGNPickerViewDelegateDataSource::numberOfRowsInComponent(ui::PickerView*, int component)
{
    (void)component;
    return int(m_keyPairs.size());
}

std::optional<QString> MGNPickerViewDelegateDataSource::titleForRow(ui::PickerView*, int row, int component)
{
    return titleForRow(row, component);
}

void MGNPickerViewDelegateDataSource::didSelectRow(ui::PickerView* picker, int row, int component)
{
    // A row out of range still reaches the callback, with an invalid key, because keyForRow
    // answers that instead of failing.
    if (m_callback)
        m_callback(picker, keyForRow(row, component));
}
