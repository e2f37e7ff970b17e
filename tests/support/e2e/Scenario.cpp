/*
 * Turns a line-based script into a list of steps and plays them in order against a driver. Parsing
 * checks the form of each line up to the first bad one, whose number and text go into the
 * scenario's error; runScenario() refuses such a scenario before it touches the program. While
 * running, each step maps to one driver call, and the first failure ends the run. The driver must
 * already be started, since nothing here launches the program.
 */
#include "Scenario.h"

#include "E2EDriver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace e2e {

namespace {

// A scenario step waits this long for its condition: generous, as a loaded machine makes the first sync slow.
constexpr int kScenarioWaitMs = 60000;

// Reads the double-quoted strings of `rest` (JSON escapes); false when something else is there.
bool quotedStrings(QString rest, QStringList* out)
{
    // An empty text succeeds with no strings, so callers must check the count as well as the
    // result.
    rest = rest.trimmed();
    while (!rest.isEmpty()) {
        if (!rest.startsWith(u'"'))
            return false;
        // Starts behind the opening quote and steps over a backslash together with the character
        // after it. In "a\"b" the index goes 1, 2, 4, 5 and stops at the real closing quote, not
        // at the escaped one at 3.
        qsizetype end = 1;
        while (end < rest.size() && rest[end] != u'"')
            end += rest[end] == u'\\' ? 2 : 1;
        // Reached when the closing quote is missing, also when a final backslash made the index
        // jump past the end.
        if (end >= rest.size())
            return false;
        // The brackets are needed because a JSON document has an array or object at its top, not a
        // bare string. The JSON parser then resolves the escapes.
        const QJsonDocument doc = QJsonDocument::fromJson((u'[' + rest.left(end + 1) + u']').toUtf8());
        if (!doc.isArray() || !doc.array().at(0).isString())
            return false;
        out->append(doc.array().at(0).toString());
        rest = rest.mid(end + 1).trimmed();
    }
    return true;
}

// Reads exactly one JSON value by wrapping it in an array. An empty text gives an array of size 0
// and "1, 2" one of size 2; both set ok to false.
QJsonValue jsonValue(const QString& text, bool* ok)
{
    const QJsonDocument doc = QJsonDocument::fromJson((u'[' + text.trimmed() + u']').toUtf8());
    *ok = doc.isArray() && doc.array().size() == 1;
    return *ok ? doc.array().at(0) : QJsonValue();
}

// Writes the value inside a one-element array and cuts off the brackets: the text hi becomes
// ["hi"] and then "hi", with its quotes, so a string 3 and a number 3 look different in messages.
QString show(const QJsonValue& value)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

} // namespace

