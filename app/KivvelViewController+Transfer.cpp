// The transfer half of the main screen: the packet protocol that carries
// photos, contacts and videos between the paired devices.
//
// Only the version check is in place so far; the protocol's other operations
// are the entry points the screen already calls and take nothing yet.
#include "app/KivvelViewController.h"
#include "app/TransferPacket.h"

void KivvelViewController::sendVersionCheck() {
    if (!gkSession_) return;
    if (auto packet = TransferPacket::encode(Value(std::string(kVersionCheckText)), PacketVersionCheck,
                                             kVersionSubtype)) {
        gkSession_->sendDataToAllPeers(*packet, GKSendDataReliable);
    }
}

void KivvelViewController::sendNextImage() {}

void KivvelViewController::sendContact(const ABRecordRef&) {}

void KivvelViewController::sendVideoWithImage(const std::shared_ptr<NSURL>&, const std::shared_ptr<UIImage>&) {}

void KivvelViewController::receiveDataFromPeerInSessionContext(const Data&, const std::string&,
                                                               const std::shared_ptr<GKSession>&, void*) {}
