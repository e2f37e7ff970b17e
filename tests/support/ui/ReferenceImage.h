#pragma once
// Comparing a rendered screen of the UI kit's tests with its stored reference image (see support/ReferenceImage.h
// for the rule and for STW_UPDATE_UI_REFERENCES).
#include "support/ReferenceImage.h"
#include "support/Wait.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include <QDir>
#include <QImage>
#include <QString>

namespace uitest {

// `relativeFolder` is relative to the tests' source folder ("support/ui/reference").
inline void expectMatchesReference(const QImage& rendered, const QString& relativeFolder, const QString& name)
{
#ifdef STW_TEST_SOURCE_DIR
    const QString folder = QDir(QStringLiteral(STW_TEST_SOURCE_DIR)).filePath(relativeFolder);
#else
    const QString folder = relativeFolder;
#endif
    reference::compareWithReference(folder, name, rendered, QStringLiteral("stw-ui-"));
}

// Whether a scroll view under `view` still shows its indicators (a web view draws its own). They stay unchanged
// for most of a second after a flash, long enough to look settled, and then go.
inline bool showsScrollIndicators(const ui::View& view)
{
    if (const auto* scroll = dynamic_cast<const ui::ScrollView*>(&view); scroll && scroll->scrollIndicatorAlpha() > 0)
        return true;
    if (view.className() == QLatin1String("WebScrollIndicator") && view.alpha() > 0)
        return true;
    for (const ui::ViewPtr& sub : view.subviews())
        if (!sub->isHidden() && showsScrollIndicators(*sub))
            return true;
    return false;
}

// How a settled picture treats spinners. Turning: a spinner keeps the screen changing, so the picture waits
// for the spinners to stop (what they stand for to finish) or for the time to run out. AtRest: for a screen
// whose spinners stay on (a state that loads for good), they are pictured at their starting angle, so they still
// show and the screen settles around them.
enum class Spinners { Turning, AtRest };

// The screen once it has stopped changing (three pictures in a row agree and no scroll indicator is about to
// fade), taken at most every 200 ms until `timeoutMs` passed; the last picture then. `settled`, when given,
// says whether the screen settled before the time was up.
inline QImage settledScreenshot(int timeoutMs = 15000, bool* settled = nullptr, Spinners spinners = Spinners::Turning)
{
    struct SpinnerPose {
        bool before = ui::Animations::spinnersAtRest();
        explicit SpinnerPose(bool atRest) { ui::Animations::setSpinnersAtRest(atRest); }
        ~SpinnerPose() { ui::Animations::setSpinnersAtRest(before); }
    } pose(spinners == Spinners::AtRest);
    QImage last, now;
    int same = 0;
    const bool calm = test::waitUntil([&] {
        test::runEventsFor(200);
        now = ui::Screen::main().snapshot().convertToFormat(QImage::Format_ARGB32);
        same = (!last.isNull() && now == last) ? same + 1 : 0;
        last = now;
        if (same < 2)
            return false;
        for (const auto& window : ui::Screen::main().windows())
            if (!window->isHidden() && showsScrollIndicators(*window))
                return false;
        return true;
    }, timeoutMs);
    if (settled)
        *settled = calm;
    return now;
}

} // namespace uitest