// Stops at the first line it cannot read and returns with error set; the steps read before it stay
// in the list, so a caller has to look at error first.
Scenario Scenario::parse(const QString& text)
{
    Scenario scenario;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        // Skipped lines still count, because the line number comes from the index and not from the
        // number of steps.
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Only a space ends the command word, a tab does not. The line wait "Inbox" "3" splits
        // into wait and "Inbox" "3".
        const qsizetype space = line.indexOf(u' ');
        const QString command = space < 0 ? line : line.left(space);
        const QString rest = space < 0 ? QString() : line.mid(space + 1).trimmed();
        ScenarioStep step;
        step.line = int(i + 1);
        step.source = line;
        QStringList strings;
        bool ok = true;
        if (command == QLatin1String("tap")) {
            // Two numbers mean a point, anything else must be one quoted label. The label "New
            // mail" also splits into two parts, but neither converts to a number, so it falls
            // through to the quoted form.
            const QStringList parts = rest.split(u' ', Qt::SkipEmptyParts);
            bool okX = false, okY = false;
            if (parts.size() == 2) {
                step.x = parts[0].toDouble(&okX);
                step.y = parts[1].toDouble(&okY);
            }
            if (okX && okY) {
                step.kind = ScenarioStep::Kind::TapPoint;
            } else {
                ok = quotedStrings(rest, &strings) && strings.size() == 1;
                step.kind = ScenarioStep::Kind::TapLabel;
                // value(0) gives an empty string when the list is empty, so this is valid even
                // after a failed read; ok then rejects the step further down.
                step.text = strings.value(0);
            }
        } else if (command == QLatin1String("tap-page")) {
            ok = quotedStrings(rest, &strings) && strings.size() == 1;
            step.kind = ScenarioStep::Kind::TapPage;
            step.text = strings.value(0);
        } else if (command == QLatin1String("wait-gone") || command == QLatin1String("wait-shown")) {
            ok = quotedStrings(rest, &strings) && strings.size() == 1;
            step.kind = command == QLatin1String("wait-gone") ? ScenarioStep::Kind::WaitGone : ScenarioStep::Kind::WaitShown;
            step.text = strings.value(0);
        } else if (command == QLatin1String("pick")) {
            ok = quotedStrings(rest, &strings) && strings.size() == 1;
            step.kind = ScenarioStep::Kind::Pick;
            step.text = strings.value(0);
        } else if (command == QLatin1String("menu")) {
            ok = quotedStrings(rest, &strings) && strings.size() == 1;
            step.kind = ScenarioStep::Kind::Menu;
            step.text = strings.value(0);
        } else if (command == QLatin1String("type")) {
            ok = quotedStrings(rest, &strings) && strings.size() == 1;
            step.kind = ScenarioStep::Kind::Type;
            step.text = strings.value(0);
        } else if (command == QLatin1String("swipe")) {
            const QStringList parts = rest.split(u' ', Qt::SkipEmptyParts);
            step.kind = ScenarioStep::Kind::Swipe;
            // The order of the targets is the order of the numbers in the line: swipe 200 600 200
            // 100 goes from (200, 600) to (200, 100).
            double* targets[] = {&step.x, &step.y, &step.toX, &step.toY};
            ok = parts.size() == 4;
            for (qsizetype k = 0; ok && k < 4; ++k)
                *targets[k] = parts[k].toDouble(&ok);
        } else if (command == QLatin1String("paste") || command == QLatin1String("expect-pasteboard")) {
            ok = quotedStrings(rest, &strings) && strings.size() == 1;
            step.kind = command == QLatin1String("paste") ? ScenarioStep::Kind::Paste : ScenarioStep::Kind::ExpectPasteboard;
            step.text = strings.value(0);
        } else if (command == QLatin1String("network")) {
            static const QStringList statuses{"none", "wifi", "wwan", "system"};
            // An unknown status is refused here, before any step runs; the driver passes on
            // whatever it gets.
            ok = quotedStrings(rest, &strings) && strings.size() == 1 && statuses.contains(strings.value(0));
            step.kind = ScenarioStep::Kind::Network;
            step.text = strings.value(0);
        } else if (command == QLatin1String("minimise") || command == QLatin1String("restore")) {
            ok = rest.isEmpty();
            step.kind = command == QLatin1String("minimise") ? ScenarioStep::Kind::Minimise : ScenarioStep::Kind::Restore;
        } else if (command == QLatin1String("eval") || command == QLatin1String("wait-script")) {
            // The script is the rest of the line as it stands, without outer quotes or escapes, so
            // it has to fit on one line.
            ok = !rest.isEmpty();
            step.kind = command == QLatin1String("eval") ? ScenarioStep::Kind::Eval : ScenarioStep::Kind::WaitScript;
            step.text = rest;
        } else if (command == QLatin1String("expect")) {
            // Splits at the last " == ", so the script may contain comparisons: a == b == true
            // evaluates a == b and expects true. The expected value itself cannot contain " == ",
            // since the split would fall inside it.
            const qsizetype at = rest.lastIndexOf(QLatin1String(" == "));
            step.kind = ScenarioStep::Kind::Expect;
            if (at > 0) {
                step.text = rest.left(at).trimmed();
                // Skips the four characters of the separator; what follows must be a single JSON
                // value, so an expected string needs its quotes.
                step.expected = jsonValue(rest.mid(at + 4), &ok);
            } else {
                ok = false;
            }
        } else if (command == QLatin1String("wait")) {
            ok = quotedStrings(rest, &strings) && (strings.size() == 1 || strings.size() == 2);
            step.kind = ScenarioStep::Kind::WaitLabel;
            step.text = strings.value(0);
            // Records that a second string was given, even an empty one: wait "Title" "" asks for
            // an empty text, while wait "Title" asks for no particular text.
            step.hasSecondText = strings.size() == 2;
            step.secondText = strings.value(1);
        } else if (command == QLatin1String("screenshot")) {
            // A plain file name: the scenario never writes outside its screenshot folder.
            ok = !rest.isEmpty() && !rest.contains(u'/') && !rest.contains(u'\\') && !rest.startsWith(u'.');
            step.kind = ScenarioStep::Kind::Screenshot;
            step.text = rest;
        } else {
            scenario.error = QStringLiteral("line %1: unknown command \"%2\"").arg(i + 1).arg(command.left(40));
            return scenario;
        }
        // Shared by the branches above, which only set ok. A step that failed its check is never
        // added to the list.
        if (!ok) {
            scenario.error = QStringLiteral("line %1: cannot read \"%2\"").arg(i + 1).arg(line.left(200));
            return scenario;
        }
        scenario.steps.append(step);
    }
    return scenario;
}

Scenario Scenario::load(const QString& path)
{
    QFile file(path);
    // Reports an unreadable file through error, like a bad line. An empty file is no error: it
    // gives a scenario without steps, which passes.
    if (!file.open(QIODevice::ReadOnly)) {
        Scenario scenario;
        scenario.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return scenario;
    }
    return parse(QString::fromUtf8(file.readAll()));
}

