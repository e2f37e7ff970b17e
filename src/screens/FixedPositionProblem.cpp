/*
 * Answers the scroll views' offset filter from two values kept for the whole program: a count of
 * locks and one refused vertical offset.
 */
#include "screens/FixedPositionProblem.h"

#include "platform/foundation/MainQueue.h"
#include "platform/ui/ScrollView.h"

namespace {

int g_lockCount = 0;
// Negative means no offset is refused, so a negative offset cannot be blocked.
double g_blockValue = -1;

} // namespace

void FixedPositionProblem::install()
{
    ui::ScrollView::setContentOffsetFilter([](ui::ScrollView& view, ui::Point proposed) {
        // A refused change leaves the offset where it is.
        return allowsOffset(proposed.y) ? proposed : view.contentOffset();
    });
}

void FixedPositionProblem::uninstall()
{
    ui::ScrollView::setContentOffsetFilter({});
}

void FixedPositionProblem::setLockScrolling(bool lock)
{
    setLockScrolling(lock, true);
}

void FixedPositionProblem::setLockScrolling(bool lock, bool unlockAfterDelay)
{
    if (lock) {
        ++g_lockCount;
        // Each timed lock queues its own release: two taken 0.1 seconds apart hold for about 0.4
        // seconds unless unlocked sooner.
        if (unlockAfterDelay)
            performAfter(0.3, [] { setLockScrolling(false); });
        return;
    }
    // The count never drops below zero; an unlock with no lock held clears the refused offset
    // instead.
    if (g_lockCount > 0)
        --g_lockCount;
    else
        resetBlockValue();
}

void FixedPositionProblem::setBlockValue(double value)
{
    g_blockValue = value;
}

void FixedPositionProblem::resetBlockValue()
{
    g_blockValue = -1;
}

bool FixedPositionProblem::allowsOffset(double y)
{
    if (g_lockCount != 0)
        return false;
    // The match is exact: with 100 refused, 100.5 passes.
    return !(g_blockValue >= 0 && y == g_blockValue);
}

int FixedPositionProblem::lockCount()
{
    return g_lockCount;
}

double FixedPositionProblem::blockValue()
{
    return g_blockValue;
}
