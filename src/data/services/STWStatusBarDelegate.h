#pragma once
// A progress source of the custom status bar: what it shows while a batch of work runs ("Downloading 3 of 20").
// The offline queue and the sync engine implement it; the status bar reads it on the main thread.
#include <QString>

class STWStatusBarDelegate {
public:
    virtual ~STWStatusBarDelegate() = default;
    virtual bool showNumbersInStatusBar() const = 0;
    virtual QString verbForStatusBar() const = 0;
    virtual int processedForStatusBar() const = 0;
    virtual int totalForStatusBar() const = 0;
};