bool runScenario(Driver& driver, const Scenario& scenario, const QString& screenshotFolder, QString* failure,
                 const std::function<void(const QString&)>& log)
{
    // The log callback may be empty, and failure may be null; both are tested before use.
    auto say = [&](const QString& text) {
        if (log)
            log(text);
    };
    if (!scenario.error.isEmpty()) {
        if (failure)
            *failure = scenario.error;
        return false;
    }
    for (const ScenarioStep& step : scenario.steps) {
        bool ok = false;
        QString detail;
        switch (step.kind) {
        case ScenarioStep::Kind::TapPoint:
            ok = driver.tap(step.x, step.y);
            break;
        case ScenarioStep::Kind::TapLabel:
            ok = driver.tapLabel(step.text);
            break;
        case ScenarioStep::Kind::TapPage:
            ok = driver.tapPageElement(step.text);
            break;
        case ScenarioStep::Kind::Type:
            ok = driver.type(step.text);
            break;
        case ScenarioStep::Kind::WaitGone:
            // The waiting steps pass the scenario's limit instead of the driver's default of 20000
            // ms. With the driver's margin the socket wait ends after 60000 + 30000 = 90000 ms.
            ok = driver.waitForLabelGone(step.text, kScenarioWaitMs);
            break;
        case ScenarioStep::Kind::WaitShown:
            ok = driver.waitForShown(step.text, kScenarioWaitMs);
            break;
        case ScenarioStep::Kind::Pick:
            ok = driver.pick(step.text);
            break;
        case ScenarioStep::Kind::Menu:
            ok = driver.chooseInSelectionMenu(step.text);
            break;
        case ScenarioStep::Kind::Eval:
        case ScenarioStep::Kind::Expect: {
            // Both kinds evaluate the script and log its value. Eval passes with whatever value
            // came back; Expect also compares it.
            const auto value = driver.eval(step.text);
            ok = value.has_value();
            if (ok)
                detail = show(*value);
            // The comparison covers the type too, so the string "3" does not match the number 3.
            // The driver call succeeded and left its error empty, so the reason has to be put in
            // detail.
            if (ok && step.kind == ScenarioStep::Kind::Expect && *value != step.expected) {
                ok = false;
                detail = QStringLiteral("got %1, expected %2").arg(show(*value), show(step.expected));
            }
            break;
        }
        case ScenarioStep::Kind::WaitLabel:
            // Only hasSecondText decides whether a text is sent; testing secondText for emptiness
            // would lose the case of an expected empty text.
            ok = driver.waitForLabel(step.text, step.hasSecondText ? std::optional<QString>(step.secondText) : std::nullopt,
                                     kScenarioWaitMs);
            break;
        case ScenarioStep::Kind::WaitScript:
            ok = driver.waitForScript(step.text, kScenarioWaitMs);
            break;
        case ScenarioStep::Kind::Swipe:
            ok = driver.swipe(step.x, step.y, step.toX, step.toY);
            break;
        case ScenarioStep::Kind::Paste:
            ok = driver.paste(step.text);
            break;
        case ScenarioStep::Kind::Minimise:
            ok = driver.minimise();
            break;
        case ScenarioStep::Kind::Network:
            ok = driver.setNetwork(step.text);
            break;
        case ScenarioStep::Kind::ExpectPasteboard: {
            const std::optional<QString> held = driver.pasteboard();
            // Two ways to fail: without an answer detail stays empty and the driver's error is
            // reported, with another text detail shows what was held.
            ok = held.has_value() && *held == step.text;
            if (held && !ok)
                detail = QStringLiteral("the pasteboard holds %1").arg(show(QJsonValue(*held)));
            break;
        }
        case ScenarioStep::Kind::Restore:
            ok = driver.restore();
            break;
        case ScenarioStep::Kind::Screenshot:
            // Creates missing parent folders too and does no harm when the folder exists. Its
            // result is not needed, as a missing folder makes the write below fail.
            QDir().mkpath(screenshotFolder);
            ok = driver.screenshot(QDir(screenshotFolder).filePath(step.text));
            if (ok)
                detail = QDir(screenshotFolder).filePath(step.text);
            break;
        }
        if (!ok) {
            // detail goes before the driver's error, because it is set when the call worked but
            // the value was wrong. Source and reason are filled in by one arg() call, so a %3
            // inside the step's own text is not replaced.
            if (failure)
                *failure = QStringLiteral("line %1 (%2) failed: %3").arg(step.line).arg(step.source,
                                                                                    detail.isEmpty() ? driver.error() : detail);
            say(QStringLiteral("FAIL %1").arg(step.source));
            return false;
        }
        say(detail.isEmpty() ? QStringLiteral("ok   %1").arg(step.source)
                             : QStringLiteral("ok   %1 -> %2").arg(step.source, detail));
    }
    return true;
}

} // namespace e2e
