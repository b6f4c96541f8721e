#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dispatch/Scheduler.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"
#include "platform/gamekit/GKSession.h"

class Simulator;
class Device;
class DispatchQueue;

// One data packet on its way from one peer to another, as a packet filter sees it.
struct PacketInfo {
    std::uint64_t index;  // packets sent on this medium before it
    std::string fromPeer;
    std::string toPeer;
    int fromDevice;  // Device::index()
    int toDevice;
    GKSendDataMode mode;
    const Data& bytes;
};

// What happens to a packet.
struct PacketVerdict {
    int copies = 1;            // 0 drops it; 2 or more deliver it that many times, back to back
    double extraDelay = 0;     // seconds on top of the medium's latency
    std::function<void(Data&)> mutate;  // changes the bytes that arrive (not the transcript's)

    static PacketVerdict deliver() { return {}; }
    static PacketVerdict drop() { return {0, 0, {}}; }
    static PacketVerdict duplicate(int copies = 2) { return {copies, 0, {}}; }
    static PacketVerdict delay(double seconds) { return {1, seconds, {}}; }
    // Without a mutator the middle byte is inverted (empty data gains one 0xFF byte).
    static PacketVerdict corrupt(std::function<void(Data&)> mutate = {});
};

// One entry of the medium's transcript: a data packet as it was sent, and
// what the medium did with it.
struct PacketRecord {
    std::uint64_t index;
    double sentAt;  // the simulator's monotonic clock
    std::string fromPeer;
    std::string toPeer;
    int fromDevice;
    int toDevice;
    GKSendDataMode mode;
    Data bytes;  // as sent
    int copies;
    double extraDelay;
    bool corrupted;
};

// The air between the devices of one simulator: it finds sessions for each
// other, carries connection requests and data, and lets a test interfere.
// Get it with sim.shared<NearbyMedium>() (or NearbyMedium::of(sim)).
//
// Timing: a message (request, answer, data, remote disconnect) reaches the
// other side after latency() seconds of simulator time; what a session
// causes for itself (its own disconnect, a time-out, a failed request)
// reaches it on its main queue at once, after the running task. A session
// hears events in the order they arrive; what arrives at the same moment
// keeps the order it was sent in, and comes before anything its handlers
// cause in the meantime. Reliable packets keep their order on a link even
// when one of them is delayed (the later ones, and a disconnect notice from
// the same sender, wait); unreliable packets may overtake a delayed one.
//
// A session that leaves gracefully (disconnect, session destroyed) still
// delivers the data it sent before leaving and takes nothing that was
// still on its way to it; a cut link loses everything in flight both ways.
class NearbyMedium : public std::enable_shared_from_this<NearbyMedium> {
public:
    explicit NearbyMedium(Simulator& sim);
    NearbyMedium(const NearbyMedium&) = delete;
    NearbyMedium& operator=(const NearbyMedium&) = delete;

    static std::shared_ptr<NearbyMedium> of(Simulator& sim);

    double latency() const { return latency_; }
    void setLatency(double seconds) { latency_ = seconds < 0 ? 0 : seconds; }

    // Peer IDs: by default 10-digit numbers that grow in the order sessions
    // are made. A test may choose the IDs of a device's next sessions
    // (queued, one per session); choosing an ID a live session holds is a
    // test bug and throws std::logic_error when the session is made.
    void setNextPeerID(const Device& device, std::string peerID);

    // Packet hooks. One-shot hooks are used up first, oldest first, by the
    // next data packets (from `from` only, when given); the filter sees only
    // packets no one-shot hook took.
    using PacketFilter = std::function<PacketVerdict(const PacketInfo&)>;
    void setPacketFilter(PacketFilter filter) { filter_ = std::move(filter); }
    void applyToNext(PacketVerdict verdict, int count = 1, const Device* from = nullptr);
    void dropNext(int count = 1, const Device* from = nullptr);
    void duplicateNext(int count = 1, const Device* from = nullptr);
    void delayNext(double seconds, const Device* from = nullptr);
    void corruptNext(std::function<void(Data&)> mutate = {}, const Device* from = nullptr);

    // Every data packet sent, in order.
    const std::vector<PacketRecord>& transcript() const { return transcript_; }
    void clearTranscript() { transcript_.clear(); }

    // The radio fails: both ends hear GKPeerStateDisconnected at once.
    void cutLink();  // every link
    void cutLink(const std::string& peerA, const std::string& peerB);

