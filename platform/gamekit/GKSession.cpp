/*
 * Acts as a device's handle on the shared medium. Commands are forwarded with this session's peer
 * ID, and the medium reports back later through the hear methods, which pass events to the
 * delegate, peer and connection events also to the observers, and data to the receive handler. The
 * constructor attaches the session and the destructor detaches it, so the medium's raw pointer to
 * it lasts just that long. The medium is held weakly; once it is gone, commands do nothing and
 * sends fail.
 */
#include "platform/gamekit/GKSession.h"

#include <algorithm>

#include "platform/gamekit/NearbyMedium.h"
#include "platform/sim/Device.h"
#include "platform/sim/Simulator.h"

// A given description wins; otherwise the code picks a text, so GKSessionDeclinedError alone reads
// "The peer declined the connection." A code without a case keeps an empty description.
NSError makeGKSessionError(long code, const std::string& description) {
    std::string text = description;
    if (text.empty()) {
        switch (code) {
            case GKSessionInvalidParameterError: text = "Invalid parameter."; break;
            case GKSessionPeerNotFoundError: text = "Peer not found."; break;
            case GKSessionDeclinedError: text = "The peer declined the connection."; break;
            case GKSessionTimedOutError: text = "The connection timed out."; break;
            case GKSessionCancelledError: text = "The connection was cancelled."; break;
            case GKSessionConnectionFailedError: text = "The connection failed."; break;
            case GKSessionConnectionClosedError: text = "The connection was closed."; break;
            case GKSessionDataTooBigError: text = "The data is too big."; break;
            case GKSessionNotConnectedError: text = "Not connected to the peer."; break;
            case GKSessionCannotEnableError: text = "The session could not be enabled."; break;
            case GKSessionInProgressError: text = "A connection is already in progress."; break;
            default: break;
        }
    }
    return NSError::make(GKSessionErrorDomain, code, text);
}

GKSession::GKSession(const std::string& sessionID, const std::string& displayName, GKSessionMode mode)
    : mode_(mode) {
    Device& device = Device::require("GKSession");
    sessionID_ = sessionID.empty() ? device.facts().bundleIdentifier : sessionID;
    displayName_ = displayName.empty() ? device.facts().name : displayName;
    auto medium = device.simulator().shared<NearbyMedium>();
    medium_ = medium;
    // Passes a raw pointer because no shared_ptr to the object can be taken yet during
    // construction; the medium asks weakThis() for a reference when it needs one. If a preset peer
    // ID is taken, attach() throws and no session is made.
    peerID_ = medium->attach(this, device, sessionID_, displayName_, mode_);
}

GKSession::~GKSession() {
    // By now no strong reference can be taken, so events that detaching posts to this session
    // itself are dropped; its peers still hear theirs.
    if (auto medium = medium_.lock()) medium->detach(peerID_);
}

std::weak_ptr<GKSession> GKSession::weakThis() {
    // Empty when no shared_ptr owns the session, which is also the case during its destructor.
    return std::static_pointer_cast<GKSession>(weak_from_this().lock());
}

bool GKSession::isAvailable() const {
    auto medium = medium_.lock();
    return medium && medium->isAvailable(peerID_);
}

void GKSession::setAvailable(bool available) {
    if (auto medium = medium_.lock()) medium->setAvailable(peerID_, available);
}

void GKSession::setDataReceiveHandler(std::weak_ptr<GKSessionDataReceiveHandler> handler, void* context) {
    handler_ = std::move(handler);
    context_ = context;
}

void GKSession::connectToPeer(const std::string& peerID, double timeout) {
    if (auto medium = medium_.lock()) medium->connect(peerID_, peerID, timeout);
}

void GKSession::cancelConnectToPeer(const std::string& peerID) {
    if (auto medium = medium_.lock()) medium->cancelConnect(peerID_, peerID);
}

bool GKSession::acceptConnectionFromPeer(const std::string& peerID, NSError* error) {
    auto medium = medium_.lock();
    if (!medium) {
        setError(error, makeGKSessionError(GKSessionPeerNotFoundError));
        return false;
    }
    return medium->accept(peerID_, peerID, error);
}

void GKSession::denyConnectionFromPeer(const std::string& peerID) {
    if (auto medium = medium_.lock()) medium->deny(peerID_, peerID);
}

