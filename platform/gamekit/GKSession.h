#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class NearbyMedium;
class GKSession;

// The platform's own error domain of peer-to-peer sessions.
inline constexpr const char* GKSessionErrorDomain = "com.apple.gamekit.GKSessionErrorDomain";

enum : long {
    GKSessionInvalidParameterError = 30500,
    GKSessionPeerNotFoundError = 30501,
    GKSessionDeclinedError = 30502,
    GKSessionTimedOutError = 30503,
    GKSessionCancelledError = 30504,
    GKSessionConnectionFailedError = 30505,
    GKSessionConnectionClosedError = 30506,
    GKSessionDataTooBigError = 30507,
    GKSessionNotConnectedError = 30508,
    GKSessionCannotEnableError = 30509,
    GKSessionInProgressError = 30510,
};

// Who advertises and who looks: a server is found, a client finds, a peer
// does both.
enum GKSessionMode : int {
    GKSessionModeServer = 0,
    GKSessionModeClient = 1,
    GKSessionModePeer = 2,
};

enum GKPeerConnectionState : int {
    GKPeerStateAvailable = 0,
    GKPeerStateUnavailable = 1,
    GKPeerStateConnected = 2,
    GKPeerStateDisconnected = 3,
    GKPeerStateConnecting = 4,
};

enum GKSendDataMode : int {
    GKSendDataReliable = 0,
    GKSendDataUnreliable = 1,
};

// Every operation is optional; each returns true when implemented, so the
// session can tell an implemented operation from a missing one.
class GKSessionDelegate {
public:
    virtual ~GKSessionDelegate() = default;
    virtual bool sessionPeerDidChangeState(const std::shared_ptr<GKSession>&, const std::string& /*peerID*/,
                                           GKPeerConnectionState) {
        return false;
    }
    virtual bool sessionDidReceiveConnectionRequestFromPeer(const std::shared_ptr<GKSession>&,
                                                            const std::string& /*peerID*/) {
        return false;
    }
    virtual bool sessionConnectionWithPeerFailedWithError(const std::shared_ptr<GKSession>&,
                                                          const std::string& /*peerID*/, const NSError&) {
        return false;
    }
    virtual bool sessionDidFailWithError(const std::shared_ptr<GKSession>&, const NSError&) { return false; }
};

// The object that takes a session's incoming data.
class GKSessionDataReceiveHandler {
public:
    virtual ~GKSessionDataReceiveHandler() = default;
    virtual void receiveDataFromPeerInSessionContext(const Data& data, const std::string& peerID,
                                                     const std::shared_ptr<GKSession>& session, void* context) = 0;
};

// A peer-to-peer session of the current device over the nearby medium of its
// simulator. Sessions with the same session ID on other devices of the same
// simulator find each other while available. Everything the session hears
// (state changes, requests, failures, data) arrives on its device's main
// queue, never inside the call that caused it, in the order it happened.
//
// Make sessions with std::make_shared: events reach a session through a weak
// reference to it.
class GKSession : public NSObject {
public:
    // An empty session ID means the bundle identifier; an empty display name
    // means the device's name. Must run as a device (Device::run).
    GKSession(const std::string& sessionID, const std::string& displayName, GKSessionMode mode);
    ~GKSession() override;
    GKSession(const GKSession&) = delete;
    GKSession& operator=(const GKSession&) = delete;

    std::string className() const override { return "GKSession"; }

    // Decimal digits, unique within the simulator, fixed for the session's life.
    const std::string& peerID() const { return peerID_; }
    const std::string& sessionID() const { return sessionID_; }
    const std::string& displayName() const { return displayName_; }
    GKSessionMode sessionMode() const { return mode_; }

    // Starts as false. Enabling can fail (the delegate then hears
    // sessionDidFailWithError with GKSessionCannotEnableError and the session
    // stays unavailable). Connected peers stay connected when it is disabled.
    bool isAvailable() const;
    void setAvailable(bool available);

