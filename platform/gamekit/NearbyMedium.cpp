/*
 * Simulates the radio neighbourhood that joins the sessions of one simulator. It keeps tables of
 * attached sessions, pending requests and links, and changes them at once, while the sessions
 * learn of a change through events that post() puts on their device's main queue, often one
 * latency later. Data goes from send() through transmit(), where a verdict may drop, copy, delay
 * or alter it, and then to post() as well. Each link carries a generation number, by which packets
 * still under way are discarded if the link has ended in the meantime.
 */
#include "platform/gamekit/NearbyMedium.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/sim/Device.h"
#include "platform/sim/Simulator.h"

namespace {
constexpr double kDefaultConnectTimeout = 30.0;
constexpr std::uint64_t kAutoIDBase = 1000000000;  // ten digits, within a signed 32-bit integer
// The step shares no factor with the span, so the counter runs through a billion values before an
// ID repeats. Counter 1 gives 1000007919 and counter 2 gives 1000015838.
constexpr std::uint64_t kAutoIDStep = 7919;
constexpr std::uint64_t kAutoIDSpan = 1000000000;

bool advertises(GKSessionMode mode) { return mode == GKSessionModeServer || mode == GKSessionModePeer; }
bool searches(GKSessionMode mode) { return mode == GKSessionModeClient || mode == GKSessionModePeer; }
}  // namespace

// Without a function it flips every bit of the middle byte: of the four bytes 01 02 03 04, index 4
// / 2 = 2 changes from 03 to FC. Empty data has no byte to flip, so it gains one. The result is
// one copy with no extra delay.
PacketVerdict PacketVerdict::corrupt(std::function<void(Data&)> mutate) {
    if (!mutate) {
        mutate = [](Data& bytes) {
            if (bytes.empty()) {
                bytes.push_back(0xFF);
            } else {
                bytes[bytes.size() / 2] = static_cast<std::uint8_t>(~bytes[bytes.size() / 2]);
            }
        };
    }
    return {1, 0, std::move(mutate)};
}

NearbyMedium::NearbyMedium(Simulator& sim) : sim_(sim) {}

std::shared_ptr<NearbyMedium> NearbyMedium::of(Simulator& sim) { return sim.shared<NearbyMedium>(); }

// ---- test controls ----

void NearbyMedium::setNextPeerID(const Device& device, std::string peerID) {
    chosenIDs_[device.index()].push_back(std::move(peerID));
}

void NearbyMedium::applyToNext(PacketVerdict verdict, int count, const Device* from) {
    if (count <= 0) return;
    std::optional<int> source;
    if (from) source = from->index();
    // Rules are used up in the order they were added: dropNext(2) followed by duplicateNext(1)
    // loses two packets and doubles the third. A rule with a source passes over packets from other
    // devices without being used up.
    oneShots_.push_back({source, std::move(verdict), count});
}

void NearbyMedium::dropNext(int count, const Device* from) { applyToNext(PacketVerdict::drop(), count, from); }

void NearbyMedium::duplicateNext(int count, const Device* from) {
    applyToNext(PacketVerdict::duplicate(), count, from);
}

void NearbyMedium::delayNext(double seconds, const Device* from) {
    applyToNext(PacketVerdict::delay(seconds), 1, from);
}

void NearbyMedium::corruptNext(std::function<void(Data&)> mutate, const Device* from) {
    applyToNext(PacketVerdict::corrupt(std::move(mutate)), 1, from);
}

void NearbyMedium::cutLink() {
    auto all = links_;
    for (const auto& l : all) cutLink(l.a, l.b);
}

void NearbyMedium::cutLink(const std::string& peerA, const std::string& peerB) {
    const Link* found = link(peerA, peerB);
    if (!found) return;
    Link l = *found;
    // Marks this link's packets as lost in both directions, even those already on their way;
    // transmit() has the mark checked on arrival. endLink() differs in that it lets data to the
    // other side through.
    severed_.insert(l.generation);
    std::erase_if(links_, [&](const Link& x) { return x.generation == l.generation; });
    post(l.a, 0, [peer = l.b](const std::shared_ptr<GKSession>& s) { s->hearPeerState(peer, GKPeerStateDisconnected); });
    post(l.b, 0, [peer = l.a](const std::shared_ptr<GKSession>& s) { s->hearPeerState(peer, GKPeerStateDisconnected); });
}

