/*
 * Fills numbered placeholders in a script, runs it in a web view and returns the result as text,
 * which windowSize turns into numbers.
 */
#include "screens/WebViewAdditions.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Values.h"
#include "platform/web/WebView.h"

namespace mgn {

QString js(ui::WebView& webView, const QString& format, const QVariantList& arguments)
{
    // One pass over the format, so that an argument's own text is never read as a placeholder.
    QString script;
    for (qsizetype i = 0; i < format.size(); ++i) {
        qsizetype end = i + 1;
        // Takes all following digits, so %12 means argument 12, not argument 1 followed by a 2.
        while (format[i] == '%' && end < format.size() && format[end].isDigit())
            ++end;
        const qsizetype number = end > i + 1 ? format.mid(i + 1, end - i - 1).toLongLong() : 0;
        if (number >= 1 && number <= arguments.size()) {
            // %1 is arguments[0]. Writing it as JSON makes it a literal in the script, with quotes
            // and escapes added.
            script += jsonString(arguments[number - 1]);
            // Stops on the last digit because the loop's own increment steps past it.
            i = end - 1;
        } else {
            // A % without a matching argument is copied unchanged, and its digits follow in the
            // next rounds.
            script += format[i];
        }
    }
    return webView.stringByEvaluatingJavaScriptFromString(script);
}

ui::Size windowSize(ui::WebView& webView)
{
    return ui::Size(intValue(QVariant(js(webView, QStringLiteral("window.innerWidth")))),
                    intValue(QVariant(js(webView, QStringLiteral("window.innerHeight")))));
}

} // namespace mgn
