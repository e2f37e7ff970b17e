#pragma once
// What a sharer asks of a form screen (its login form and its share form): the rows, their sections, the title
// and the right button, and the three steps the form calls back. The form screens themselves come from the
// sharing screens, which register the factory that makes one (RLYSharer::setFormFactory).
#include "data/sync/STWUser.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

// The side of an option list that a provider answers: once, on the main thread, at once from inside
// `enumerateOptions` or later.
class RLYFormOptionAnswer {
public:
    virtual ~RLYFormOptionAnswer() = default;
    virtual void optionsEnumerated(const QStringList& options) = 0;
    virtual void optionsEnumerationFailedWithError(const STWError& error) = 0;
};

// Fetches the options of a row whose list is not static, when its option list first opens.
class RLYFormOptionProvider {
public:
    virtual ~RLYFormOptionProvider() = default;
    virtual void enumerateOptions(const std::shared_ptr<RLYFormOptionAnswer>& list) = 0;
    // The list closed before the answer came; a later answer is ignored anyway.
    virtual void cancelEnumerateOptions(RLYFormOptionAnswer* list) { (void)list; }
};

// One row of a form.
struct RLYFormFieldSettings {
    enum Type { Text = 0, TextView = 1, Password = 2, Switch = 3, Options = 4 };
    QString label;
    QString key;
    int type = Text;
    // The start value; a switch holds "1" or "0".
    QString start;
    // The choices of an option row (for a fetched list, what shows until the fetch ends).
    QStringList options;
    // Option rows: the list screen's title, whether several may be chosen, whether `options` is the whole list
    // (else `optionProvider` fetches it when the list first opens; not owned), the chosen indexes ("-1": none;
    // else decimal indexes joined with ",", in the order chosen) and the detail shown while nothing is chosen.
    QString optionsTitle;
    bool allowMultiple = false;
    bool staticOptions = true;
    std::weak_ptr<RLYFormOptionProvider> optionProvider;
    QString curIndexes = QStringLiteral("-1");
    QString optionDetailLabelDefault;

    bool operator==(const RLYFormFieldSettings& o) const
    {
        return label == o.label && key == o.key && type == o.type && start == o.start && options == o.options &&
               optionsTitle == o.optionsTitle && allowMultiple == o.allowMultiple &&
               staticOptions == o.staticOptions && curIndexes == o.curIndexes &&
               optionDetailLabelDefault == o.optionDetailLabelDefault &&
               !optionProvider.owner_before(o.optionProvider) && !o.optionProvider.owner_before(optionProvider);
    }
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