void NearbyMedium::failNextEnable(const Device& device, int times) {
    if (times > 0) failEnables_[device.index()] += times;
}

void NearbyMedium::raiseSessionError(const Device& device, const NSError& error) {
    for (const Node* n : nodesInOrder()) {
        if (n->device != device.index()) continue;
        post(n->peerID, 0, [error](const std::shared_ptr<GKSession>& s) { s->hearSessionFailure(error); });
    }
}

std::vector<std::shared_ptr<GKSession>> NearbyMedium::sessionsOn(const Device& device) const {
    std::vector<std::shared_ptr<GKSession>> found;
    for (const Node* n : nodesInOrder()) {
        if (n->device != device.index()) continue;
        if (auto s = n->session->weakThis().lock()) found.push_back(std::move(s));
    }
    return found;
}

std::shared_ptr<GKSession> NearbyMedium::sessionForPeer(const std::string& peerID) const {
    const Node* n = node(peerID);
    return n ? n->session->weakThis().lock() : nullptr;
}

bool NearbyMedium::isLinked(const std::string& peerA, const std::string& peerB) const {
    return link(peerA, peerB) != nullptr;
}

bool NearbyMedium::isRequestPending(const std::string& fromPeer, const std::string& toPeer) const {
    return std::any_of(requests_.begin(), requests_.end(),
                       [&](const Request& r) { return r.from == fromPeer && r.to == toPeer; });
}

// ---- lookups ----

const NearbyMedium::Node* NearbyMedium::node(const std::string& peerID) const {
    auto it = nodes_.find(peerID);
    return it == nodes_.end() ? nullptr : &it->second;
}

NearbyMedium::Node* NearbyMedium::node(const std::string& peerID) {
    auto it = nodes_.find(peerID);
    return it == nodes_.end() ? nullptr : &it->second;
}

// Sorted by when the sessions attached, which gives events and peer lists a repeatable order. The
// pointers lead into nodes_ and last only until the node is erased.
std::vector<const NearbyMedium::Node*> NearbyMedium::nodesInOrder() const {
    std::vector<const Node*> all;
    for (const auto& [id, n] : nodes_) all.push_back(&n);
    std::sort(all.begin(), all.end(), [](const Node* x, const Node* y) { return x->order < y->order; });
    return all;
}

// Seeing is one-way: a client sees a server, but the server does not see the client and so cannot
// ask it for a connection. Two sessions on one device do not see each other, and both sides must
// be available.
bool NearbyMedium::sees(const Node& looker, const Node& target) const {
    return looker.peerID != target.peerID && looker.device != target.device && looker.available &&
           target.available && looker.sessionID == target.sessionID && searches(looker.mode) &&
           advertises(target.mode);
}

// A link has no direction, so both orders of the IDs match. The pointer leads into links_ and may
// dangle once links_ changes, so callers that end a link copy it first.
const NearbyMedium::Link* NearbyMedium::link(const std::string& a, const std::string& b) const {
    for (const auto& l : links_) {
        if ((l.a == a && l.b == b) || (l.a == b && l.b == a)) return &l;
    }
    return nullptr;
}

NearbyMedium::Link* NearbyMedium::link(const std::string& a, const std::string& b) {
    return const_cast<Link*>(std::as_const(*this).link(a, b));
}

std::vector<std::string> NearbyMedium::linkedPeers(const std::string& peerID) const {
    std::vector<std::string> peers;
    for (const auto& l : links_) {
        if (l.a == peerID) peers.push_back(l.b);
        if (l.b == peerID) peers.push_back(l.a);
    }
    return peers;
}

// ---- sessions ----

