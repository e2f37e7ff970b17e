#pragma once
// Scenario files: plain commands, one a line, that a test or a person replays against a program through the
// driver. Blank lines and lines starting with "#" are skipped. Texts in double quotes use JSON string escapes.
//
//   tap 160 240                      a touch at a screen point
//   tap "Greet"                      a touch on the front-most visible view with that accessibility label
//   tap-page "#name"                 a touch where the front page's first element matching the selector shows
//   type "Ada\n"                     text into the focused control ("\n" presses Return); a page's field once touched
//   eval document.title              runs the rest of the line in the front web page and prints the result
//   expect document.title == "Demo"  the script's result equals the JSON value after the last " == "
//   wait "Greeting"                  a view so labelled shows (60 s at most)
//   wait "Greeting" "Hello, Ada"     ... showing that text
//   wait-script document.readyState == "complete"   the rest of the line holds in the front page
//   wait-gone "Greeting"             no view so labelled shows any more (60 s at most)
//   wait-shown "Hello, Ada"          a view showing that text is in sight: on the screen, not scrolled away
//   screenshot greeting.png          the screen into that file (relative to the screenshot folder)
//   swipe 160 400 160 100            a slow drag from one screen point to another (scrolls the view under it)
//   paste "https://example.com/"     text onto the program's pasteboard (as if copied in another program)
//   minimise                         the program's window minimised: the program goes to the background
//   restore                          ... and restored: it comes back to the foreground
//   network "none"                   the network as the device reports it: "none", "wifi", "wwan" or "system"
//   expect-pasteboard "https://..."  the program's pasteboard holds that text
//   pick "Dark"                      a touch on the row so titled of the picker showing now
//   menu "Share"                     the front page's menu for its selected text, and a touch on its item so titled
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace e2e {

class Driver;

struct ScenarioStep {
    enum class Kind { TapPoint, TapLabel, TapPage, Type, Eval, Expect, WaitLabel, WaitScript, Screenshot, Paste, Minimise, Restore, Swipe, Pick, Menu, WaitGone, WaitShown, Network, ExpectPasteboard };
    Kind kind = Kind::TapPoint;
    int line = 0;          // in the file, from 1
    QString source;        // the line as written
    double x = 0, y = 0;   // TapPoint; Swipe: where it starts
    double toX = 0, toY = 0; // Swipe: where it ends
    QString text;          // label, typed, pasted, shown or expected text, script, file name, picker row, menu item or network
    QString secondText;    // WaitLabel: the text to show (when hasSecondText)
    bool hasSecondText = false;
    QJsonValue expected;   // Expect
};

struct Scenario {
    QList<ScenarioStep> steps;
    QString error; // the first line that could not be read, with its number; empty when all were read

    static Scenario parse(const QString& text);
    static Scenario load(const QString& path);
};

// Replays `scenario` through `driver`; screenshots go to `screenshotFolder`. `log` (optional) gets one line per
// step. False at the first step that fails, with `failure` naming the step and the program's answer.
bool runScenario(Driver& driver, const Scenario& scenario, const QString& screenshotFolder, QString* failure,
                 const std::function<void(const QString&)>& log = {});

} // namespace e2e
