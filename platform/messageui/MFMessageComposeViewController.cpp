#include "platform/messageui/MFMessageComposeViewController.h"

#include "platform/sim/Device.h"

bool MFMessageComposeViewController::canSendText() {
    return Device::require("MFMessageComposeViewController").facts().canSendText;
}
