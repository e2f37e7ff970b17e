#pragma once
// What a sharer asks of a form screen (its login form and its share form): the rows, their sections, the title
// and the right button, and the three steps the form calls back. The form screens themselves come from the
// sharing screens, which register the factory that makes one (RLYSharer::setFormFactory).
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// One row of a form.
struct RLYFormFieldSettings {
    enum Type { Text = 0, TextView = 1, Password = 2, Switch = 3, Options = 4 };
    QString label;
    QString key;
    int type = Text;
    // The start value; a switch holds "1" or "0".
    QString start;
    // The choices of an option row.
    QStringList options;

    bool operator==(const RLYFormFieldSettings&) const = default;
};

struct RLYFormSection {
    QString header;
    QString footer;
    QList<RLYFormFieldSettings> fields;
};

// The values the user entered, one dictionary (key -> text) per section, in the sections' order.
using RLYFormValues = QList<QVariantMap>;

struct RLYFormRequest {
    QString title;
    QString rightButtonTitle;
    QList<RLYFormSection> sections;
    // The first row is selected when the form appears.
    bool autoSelect = false;
    // The form's right button: the sharer checks the values and, when they do, saves them itself.
    std::function<void(const RLYFormValues& values)> validate;
    // The form's cancel button (the share form's; a login form just leaves).
    std::function<void()> cancel;
};
