#pragma once
// The shared helper's activity messages on the heads-up display: activity, completed and hide go to the shared
// indicator (on the main thread, in the order they were sent from it), and are recorded as the headless helper
// records them. Prompts stay as the headless helper keeps them; the application shell adds its alert.
#include "data/services/STWSharedDelegate.h"

class RLYIndicatorSharedDelegate : public HeadlessSharedDelegate {
public:
    void displayActivity(const QString& text) override;
    void displayCompleted(const QString& text) override;
    void displayCompleted(const QString& text, const QString& centerMessage) override;
    void hideActivity() override;
};