    // The device's next `times` attempts to make a session available fail
    // with GKSessionCannotEnableError.
    void failNextEnable(const Device& device, int times = 1);
    // Every live session of the device hears sessionDidFailWithError.
    void raiseSessionError(const Device& device, const NSError& error);

    // Inspection.
    std::vector<std::shared_ptr<GKSession>> sessionsOn(const Device& device) const;
    std::shared_ptr<GKSession> sessionForPeer(const std::string& peerID) const;
    bool isLinked(const std::string& peerA, const std::string& peerB) const;
    bool isRequestPending(const std::string& fromPeer, const std::string& toPeer) const;

private:
    friend class GKSession;

    struct Inbox {
        std::weak_ptr<DispatchQueue> queue;
        std::multiset<double> pending;  // arrival times of events not yet on the queue
    };
    struct Node {
        std::string peerID;
        std::string sessionID;
        std::string displayName;
        GKSessionMode mode = GKSessionModePeer;
        int device = -1;
        GKSession* session = nullptr;
        bool available = false;
        std::uint64_t order = 0;
        std::shared_ptr<Inbox> inbox;
    };
    struct Link {
        std::string a;
        std::string b;
        std::uint64_t generation;
        double lastArrivalAtA = 0;  // of reliable packets and notices, so that none overtakes another
        double lastArrivalAtB = 0;
        double& lastArrivalAt(const std::string& receiver) { return receiver == a ? lastArrivalAtA : lastArrivalAtB; }
        double lastArrivalAt(const std::string& receiver) const {
            return receiver == a ? lastArrivalAtA : lastArrivalAtB;
        }
    };
    struct Request {
        std::uint64_t id;
        std::string from;
        std::string to;
        Scheduler::TimedId timer;
    };
    struct OneShot {
        std::optional<int> from;
        PacketVerdict verdict;
        int remaining;
    };
    using Event = std::function<void(const std::shared_ptr<GKSession>&)>;

    // Called by GKSession.
    std::string attach(GKSession* session, Device& device, const std::string& sessionID,
                       const std::string& displayName, GKSessionMode mode);
    void detach(const std::string& peerID);
    bool isAvailable(const std::string& peerID) const;
    void setAvailable(const std::string& peerID, bool available);
    void connect(const std::string& from, const std::string& to, double timeout);
    void cancelConnect(const std::string& from, const std::string& to);
    bool accept(const std::string& by, const std::string& from, NSError* error);
    void deny(const std::string& by, const std::string& from);
    void disconnectAll(const std::string& peerID);
    void disconnectPair(const std::string& peerID, const std::string& other);
    bool send(const std::string& from, const Data& data, const std::vector<std::string>* peers,
              GKSendDataMode mode, NSError* error);
    std::vector<std::string> peersWithState(const std::string& peerID, GKPeerConnectionState state) const;
    std::optional<std::string> displayName(const std::string& peerID) const;

    const Node* node(const std::string& peerID) const;
    Node* node(const std::string& peerID);
    std::vector<const Node*> nodesInOrder() const;
    bool sees(const Node& looker, const Node& target) const;
    const Link* link(const std::string& a, const std::string& b) const;
    Link* link(const std::string& a, const std::string& b);
    std::vector<std::string> linkedPeers(const std::string& peerID) const;
    void removeRequest(std::uint64_t id);
    void formLink(const std::string& from, const std::string& to);
    void endLink(const Link& link, const std::string& closer);
    void transmit(const std::string& from, const std::string& to, const Data& data, GKSendDataMode mode);
    PacketVerdict verdictFor(const PacketInfo& info);
    // Queues an event for the peer's session on its main queue `delay`
    // seconds from now, behind anything that arrives at the same moment.
    void post(const std::string& peerID, double delay, Event event);

    Simulator& sim_;
    double latency_ = 0.005;
    std::map<std::string, Node> nodes_;
    std::map<std::string, std::string> names_;  // every peer ever seen
    std::vector<Link> links_;
    std::vector<Request> requests_;
    std::set<std::uint64_t> severed_;                                // cut links
    std::set<std::pair<std::uint64_t, std::string>> closedToward_;  // link, receiver that left
    std::map<int, std::deque<std::string>> chosenIDs_;
    std::map<int, int> failEnables_;
    std::deque<OneShot> oneShots_;
    PacketFilter filter_;
    std::vector<PacketRecord> transcript_;
    std::uint64_t nextOrder_ = 0;
    std::uint64_t nextAutoID_ = 0;
    std::uint64_t nextGeneration_ = 0;
    std::uint64_t nextRequest_ = 0;
    std::uint64_t nextPacket_ = 0;
};