    std::weak_ptr<GKSessionDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<GKSessionDelegate> delegate) { delegate_ = std::move(delegate); }

    // Data that arrives with no live handler is dropped.
    void setDataReceiveHandler(std::weak_ptr<GKSessionDataReceiveHandler> handler, void* context);
    std::weak_ptr<GKSessionDataReceiveHandler> dataReceiveHandler() const { return handler_; }
    void* dataReceiveContext() const { return context_; }

    // Asks an available peer for a connection. It hears
    // sessionDidReceiveConnectionRequestFromPeer; when it accepts, both sides
    // hear GKPeerStateConnected; a denial, an unknown peer or no answer within
    // `timeout` seconds (0 or less: 30) reaches this delegate as
    // sessionConnectionWithPeerFailedWithError.
    void connectToPeer(const std::string& peerID, double timeout);
    // Withdraws a pending request silently.
    void cancelConnectToPeer(const std::string& peerID);
    // False (with GKSessionPeerNotFoundError) when no request of that peer is pending.
    bool acceptConnectionFromPeer(const std::string& peerID, NSError* error = nullptr);
    void denyConnectionFromPeer(const std::string& peerID);

    // Both ends of every link hear GKPeerStateDisconnected: this side on its
    // main queue at once, the other after the medium's latency. Pending
    // outgoing requests are withdrawn. Availability is left as it was.
    void disconnectFromAllPeers();
    // This session's own ID disconnects it from everybody; another peer's ID
    // ends this session's link with that peer.
    void disconnectPeerFromAllPeers(const std::string& peerID);

    // False (with GKSessionNotConnectedError) when no peer is connected;
    // otherwise one packet per connected peer.
    bool sendDataToAllPeers(const Data& data, GKSendDataMode mode, NSError* error = nullptr);
    // False, sending nothing, when the list is empty (GKSessionInvalidParameterError)
    // or names a peer that is not connected (GKSessionNotConnectedError).
    bool sendDataToPeers(const Data& data, const std::vector<std::string>& peers, GKSendDataMode mode,
                         NSError* error = nullptr);

    // Connected: the linked peers. Available: peers this session can see
    // right now and is not linked with. Connecting: peers this session asked.
    // Other states: none, in link order.
    std::vector<std::string> peersWithConnectionState(GKPeerConnectionState state) const;
    // Any peer this simulator ever had, including this session itself;
    // nothing for an unknown ID.
    std::optional<std::string> displayNameForPeer(const std::string& peerID) const;

    // Platform-internal: how the peer picker watches the session it shows.
    // Observers hear each event right after the delegate.
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void sessionHeardPeerState(GKSession&, const std::string& /*peerID*/, GKPeerConnectionState) {}
        virtual void sessionHeardConnectionRequest(GKSession&, const std::string& /*peerID*/) {}
        virtual void sessionHeardConnectionFailure(GKSession&, const std::string& /*peerID*/, const NSError&) {}
    };
    void addObserver(std::weak_ptr<Observer> observer);
    void removeObserver(const Observer* observer);

private:
    friend class NearbyMedium;
    std::weak_ptr<GKSession> weakThis();
    // Called by the medium on the device's main queue.
    void hearPeerState(const std::string& peerID, GKPeerConnectionState state);
    void hearConnectionRequest(const std::string& peerID);
    void hearConnectionFailure(const std::string& peerID, const NSError& error);
    void hearSessionFailure(const NSError& error);
    void hearData(const Data& data, const std::string& peerID);
    std::vector<std::shared_ptr<Observer>> liveObservers();

    std::weak_ptr<NearbyMedium> medium_;
    std::string peerID_;
    std::string sessionID_;
    std::string displayName_;
    GKSessionMode mode_;
    std::weak_ptr<GKSessionDelegate> delegate_;
    std::weak_ptr<GKSessionDataReceiveHandler> handler_;
    void* context_ = nullptr;
    std::vector<std::weak_ptr<Observer>> observers_;
};

// An error of the session domain with a readable description.
NSError makeGKSessionError(long code, const std::string& description = {});