std::string NearbyMedium::attach(GKSession* session, Device& device, const std::string& sessionID,
                                 const std::string& displayName, GKSessionMode mode) {
    // IDs set by setNextPeerID() are taken first. They only have to differ from those of attached
    // sessions, so the ID of a session that is gone can be used again; automatic IDs skip every ID
    // that names_ has recorded.
    std::string peerID;
    auto chosen = chosenIDs_.find(device.index());
    if (chosen != chosenIDs_.end() && !chosen->second.empty()) {
        peerID = std::move(chosen->second.front());
        chosen->second.pop_front();
        if (nodes_.count(peerID)) throw std::logic_error("peer ID " + peerID + " is already in use");
    } else {
        do {
            ++nextAutoID_;
            peerID = std::to_string(kAutoIDBase + (nextAutoID_ * kAutoIDStep) % kAutoIDSpan);
        } while (names_.count(peerID));
    }
    Node n;
    n.peerID = peerID;
    n.sessionID = sessionID;
    n.displayName = displayName;
    n.mode = mode;
    n.device = device.index();
    n.session = session;
    n.order = nextOrder_++;
    // Scheduled deliveries hold the inbox weakly, so they come to nothing once the node is erased.
    n.inbox = std::make_shared<Inbox>();
    n.inbox->queue = device.mainQueue();
    nodes_[peerID] = std::move(n);
    // Kept apart from the node and left in place by detach(), so the name can still be looked up
    // afterwards.
    names_[peerID] = displayName;
    return peerID;
}

void NearbyMedium::detach(const std::string& peerID) {
    Node* self = node(peerID);
    if (!self) return;
    // Requests this session made simply vanish; those made to it fail.
    auto pending = requests_;
    for (const auto& r : pending) {
        if (r.from == peerID) {
            removeRequest(r.id);
        } else if (r.to == peerID) {
            removeRequest(r.id);
            post(r.from, latency_, [peer = peerID](const std::shared_ptr<GKSession>& s) {
                s->hearConnectionFailure(peer, makeGKSessionError(GKSessionConnectionFailedError));
            });
        }
    }
    // Linked peers hear the link end; the others that saw it hear it leave.
    std::vector<std::string> linked = linkedPeers(peerID);
    auto all = links_;
    for (const auto& l : all) {
        if (l.a == peerID || l.b == peerID) endLink(l, peerID);
    }
    for (const Node* other : nodesInOrder()) {
        // The linked list was read before endLink() removed the links; without it a former partner
        // would hear Unavailable on top of Disconnected.
        if (sees(*other, *self) && std::find(linked.begin(), linked.end(), other->peerID) == linked.end()) {
            post(other->peerID, latency_, [peer = peerID](const std::shared_ptr<GKSession>& s) {
                s->hearPeerState(peer, GKPeerStateUnavailable);
            });
        }
    }
    // Erased last, since self points at this node and the steps above still need it.
    nodes_.erase(peerID);
}

bool NearbyMedium::isAvailable(const std::string& peerID) const {
    const Node* n = node(peerID);
    return n && n->available;
}

void NearbyMedium::setAvailable(const std::string& peerID, bool available) {
    Node* self = node(peerID);
    if (!self || self->available == available) return;
    if (available) {
        auto fail = failEnables_.find(self->device);
        if (fail != failEnables_.end() && fail->second > 0) {
            --fail->second;
            post(peerID, 0, [](const std::shared_ptr<GKSession>& s) {
                s->hearSessionFailure(makeGKSessionError(GKSessionCannotEnableError));
            });
            return;
        }
        // Set before the loop, since sees() is false while either side is unavailable.
        self->available = true;
        for (const Node* other : nodesInOrder()) {
            if (link(other->peerID, peerID)) continue;
            if (sees(*other, *self)) {
                post(other->peerID, latency_, [peer = peerID](const std::shared_ptr<GKSession>& s) {
                    s->hearPeerState(peer, GKPeerStateAvailable);
                });
            }
            // The two directions are told separately: between two peer-mode sessions both hear,
            // while a server coming up is announced to a client and hears nothing itself.
            if (sees(*self, *other)) {
                post(peerID, latency_, [peer = other->peerID](const std::shared_ptr<GKSession>& s) {
                    s->hearPeerState(peer, GKPeerStateAvailable);
                });
            }
        }
    } else {
        // Announced while the flag is still set, as sees() would match nobody once it is cleared.
        // Links and pending requests are left alone.
        for (const Node* other : nodesInOrder()) {
            if (!link(other->peerID, peerID) && sees(*other, *self)) {
                post(other->peerID, latency_, [peer = peerID](const std::shared_ptr<GKSession>& s) {
                    s->hearPeerState(peer, GKPeerStateUnavailable);
                });
            }
        }
        self->available = false;
    }
}

