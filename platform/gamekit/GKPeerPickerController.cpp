/*
 * Runs the picker sheet as a small state machine over one session. show() leads to the type
 * choice, to the peer list or straight to the delegate, and hide() drops the session, the pick and
 * the requests. While the list is up, a watcher registered on the session feeds its events back
 * in, and a connection is matched against the pick and the accepted requests before the picker's
 * delegate hears of it. The screen may own the last reference to the picker, so the methods that
 * hide the sheet first take a strong one.
 */
#include "platform/gamekit/GKPeerPickerController.h"

#include <algorithm>

#include "platform/gamekit/NearbyMedium.h"
#include "platform/sim/Device.h"
#include "platform/sim/Simulator.h"

namespace {
// What a device's screen shows; it keeps presented sheets alive.
struct PickerScreen {
    std::vector<std::shared_ptr<GKPeerPickerController>> shown;
};
}  // namespace

// Sits beside the session's delegate and passes what the session hears to the picker.
class GKPeerPickerController::Watcher : public GKSession::Observer {
public:
    explicit Watcher(std::weak_ptr<GKPeerPickerController> picker) : picker_(std::move(picker)) {}
    void sessionHeardPeerState(GKSession&, const std::string& peerID, GKPeerConnectionState state) override {
        if (auto p = picker_.lock()) p->heardPeerState(peerID, state);
    }
    void sessionHeardConnectionRequest(GKSession&, const std::string& peerID) override {
        if (auto p = picker_.lock()) p->heardRequest(peerID);
    }
    void sessionHeardConnectionFailure(GKSession&, const std::string& peerID, const NSError& error) override {
        if (auto p = picker_.lock()) p->heardFailure(peerID, error);
    }

private:
    // Weak because the picker owns the watcher; a strong pointer would close a cycle and neither
    // would be freed.
    std::weak_ptr<GKPeerPickerController> picker_;
};

GKPeerPickerController::~GKPeerPickerController() {
    if (session_ && watcher_) session_->removeObserver(watcher_.get());
}

void GKPeerPickerController::show() {
    if (visible_) return;
    Device& device = Device::require("GKPeerPickerController::show");
    device_ = &device;
    visible_ = true;
    lastError_.reset();
    device.shared<PickerScreen>()->shown.push_back(self<GKPeerPickerController>());
    // An empty mask counts as nearby. Mask 3 offers both types, 2 or 0 opens the peer list, and 1
    // takes the online branch.
    bool nearby = (mask_ & GKPeerPickerConnectionTypeNearby) != 0 || mask_ == 0;
    bool online = (mask_ & GKPeerPickerConnectionTypeOnline) != 0;
    if (nearby && online) {
        stage_ = Stage::ChoosingType;
    } else if (nearby) {
        enterPeerList();
    } else {
        // hide() removes the screen's reference, so this one keeps the picker alive for the
        // delegate call that follows.
        auto me = self<GKPeerPickerController>();
        hide();
        if (auto d = delegate_.lock()) d->peerPickerControllerDidSelectConnectionType(me, GKPeerPickerConnectionTypeOnline);
    }
}

void GKPeerPickerController::enterPeerList() {
    auto me = self<GKPeerPickerController>();
    stage_ = Stage::Peers;
    std::shared_ptr<GKSession> session;
    if (auto d = delegate_.lock()) {
        if (auto given = d->peerPickerControllerSessionForConnectionType(me, GKPeerPickerConnectionTypeNearby)) {
            session = *given;
        }
    }
    // No delegate, no implementation and a null session all end here alike. The flag lets
    // simulateCancel() switch off just a session the picker made.
    ownSession_ = !session;
    if (!session) session = std::make_shared<GKSession>("", "", GKSessionModePeer);
    session_ = session;
    watcher_ = std::make_shared<Watcher>(weakSelf<GKPeerPickerController>());
    // The session keeps observers weakly, so watcher_ is what holds this one alive. It is
    // registered before the session becomes available.
    session_->addObserver(watcher_);
    session_->setAvailable(true);
}

void GKPeerPickerController::hide() {
    visible_ = false;
    stage_ = Stage::Hidden;
    pick_.reset();
    accepted_.clear();
    requests_.clear();
    if (session_ && watcher_) session_->removeObserver(watcher_.get());
    watcher_.reset();
    session_.reset();
    ownSession_ = false;
    if (device_) {
        auto& shown = device_->shared<PickerScreen>()->shown;
        // This can release the last reference to the picker, so it stays the final step and
        // callers hold their own reference.
        std::erase_if(shown, [this](const std::shared_ptr<GKPeerPickerController>& p) { return p.get() == this; });
    }
}

void GKPeerPickerController::dismiss() {
    if (!visible_) return;
    // The screen may hold the last reference.
    auto keep = self<GKPeerPickerController>();
    hide();
}

