#pragma once
// Main thread only: the drop-down calls it from its touches.
#include <QVariantMap>

#include <optional>

class MGNOptionSelectorView;

// What the selection delegate hears; every call is optional.
class MGNOptionSelectorDelegate {
public:
    virtual ~MGNOptionSelectorDelegate() = default;
    virtual void selectorDidSelectOption(MGNOptionSelectorView* selector, const QVariantMap& option)
    {
        (void)selector;
        (void)option;
    }
    virtual void selectorDidHide(MGNOptionSelectorView* selector) { (void)selector; }
    virtual std::optional<int> selectedItemIndexForSelector(MGNOptionSelectorView* selector)
    {
        (void)selector;
        return std::nullopt;
    }
};