// ---- connections ----

void NearbyMedium::connect(const std::string& from, const std::string& to, double timeout) {
    const Node* self = node(from);
    if (!self) return;
    // A repeat is ignored without an event, so the first request keeps its own timeout. A request
    // in the other direction does not count as a repeat.
    if (link(from, to) || isRequestPending(from, to)) return;
    const Node* target = node(to);
    if (!target || !sees(*self, *target)) {
        post(from, 0, [peer = to](const std::shared_ptr<GKSession>& s) {
            s->hearConnectionFailure(peer, makeGKSessionError(GKSessionPeerNotFoundError));
        });
        return;
    }
    if (timeout <= 0) timeout = kDefaultConnectTimeout;
    std::uint64_t id = ++nextRequest_;
    std::weak_ptr<NearbyMedium> weak = weak_from_this();
    auto timer = sim_.scheduler().schedule(sim_.now() + timeout, [weak, id, from, to] {
        auto medium = weak.lock();
        if (!medium) return;
        auto& reqs = medium->requests_;
        // Looked up by ID rather than by peers, so a newer request between the same two is left
        // untouched.
        auto it = std::find_if(reqs.begin(), reqs.end(), [id](const Request& r) { return r.id == id; });
        if (it == reqs.end()) return;
        reqs.erase(it);
        medium->post(from, 0, [to](const std::shared_ptr<GKSession>& s) {
            s->hearConnectionFailure(to, makeGKSessionError(GKSessionTimedOutError));
        });
    });
    requests_.push_back({id, from, to, timer});
    post(from, 0, [to](const std::shared_ptr<GKSession>& s) { s->hearPeerState(to, GKPeerStateConnecting); });
    // The asker hears Connecting without delay, while the peer hears of the request one latency
    // later. If it is withdrawn in between, the notice still arrives, but accept() then finds no
    // request.
    post(to, latency_, [from](const std::shared_ptr<GKSession>& s) { s->hearConnectionRequest(from); });
}

void NearbyMedium::removeRequest(std::uint64_t id) {
    auto it = std::find_if(requests_.begin(), requests_.end(), [id](const Request& r) { return r.id == id; });
    if (it == requests_.end()) return;
    sim_.scheduler().cancel(it->timer);
    requests_.erase(it);
}

void NearbyMedium::cancelConnect(const std::string& from, const std::string& to) {
    auto pending = requests_;
    for (const auto& r : pending) {
        if (r.from == from && r.to == to) removeRequest(r.id);
    }
}

bool NearbyMedium::accept(const std::string& by, const std::string& from, NSError* error) {
    // The pending request is the sole condition. Visibility is not checked again, so a peer that
    // became unavailable after asking can still be accepted.
    if (!isRequestPending(from, by)) {
        setError(error, makeGKSessionError(GKSessionPeerNotFoundError, "No connection request from peer " + from + "."));
        return false;
    }
    formLink(from, by);
    return true;
}

void NearbyMedium::formLink(const std::string& from, const std::string& to) {
    // Requests either way are answered by the link.
    auto pending = requests_;
    // Removing them also stops their timers, which would otherwise report a timeout for peers that
    // are linked by then.
    for (const auto& r : pending) {
        if ((r.from == from && r.to == to) || (r.from == to && r.to == from)) removeRequest(r.id);
    }
    // A new generation for each link tells its packets apart from late ones of an earlier link
    // between the same peers.
    links_.push_back({from, to, ++nextGeneration_, 0, 0});
    post(to, 0, [from](const std::shared_ptr<GKSession>& s) { s->hearPeerState(from, GKPeerStateConnected); });
    post(from, latency_, [to](const std::shared_ptr<GKSession>& s) { s->hearPeerState(to, GKPeerStateConnected); });
}

