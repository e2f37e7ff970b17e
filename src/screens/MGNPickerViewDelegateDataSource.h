#pragma once
// Data source and delegate of a one-column picker: rows of a title and a key, and a callback that hears the
// key of the row the user picks (rows selected from code are not reported). Main thread only.
#include "platform/ui/PickerView.h"
#include "platform/ui/TableView.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

class MGNPickerViewDelegateDataSource : public ui::PickerViewDataSource, public ui::PickerViewDelegate {
public:
    using Callback = std::function<void(ui::PickerView* picker, const QVariant& key)>;

    void addTitle(const QString& title, const QVariant& key);
    // The row's {"title", "key"}, or nothing past the end (the column is not used).
    std::optional<QVariantMap> infoForRow(int row, int component) const;
    QString titleForRow(int row, int component) const;
    QVariant keyForRow(int row, int component) const;
    // The first row whose key equals `key` (section 0); nothing for a null key or a key no row has.
    std::optional<ui::IndexPath> indexPathForKey(const QVariant& key) const;

    const QVariantList& keyPairs() const { return m_keyPairs; }
    const Callback& callback() const { return m_callback; }
    void setCallback(Callback callback) { m_callback = std::move(callback); }

    int numberOfComponentsInPickerView(ui::PickerView*) override { return 1; }
    int numberOfRowsInComponent(ui::PickerView*, int component) override;
    std::optional<QString> titleForRow(ui::PickerView*, int row, int component) override;
    void didSelectRow(ui::PickerView* picker, int row, int component) override;

private:
    QVariantList m_keyPairs;
    Callback m_callback;
};
