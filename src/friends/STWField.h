#pragma once
// One field of the send-to-friend composer's form: its type, label, key, current value (a string, or for the
// recipients a list of people) and, for the read-only item row, the item. Main thread only.
#include "data/list/Item.h"
#include "data/social/STWPerson.h"
#include "friends/STWToFormFieldCell.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class STWField {
public:
    enum Type { SingleLine = 0, Recipients = 1, MultiLine = 2, ItemRow = 3 };

    static std::shared_ptr<STWField> fieldWithType(int type, const QString& label, const QString& key,
                                                   const QVariant& value)
    {
        auto field = std::make_shared<STWField>();
        field->type = type;
        field->label = label;
        field->key = key;
        field->value = value;
        return field;
    }
    static std::shared_ptr<STWField> fieldWithType(int type, const QString& label, const QString& key,
                                                   const ItemPtr& item)
    {
        auto field = fieldWithType(type, label, key, QVariant());
        field->item = item;
        return field;
    }

    int type = SingleLine;
    QString label;
    QString key;
    // A string, or for the recipients a QList<STWPersonPtr> held in the variant.
    QVariant value;
    ItemPtr item;
};
using STWFieldPtr = std::shared_ptr<STWField>;
// The people of the recipients field (its variant type is declared with the recipients row).
using STWPeople = QList<STWPersonPtr>;
