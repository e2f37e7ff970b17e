#pragma once
// Told by the send-to-friend composer how it ended: `sent` when the share was committed, false when the screen
// was cancelled.

class STWMailComposeDelegate {
public:
    virtual ~STWMailComposeDelegate() = default;
    virtual void mailComposeControllerDidSend(bool sent) = 0;
};