void NearbyMedium::deny(const std::string& by, const std::string& from) {
    bool found = false;
    auto pending = requests_;
    for (const auto& r : pending) {
        if (r.from == from && r.to == by) {
            removeRequest(r.id);
            found = true;
        }
    }
    // Denying a peer with no pending request has no effect, so a denial that comes after the
    // timeout does not report a second failure.
    if (!found) return;
    post(from, latency_, [by](const std::shared_ptr<GKSession>& s) {
        s->hearConnectionFailure(by, makeGKSessionError(GKSessionDeclinedError));
    });
}

void NearbyMedium::endLink(const Link& l, const std::string& closer) {
    const std::string other = l.a == closer ? l.b : l.a;
    // The notice travels behind the data the closer already sent.
    double now = sim_.now();
    // lastArrivalAt() gives the arrival time of the latest reliable packet toward that side. At
    // time 10, with latency 0.05 and a packet due at 10.4, the notice is set for 10.4 instead of
    // 10.05.
    double noticeAt = std::max(now + latency_, l.lastArrivalAt(other));
    // Blocks data still travelling to the closer, while data to the other side is delivered.
    closedToward_.insert({l.generation, closer});
    std::uint64_t generation = l.generation;
    std::erase_if(links_, [&](const Link& x) { return x.generation == generation; });
    post(closer, 0, [other](const std::shared_ptr<GKSession>& s) { s->hearPeerState(other, GKPeerStateDisconnected); });
    post(other, noticeAt - now,
         [closer](const std::shared_ptr<GKSession>& s) { s->hearPeerState(closer, GKPeerStateDisconnected); });
}

void NearbyMedium::disconnectAll(const std::string& peerID) {
    auto pending = requests_;
    for (const auto& r : pending) {
        // Just the outgoing requests go; those made to this session stay pending and can still be
        // answered.
        if (r.from == peerID) removeRequest(r.id);
    }
    auto all = links_;
    for (const auto& l : all) {
        if (l.a == peerID || l.b == peerID) endLink(l, peerID);
    }
}

void NearbyMedium::disconnectPair(const std::string& peerID, const std::string& other) {
    if (other == peerID) {
        disconnectAll(peerID);
        return;
    }
    if (const Link* l = link(peerID, other)) {
        Link copy = *l;
        endLink(copy, peerID);
    }
}

std::vector<std::string> NearbyMedium::peersWithState(const std::string& peerID, GKPeerConnectionState state) const {
    std::vector<std::string> peers;
    const Node* self = node(peerID);
    if (!self) return peers;
    switch (state) {
        case GKPeerStateConnected: return linkedPeers(peerID);
        case GKPeerStateAvailable:
            for (const Node* other : nodesInOrder()) {
                // A peer that was asked but has not answered stays in this list and also appears
                // under Connecting.
                if (sees(*self, *other) && !link(peerID, other->peerID)) peers.push_back(other->peerID);
            }
            return peers;
        case GKPeerStateConnecting:
            for (const auto& r : requests_) {
                if (r.from == peerID) peers.push_back(r.to);
            }
            return peers;
        default: return peers;
    }
}

std::optional<std::string> NearbyMedium::displayName(const std::string& peerID) const {
    auto it = names_.find(peerID);
    if (it == names_.end()) return std::nullopt;
    return it->second;
}

// ---- data ----

bool NearbyMedium::send(const std::string& from, const Data& data, const std::vector<std::string>* peers,
                        GKSendDataMode mode, NSError* error) {
    std::vector<std::string> targets;
    if (peers) {
        if (peers->empty()) {
            setError(error, makeGKSessionError(GKSessionInvalidParameterError, "No peers to send to."));
            return false;
        }
        // The whole list is checked before anything is sent, so one unlinked peer stops the packet
        // for all. A peer named twice gets it twice.
        for (const auto& p : *peers) {
            if (!link(from, p)) {
                setError(error, makeGKSessionError(GKSessionNotConnectedError, "Not connected to peer " + p + "."));
                return false;
            }
        }
        targets = *peers;
    } else {
        targets = linkedPeers(from);
        if (targets.empty()) {
            setError(error, makeGKSessionError(GKSessionNotConnectedError, "No peer is connected."));
            return false;
        }
    }
    for (const auto& to : targets) transmit(from, to, data, mode);
    // True means handed to the medium; a packet that the verdict dropped still counts as sent.
    return true;
}

