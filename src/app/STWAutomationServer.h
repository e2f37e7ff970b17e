#pragma once
// The automation control socket for end-to-end tests and scripted runs. It exists only when the program is
// started with the automation option (`--automation-socket <path>`); without it nothing listens. The socket
// has mode 0600 and only peers of the same user are served. Its folder is made private (0700) when it does not
// exist; an existing folder is taken as it is when it is this user's and nobody else can write to it, and
// refused otherwise (it is never changed).
//
// Protocol: one JSON object per line each way; requests on a connection are answered in order.
//   {"command":"tap","x":160,"y":240}               a touch down and up at a screen point (on a page: the page
//                                                    also gets the keyboard focus, as a click gives it)
//   {"command":"tap","label":"Save"}                 ... at the centre of the front-most visible view so labelled
//   {"command":"type","text":"Ada\n"}               text into the focused control ("\n" presses Return)
//   {"command":"eval","script":"document.title"}    runs in the front web page; {"result": <JSON value>}
//   {"command":"wait","label":"Greeting","text":"Hello","timeout":10000}
//   {"command":"wait","script":"document.readyState == 'complete'","timeout":10000}
//   {"command":"wait","shown":"Welcome","timeout":10000}   ... a view showing that text (a label's, a field's, a
//                                                    button's title) has its centre in sight: on the screen and not
//                                                    scrolled out of an enclosing view
//                                                    answers once the condition holds, or fails at the deadline
//   {"command":"screenshot"}                        {"result": "<Base64 PNG of the screen>"}
//   {"command":"swipe","from":[160,400],"to":[160,100]}   a slow drag between screen points, then lifted
//   {"command":"paste","text":"https://..."}        the text onto the general pasteboard
//   {"command":"pasteboard"}                        {"result": "<the general pasteboard's text>"}
//   {"command":"network","status":"none"}           the network as the device reports it: "none", "wifi", "wwan",
//                                                    or "system" (the desktop's own again); {"result": the status}
//   {"command":"minimise"} / {"command":"restore"}  the window minimised / restored: the application goes to the
//                                                    background / comes back; {"result": "background" / "active"}
//   {"command":"state"}                             {"result": "active", "inactive" or "background"}
//   {"command":"pick","title":"Reading"}            a touch on that row of the front-most picker
//   {"command":"menu","title":"Share"}              the front page's menu for its selected text (a secondary click
//                                                    inside the selection), and a touch on its item so titled
// Answers: {"ok": true, "result": ...} or {"ok": false, "error": "<what went wrong>"}. Scripts are run on a
// later turn of the main loop, never inside a web-engine callback. Main thread.
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class STWAutomationServer : public QObject {
public:
    static constexpr char kOption[] = "--automation-socket";

    STWAutomationServer();
    ~STWAutomationServer() override;

    // Starts listening at `socketPath`; false, with `error`, when its folder cannot be used (see above) or the
    // socket cannot be made (another program listens there).
    bool listen(const QString& socketPath, QString* error = nullptr);
    void close();
    bool isListening() const;

    // The path given with the automation option among `arguments`; empty when the option is absent.
    static QString socketPathFromArguments(const QStringList& arguments);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The program's one call: starts the automation server for `socketPath` and keeps it for the program's life.
// An empty path does nothing and answers true. False (with a message on stderr) when it could not listen.
bool installAutomationServer(const QString& socketPath);
