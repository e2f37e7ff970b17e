#include "platform/ui/UiDispatch.h"

#include "platform/foundation/MainQueue.h"

namespace ui {

namespace {
int g_nextId = 1;
QString keyFor(int id)
{
    return QStringLiteral("stw.ui.delayed.%1").arg(id);
}
} // namespace

void postToMainLoop(std::function<void()> fn)
{
    dispatchMain(std::move(fn));
}

void postNextTurn(std::function<void()> fn)
{
    nextTurn(std::move(fn));
}

int performDelayed(double seconds, std::function<void()> fn)
{
    int id = g_nextId++;
    performAfter(keyFor(id), seconds, std::move(fn));
    return id;
}

void cancelDelayed(int id)
{
    cancelPerform(keyFor(id));
}

} // namespace ui