std::vector<GKPeerPickerController::Peer> GKPeerPickerController::availablePeers() const {
    std::vector<Peer> peers;
    if (!visible_ || stage_ != Stage::Peers || !session_) return peers;
    for (const auto& id : session_->peersWithConnectionState(GKPeerStateAvailable)) {
        peers.push_back({id, session_->displayNameForPeer(id).value_or("")});
    }
    return peers;
}

bool GKPeerPickerController::simulateSelectConnectionType(GKPeerPickerConnectionType type) {
    if (!visible_ || stage_ != Stage::ChoosingType || (mask_ & type) == 0) return false;
    auto me = self<GKPeerPickerController>();
    if (auto d = delegate_.lock()) d->peerPickerControllerDidSelectConnectionType(me, type);
    if (type == GKPeerPickerConnectionTypeNearby) {
        // The delegate may have dismissed the sheet during the callback; entering the list then
        // would start a session on a hidden picker.
        if (visible_) enterPeerList();
    } else {
        hide();
    }
    return true;
}

bool GKPeerPickerController::simulatePickPeer(const std::string& peerID, double timeout) {
    auto listed = availablePeers();
    if (std::none_of(listed.begin(), listed.end(), [&](const Peer& p) { return p.peerID == peerID; })) return false;
    // Just a different pick is withdrawn. Tapping the same peer again leaves its request running,
    // since the medium ignores a repeat while one is pending.
    if (pick_ && *pick_ != peerID) session_->cancelConnectToPeer(*pick_);
    pick_ = peerID;
    lastError_.reset();
    session_->connectToPeer(peerID, timeout);
    return true;
}

std::vector<std::string> GKPeerPickerController::connectionRequests() const {
    std::vector<std::string> waiting;
    if (!session_ || !device_) return waiting;
    auto medium = device_->simulator().shared<NearbyMedium>();
    // requests_ is not updated when the asker withdraws or times out, or when the session's
    // delegate answers, so each entry is checked against the medium.
    for (const auto& id : requests_) {
        if (medium->isRequestPending(id, session_->peerID())) waiting.push_back(id);
    }
    return waiting;
}

bool GKPeerPickerController::simulateAcceptConnectionRequest(const std::string& peerID) {
    auto waiting = connectionRequests();
    if (std::find(waiting.begin(), waiting.end(), peerID) == waiting.end()) return false;
    std::erase(requests_, peerID);
    // Noted before accepting so that heardPeerState() recognises the connection as one made
    // through this sheet.
    accepted_.insert(peerID);
    return session_->acceptConnectionFromPeer(peerID);
}

bool GKPeerPickerController::simulateDeclineConnectionRequest(const std::string& peerID) {
    auto waiting = connectionRequests();
    if (std::find(waiting.begin(), waiting.end(), peerID) == waiting.end()) return false;
    std::erase(requests_, peerID);
    session_->denyConnectionFromPeer(peerID);
    return true;
}

void GKPeerPickerController::simulateCancel() {
    if (!visible_) return;
    auto me = self<GKPeerPickerController>();
    if (session_) {
        if (pick_) session_->cancelConnectToPeer(*pick_);
        if (ownSession_) session_->setAvailable(false);
    }
    hide();
    if (auto d = delegate_.lock()) d->peerPickerControllerDidCancel(me);
}

void GKPeerPickerController::heardPeerState(const std::string& peerID, GKPeerConnectionState state) {
    if (!visible_ || state != GKPeerStateConnected) return;
    // The app can connect the same session by other means; those connections are not reported
    // here.
    bool ours = (pick_ && *pick_ == peerID) || accepted_.count(peerID);
    if (!ours) return;
    if (pick_ && *pick_ == peerID) pick_.reset();
    accepted_.erase(peerID);
    auto me = self<GKPeerPickerController>();
    // The delegate may dismiss the sheet inside the callback, which clears session_; the copy
    // keeps the argument valid.
    auto session = session_;
    if (auto d = delegate_.lock()) d->peerPickerControllerDidConnectPeerToSession(me, peerID, session);
}

void GKPeerPickerController::heardRequest(const std::string& peerID) {
    if (!visible_ || stage_ != Stage::Peers) return;
    if (std::find(requests_.begin(), requests_.end(), peerID) == requests_.end()) requests_.push_back(peerID);
}

void GKPeerPickerController::heardFailure(const std::string& peerID, const NSError& error) {
    // A late failure of a pick that has since been replaced must not clear the new one.
    if (!visible_ || !pick_ || *pick_ != peerID) return;
    pick_.reset();
    lastError_ = error;
}

std::vector<std::shared_ptr<GKPeerPickerController>> GKPeerPickerController::visiblePickers(Device& device) {
    // Returned by value, so a caller can dismiss pickers while walking the list.
    return device.shared<PickerScreen>()->shown;
}

std::shared_ptr<GKPeerPickerController> GKPeerPickerController::visiblePicker(Device& device) {
    auto& shown = device.shared<PickerScreen>()->shown;
    return shown.empty() ? nullptr : shown.back();
}
