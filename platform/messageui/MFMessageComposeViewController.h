#pragma once

// The text-message sheet: for now only whether the device can send texts
// (DeviceFacts::canSendText).
class MFMessageComposeViewController {
public:
    static bool canSendText();
};