void GKSession::disconnectFromAllPeers() {
    if (auto medium = medium_.lock()) medium->disconnectAll(peerID_);
}

void GKSession::disconnectPeerFromAllPeers(const std::string& peerID) {
    if (auto medium = medium_.lock()) medium->disconnectPair(peerID_, peerID);
}

bool GKSession::sendDataToAllPeers(const Data& data, GKSendDataMode mode, NSError* error) {
    auto medium = medium_.lock();
    if (!medium) {
        setError(error, makeGKSessionError(GKSessionNotConnectedError));
        return false;
    }
    // A null list stands for every linked peer, whereas an empty list from sendDataToPeers() is an
    // error.
    return medium->send(peerID_, data, nullptr, mode, error);
}

bool GKSession::sendDataToPeers(const Data& data, const std::vector<std::string>& peers, GKSendDataMode mode,
                                NSError* error) {
    auto medium = medium_.lock();
    if (!medium) {
        setError(error, makeGKSessionError(GKSessionNotConnectedError));
        return false;
    }
    return medium->send(peerID_, data, &peers, mode, error);
}

std::vector<std::string> GKSession::peersWithConnectionState(GKPeerConnectionState state) const {
    auto medium = medium_.lock();
    if (!medium) return {};
    return medium->peersWithState(peerID_, state);
}

std::optional<std::string> GKSession::displayNameForPeer(const std::string& peerID) const {
    if (peerID == peerID_) return displayName_;
    auto medium = medium_.lock();
    if (!medium) return std::nullopt;
    return medium->displayName(peerID);
}

void GKSession::addObserver(std::weak_ptr<Observer> observer) {
    // Expired entries are cleared on each add, so dead observers do not pile up.
    std::erase_if(observers_, [](const std::weak_ptr<Observer>& w) { return w.expired(); });
    observers_.push_back(std::move(observer));
}

void GKSession::removeObserver(const Observer* observer) {
    std::erase_if(observers_, [observer](const std::weak_ptr<Observer>& w) {
        auto o = w.lock();
        return !o || o.get() == observer;
    });
}

// Takes a snapshot of strong references, as a callback may add or remove observers, which would
// upset a loop over observers_ itself. An observer removed while the snapshot is being walked
// still hears that event.
std::vector<std::shared_ptr<GKSession::Observer>> GKSession::liveObservers() {
    std::vector<std::shared_ptr<Observer>> live;
    for (const auto& w : observers_) {
        if (auto o = w.lock()) live.push_back(std::move(o));
    }
    return live;
}

void GKSession::hearPeerState(const std::string& peerID, GKPeerConnectionState state) {
    auto me = self<GKSession>();
    if (auto d = delegate_.lock()) d->sessionPeerDidChangeState(me, peerID, state);
    // The snapshot is made after the delegate has run, so a picker that the delegate dismissed in
    // its callback no longer hears this event.
    for (const auto& o : liveObservers()) o->sessionHeardPeerState(*this, peerID, state);
}

void GKSession::hearConnectionRequest(const std::string& peerID) {
    auto me = self<GKSession>();
    // The delegate may answer the request right here; a visible picker still notes it but then
    // finds it no longer pending.
    if (auto d = delegate_.lock()) d->sessionDidReceiveConnectionRequestFromPeer(me, peerID);
    for (const auto& o : liveObservers()) o->sessionHeardConnectionRequest(*this, peerID);
}

void GKSession::hearConnectionFailure(const std::string& peerID, const NSError& error) {
    auto me = self<GKSession>();
    if (auto d = delegate_.lock()) d->sessionConnectionWithPeerFailedWithError(me, peerID, error);
    for (const auto& o : liveObservers()) o->sessionHeardConnectionFailure(*this, peerID, error);
}

void GKSession::hearSessionFailure(const NSError& error) {
    auto me = self<GKSession>();
    // Observers have no call for session failures; just the delegate hears them.
    if (auto d = delegate_.lock()) d->sessionDidFailWithError(me, error);
}

void GKSession::hearData(const Data& data, const std::string& peerID) {
    auto me = self<GKSession>();
    // The handler and context are read on arrival, so a packet in transit goes to whichever
    // handler is set by then.
    if (auto h = handler_.lock()) h->receiveDataFromPeerInSessionContext(data, peerID, me, context_);
}