PacketVerdict NearbyMedium::verdictFor(const PacketInfo& info) {
    // The first matching one-shot rule decides, and the standing filter sees just the packets that
    // no rule took.
    for (auto it = oneShots_.begin(); it != oneShots_.end(); ++it) {
        if (it->from && *it->from != info.fromDevice) continue;
        PacketVerdict v = it->verdict;
        if (--it->remaining <= 0) oneShots_.erase(it);
        return v;
    }
    if (filter_) return filter_(info);
    return PacketVerdict::deliver();
}

void NearbyMedium::transmit(const std::string& from, const std::string& to, const Data& data, GKSendDataMode mode) {
    const Node* sender = node(from);
    const Node* receiver = node(to);
    Link* l = link(from, to);
    if (!sender || !receiver || !l) return;
    std::uint64_t generation = l->generation;
    PacketInfo info{nextPacket_++, from, to, sender->device, receiver->device, mode, data};
    PacketVerdict verdict = verdictFor(info);
    int copies = std::max(0, verdict.copies);
    double extra = std::max(0.0, verdict.extraDelay);
    // A packet that gets this far is recorded even if it is dropped, and with its data as sent
    // rather than as mutated.
    transcript_.push_back(
        {info.index, sim_.now(), from, to, info.fromDevice, info.toDevice, mode, data, copies, extra,
         static_cast<bool>(verdict.mutate)});
    if (copies == 0) return;
    auto bytes = std::make_shared<Data>(data);
    if (verdict.mutate) verdict.mutate(*bytes);
    double now = sim_.now();
    double at = now + latency_ + extra;
    if (mode == GKSendDataReliable) {
        // Reliable packets arrive in the order they were sent.
        at = std::max(at, l->lastArrivalAt(to));
        // With latency 0.05, a packet sent at 0 with 1 second extra is due at 1.05. The next
        // reliable one, sent at 0.1, would be due at 0.15 and is moved back to 1.05, whereas an
        // unreliable one overtakes. A dropped packet has returned above and holds nothing up.
        l->lastArrivalAt(to) = at;
    }
    std::weak_ptr<NearbyMedium> weak = weak_from_this();
    for (int i = 0; i < copies; ++i) {
        post(to, at - now, [weak, generation, bytes, from, to](const std::shared_ptr<GKSession>& s) {
            auto medium = weak.lock();
            // Checked on arrival, since the link may have ended after sending. The check goes by
            // generation, so linking the same peers again does not revive packets of the old link.
            if (!medium || medium->severed_.count(generation) || medium->closedToward_.count({generation, to})) return;
            s->hearData(*bytes, from);
        });
    }
}

// ---- delivery ----

void NearbyMedium::post(const std::string& peerID, double delay, Event event) {
    const Node* n = node(peerID);
    if (!n) return;
    std::shared_ptr<Inbox> inbox = n->inbox;
    std::weak_ptr<GKSession> target = n->session->weakThis();
    // The session is resolved when the task runs; if it is gone by then, the event is dropped.
    Task deliver = [target, event = std::move(event)] {
        if (auto s = target.lock()) event(s);
    };
    double now = sim_.now();
    double at = now + std::max(0.0, delay);
    // Something due now that has not reached the queue yet goes first.
    bool dueFirst = !inbox->pending.empty() && *inbox->pending.begin() <= now;
    // If an event due at 5 still waits in pending and another is posted at time 5, going straight
    // to the queue would let the new one overtake, so it takes the scheduler route as well.
    if (at <= now && !dueFirst) {
        if (auto q = inbox->queue.lock()) q->async(std::move(deliver));
        return;
    }
    inbox->pending.insert(at);
    std::weak_ptr<Inbox> weakInbox = inbox;
    sim_.scheduler().schedule(at, [weakInbox, at, deliver = std::move(deliver)]() mutable {
        auto in = weakInbox.lock();
        if (!in) return;
        auto it = in->pending.find(at);
        // The entry goes as the event is handed to the queue, so that later posts can take the
        // direct route again.
        if (it != in->pending.end()) in->pending.erase(it);
        if (auto q = in->queue.lock()) q->async(std::move(deliver));
    });
}
