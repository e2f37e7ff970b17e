#pragma once
// The upload overlay: darkens the screen it covers and shows the upload's progress bar in its middle. While
// the body is being sent the bar heads for 95 % of the fraction sent; once the request has finished (success
// or not) for 100 %, so the bar never shows the upload as done before the server answered. It becomes a child
// screen of the covered screen; `hide` fades it out and takes it off that screen.
#include "account/STWUploadProgressView.h"
#include "data/sync/APIRequest.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <mutex>

class STWUploadProgressViewController : public ui::ViewController {
public:
    STWUploadProgressViewController();

    // Makes an overlay, loads its view, attaches `request` (may be none) and shows it over `controller`.
    static std::shared_ptr<STWUploadProgressViewController> showInViewController(
        const std::shared_ptr<ui::ViewController>& controller, const APIRequestPtr& request);

    // Attaches the overlay to `request` (none detaches it): from now on only this request's progress moves
    // the bar. Callable from any thread before the request starts; the bar moves on the main thread.
    void setRequest(const APIRequestPtr& request);
    APIRequestPtr request() const;

    // Covers `controller`'s view and fades in over 0.2 s. Main thread.
    void showInViewController(const std::shared_ptr<ui::ViewController>& controller);
    // Fades out over 0.3 s; then the view leaves its superview and the overlay leaves the covered screen.
    void hide();

    std::shared_ptr<STWUploadProgressView> progressView() const { return m_progressView; }

    // The bar's target for a progress report: 95 % of the fraction while sending, the fraction when finished.
    static double barValueFor(double fraction, bool finished);

    // A progress report of `request` (on the main queue): moves the bar when it is the attached request.
    void progressReported(const APIRequestPtr& request, double fraction, bool finished);

    void loadView() override;

private:

    std::shared_ptr<STWUploadProgressView> m_progressView;
    mutable std::mutex m_requestMutex;
    APIRequestPtr m_request;
};
