/*
 * Exercises GKSession between simulated devices: discovery, connecting, sending, disconnecting,
 * errors and the ways a packet can go astray. A Peer owns one session, serves as its delegate and
 * data handler, and logs what it hears, while NearbyMedium carries the traffic and can be told to
 * delay, drop or alter it. The pattern is to act inside Device::run, advance simulated time, then
 * compare logs. Callbacks are queued and never run inside the call that causes them, so a log
 * checked before time moves still shows the earlier state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/gamekit/GKSession.h"
#include "platform/gamekit/NearbyMedium.h"
#include "platform/sim/Simulator.h"
#include "tests/support/DataText.h"

namespace {

using testsupport::bytes;
using testsupport::text;

// One app's view of its session: every callback, in order, checked to
// arrive on its own device's main thread.
struct Peer : GKSessionDelegate, GKSessionDataReceiveHandler {
    // note() compares this with the current device, so it has to be set before the session can
    // call back.
    Device* device = nullptr;
    std::shared_ptr<GKSession> session;
    std::vector<std::string> log;
    std::vector<std::string> data;
    std::vector<NSError> errors;
    // When set, a request is accepted from inside its own callback. pair() turns it on for one
    // handshake and off again, so later requests stay pending.
    bool acceptRequests = false;
    // Once set it is never cleared, so one check at the end of a test covers the callbacks up to
    // that point.
    bool heardOffMainThread = false;
    // Its value is unused; its address is the context pointer given to the session, and the data
    // handler checks that the same pointer comes back.
    int context = 0;
    // Runs after the packet has been logged, so whatever it sets off shows up later in the log.
    std::function<void(const std::string&)> onData;

    // Needs a live session. A test that destroys the session has to copy the ID first.
    std::string id() const { return session->peerID(); }
    void note(const std::string& line) {
        if (!isMainThread() || Device::current() != device) heardOffMainThread = true;
        log.push_back(line);
    }
    bool sessionPeerDidChangeState(const std::shared_ptr<GKSession>& s, const std::string& peer,
                                   GKPeerConnectionState state) override {
        EXPECT_EQ(s, session);
        note("state " + peer + " " + std::to_string(state));
        return true;
    }
    bool sessionDidReceiveConnectionRequestFromPeer(const std::shared_ptr<GKSession>& s,
                                                    const std::string& peer) override {
        note("request " + peer);
        if (acceptRequests) {
            EXPECT_TRUE(s->acceptConnectionFromPeer(peer));
        }
        return true;
    }
    bool sessionConnectionWithPeerFailedWithError(const std::shared_ptr<GKSession>&, const std::string& peer,
                                                  const NSError& error) override {
        note("failed " + peer + " " + std::to_string(error.code));
        errors.push_back(error);
        return true;
    }
    bool sessionDidFailWithError(const std::shared_ptr<GKSession>&, const NSError& error) override {
        note("error " + std::to_string(error.code));
        errors.push_back(error);
        return true;
    }
    void receiveDataFromPeerInSessionContext(const Data& d, const std::string& peer,
                                             const std::shared_ptr<GKSession>& s, void* ctx) override {
        EXPECT_EQ(s, session);
        EXPECT_EQ(ctx, &context);
        // Data goes into both lists: log shows where it falls among the other callbacks, while
        // data holds the payloads alone.
        note("data " + peer + " " + text(d));
        data.push_back(text(d));
        if (onData) onData(text(d));
    }
};

class GKSessionTest : public ::testing::Test {
protected:
    Simulator sim;
    Device& a = sim.addDevice(DeviceFacts{.name = "Ann's iPhone"});
    Device& b = sim.addDevice(DeviceFacts{.name = "Bob's iPhone"});
    std::shared_ptr<NearbyMedium> medium = NearbyMedium::of(sim);

    std::shared_ptr<Peer> makePeer(Device& d, const std::string& sessionID = "Kivvel",
                                   GKSessionMode mode = GKSessionModePeer, bool available = true) {
        auto p = std::make_shared<Peer>();
        p->device = &d;
        // The session is built while d is the current device. The delegate and data handler are
        // set before it becomes available, so that the first discovery callbacks have somewhere to
        // go.
        d.run([&] {
            p->session = std::make_shared<GKSession>(sessionID, "", mode);
            p->session->setDelegate(p);
            p->session->setDataReceiveHandler(p, &p->context);
            if (available) p->session->setAvailable(true);
        });
        return p;
    }

    // x asks, y's app accepts.
    void pair(Peer& x, Peer& y) {
        // Must be set before time advances, since y answers from within its request callback.
        // Clearing it afterwards lets tests leave later requests to y unanswered.
        y.acceptRequests = true;
        x.device->run([&] { x.session->connectToPeer(y.id(), 5); });
        sim.advance(0.1);
        y.acceptRequests = false;
        // A failed ASSERT leaves only this helper, and the calling test carries on after it.
        ASSERT_TRUE(medium->isLinked(x.id(), y.id()));
    }

    void send(Peer& from, const std::vector<std::string>& payloads, GKSendDataMode mode = GKSendDataReliable) {
        from.device->run([&] {
            // The payloads go out within one run and with no time passing between them, which is
            // what lets tests expect them to arrive together. A failed send ends the lambda and
            // skips the remaining payloads.
            for (const auto& p : payloads) ASSERT_TRUE(from.session->sendDataToAllPeers(bytes(p), mode));
        });
    }

    // Builds the line that another peer logs about p, so the ID is p's own and not that of the
    // peer whose log is checked.
    std::string state(const Peer& p, GKPeerConnectionState s) {
        return "state " + p.session->peerID() + " " + std::to_string(s);
    }
};

TEST_F(GKSessionTest, HandshakeConnectsBothSidesThroughTheirMainQueues) {
    auto ann = makePeer(a);
    auto bob = makePeer(b);
    EXPECT_EQ(ann->session->displayName(), "Ann's iPhone");
    EXPECT_EQ(ann->session->sessionMode(), GKSessionModePeer);
    // Discovery can be queried right away, before time has moved; the matching state callbacks
    // arrive only after the advance below.
    EXPECT_EQ(ann->session->peersWithConnectionState(GKPeerStateAvailable), std::vector<std::string>{bob->id()});
    EXPECT_EQ(ann->session->displayNameForPeer(bob->id()), "Bob's iPhone");
    EXPECT_EQ(ann->session->displayNameForPeer("42"), std::nullopt);

    sim.advance(0.1);
    EXPECT_EQ(ann->log, std::vector<std::string>{state(*bob, GKPeerStateAvailable)});
    EXPECT_EQ(bob->log, std::vector<std::string>{state(*ann, GKPeerStateAvailable)});
    ann->log.clear();
    bob->log.clear();

    a.run([&] {
        ann->session->connectToPeer(bob->id(), 5);
        EXPECT_TRUE(ann->log.empty()) << "nothing is heard inside the call";
    });
    sim.advance(0.1);
    EXPECT_EQ(ann->session->peersWithConnectionState(GKPeerStateConnecting), std::vector<std::string>{bob->id()});
    EXPECT_EQ(bob->log, std::vector<std::string>{"request " + ann->id()});

    b.run([&] {
        NSError error;
        // An ID that has made no request is refused and the reason is put into the error. The
        // pending request from Ann is untouched, as the next accept shows.
        EXPECT_FALSE(bob->session->acceptConnectionFromPeer("999", &error));
        EXPECT_EQ(error.code, GKSessionPeerNotFoundError);
        EXPECT_TRUE(bob->session->acceptConnectionFromPeer(ann->id()));
        // Still just the request: the connected callback is queued and has not run, even though
        // the accept succeeded.
        EXPECT_EQ(bob->log.size(), 1u);
    });
    sim.advance(0.1);
    // The side that asks hears connecting and then connected, while the side that accepts hears
    // connected alone.
    EXPECT_EQ(ann->log, (std::vector<std::string>{state(*bob, GKPeerStateConnecting), state(*bob, GKPeerStateConnected)}));
    EXPECT_EQ(bob->log, (std::vector<std::string>{"request " + ann->id(), state(*ann, GKPeerStateConnected)}));
    EXPECT_EQ(ann->session->peersWithConnectionState(GKPeerStateConnected), std::vector<std::string>{bob->id()});
    EXPECT_EQ(bob->session->peersWithConnectionState(GKPeerStateConnected), std::vector<std::string>{ann->id()});
    // A peer is listed under its current state, so a connected one is no longer listed as
    // available.
    EXPECT_TRUE(ann->session->peersWithConnectionState(GKPeerStateAvailable).empty());
    EXPECT_FALSE(ann->heardOffMainThread || bob->heardOffMainThread);
}

TEST_F(GKSessionTest, DataArrivesInOrderOnTheReceiversMainQueueAfterTheLatency) {
    auto ann = makePeer(a);
    auto bob = makePeer(b);
    a.run([&] {
        NSError error;
        EXPECT_FALSE(ann->session->sendDataToAllPeers(bytes("early"), GKSendDataReliable, &error));
        EXPECT_EQ(error.domain, "com.apple.gamekit.GKSessionErrorDomain");
        EXPECT_EQ(error.code, GKSessionNotConnectedError);
    });
    pair(*ann, *bob);
    // Set after pairing, so the handshake does not depend on this latency.
    medium->setLatency(0.02);

    send(*ann, {"one", "two", "three"});
    sim.runUntilIdle();
    // The latency is 0.02, so 0.019 falls just short of it and the further 0.002 makes 0.021, just
    // past it. This works because running until idle does not move the clock.
    sim.advance(0.019);
    EXPECT_TRUE(bob->data.empty());
    sim.advance(0.002);
    EXPECT_EQ(bob->data, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_FALSE(bob->heardOffMainThread);

    // There are three records for three payloads, so the handshake leaves nothing in the
    // transcript. The ASSERT also guards the index on the next line.
    ASSERT_EQ(medium->transcript().size(), 3u);
    const PacketRecord& first = medium->transcript()[0];
    EXPECT_EQ(first.fromPeer, ann->id());
    EXPECT_EQ(first.toPeer, bob->id());
    EXPECT_EQ(first.fromDevice, a.index());
    EXPECT_EQ(first.toDevice, b.index());
    EXPECT_EQ(text(first.bytes), "one");
}

TEST_F(GKSessionTest, WhatArrivedAtTheSameMomentIsHeardBeforeWhatTheHandlerCausesNext) {
    auto ann = makePeer(a);
    auto bob = makePeer(b);
    pair(*ann, *bob);
    bob->log.clear();
    bob->onData = [&](const std::string& payload) {
        // Connecting to an unknown peer fails at once and queues a callback. d2 had already
        // arrived at the same moment as d1, so it must be heard before that failure.
        if (payload == "d1") bob->session->connectToPeer("404", 1);
    };
    send(*ann, {"d1", "d2"});
    sim.advance(0.1);
    EXPECT_EQ(bob->log, (std::vector<std::string>{"data " + ann->id() + " d1", "data " + ann->id() + " d2",
                                                  "failed 404 " + std::to_string(GKSessionPeerNotFoundError)}));
}

TEST_F(GKSessionTest, SendingToChosenPeersChecksEveryPeerFirst) {
    auto ann = makePeer(a);
    auto bob = makePeer(b);
    pair(*ann, *bob);
    a.run([&] {
        NSError error;
        // One unknown peer makes the whole call fail and Bob, who is connected, gets nothing
        // either. The single transcript record at the end confirms that no packet left for him. An
        // empty peer list is a different error from an unconnected peer.
        EXPECT_FALSE(ann->session->sendDataToPeers(bytes("x"), {bob->id(), "77"}, GKSendDataReliable, &error));
        EXPECT_EQ(error.code, GKSessionNotConnectedError);
        EXPECT_FALSE(ann->session->sendDataToPeers(bytes("x"), {}, GKSendDataReliable, &error));
        EXPECT_EQ(error.code, GKSessionInvalidParameterError);
        EXPECT_TRUE(ann->session->sendDataToPeers(bytes("y"), {bob->id()}, GKSendDataUnreliable, &error));
    });
    sim.advance(0.1);
    EXPECT_EQ(bob->data, std::vector<std::string>{"y"});
    EXPECT_EQ(medium->transcript().size(), 1u);
}

// Covers both directions of a disconnect: what Ann sent before leaving still reaches Bob, while
// what Bob had on its way to her is lost.
TEST_F(GKSessionTest, LocalDisconnectTellsBothSidesAndFlushesWhatWasAlreadySent) {
    auto ann = makePeer(a);
    auto bob = makePeer(b);
    pair(*ann, *bob);
    ann->log.clear();
    bob->log.clear();

    send(*bob, {"to ann, lost"});
    // Holds back Ann's next packet alone, so that her disconnect notice would overtake it if the
    // two were not kept in order.
    medium->delayNext(0.5, &a);
    send(*ann, {"last words"});
    a.run([&] {
        ann->session->disconnectFromAllPeers();
        EXPECT_TRUE(ann->log.empty());
        // The peer list changes at once, while the callback about it waits in the queue.
        EXPECT_TRUE(ann->session->peersWithConnectionState(GKPeerStateConnected).empty());
    });
    sim.runUntilIdle();
    EXPECT_EQ(ann->log, std::vector<std::string>{state(*bob, GKPeerStateDisconnected)});
    sim.advance(0.1);
    EXPECT_TRUE(bob->log.empty()) << "the notice travels behind the data sent before it";
    // Together with the 0.1 before it this makes 1.1 seconds, well past the 0.5 delay. The data
    // and the notice behind it have now both arrived.
    sim.advance(1.0);
    EXPECT_EQ(bob->log, (std::vector<std::string>{"data " + ann->id() + " last words",
                                                  state(*ann, GKPeerStateDisconnected)}));
    EXPECT_EQ(ann->log.size(), 1u) << "data on its way to the side that left is not delivered";
    EXPECT_TRUE(ann->session->isAvailable());
    // The link is gone for Bob as well, although he did nothing, so his send has no peer to go to.
    b.run([&] { EXPECT_FALSE(bob->session->sendDataToAllPeers(bytes("?"), GKSendDataReliable)); });
}

TEST_F(GKSessionTest, DisconnectingOnePeerAndDestroyingASessionEndOnlyTheirLinks) {
    Device& c = sim.addDevice(DeviceFacts{.name = "Cy's iPad"});
    auto ann = makePeer(a);
    auto bob = makePeer(b);
    auto cy = makePeer(c);
    pair(*ann, *bob);
    pair(*ann, *cy);
    bob->log.clear();
    cy->log.clear();

    a.run([&] { ann->session->disconnectPeerFromAllPeers(cy->id()); });
    sim.advance(0.1);
    EXPECT_EQ(cy->log, std::vector<std::string>{state(*ann, GKPeerStateDisconnected)});
    EXPECT_TRUE(medium->isLinked(ann->id(), bob->id()));

    // id() reads the session, which the reset below takes away.
    std::string annID = ann->id();
    cy->log.clear();
    ann->session.reset();
    sim.advance(0.1);
    // What a peer hears depends on where it stood. Bob was connected and gets disconnected (3); Cy
    // was already cut off and merely saw Ann as available, so he gets unavailable (1).
    EXPECT_EQ(bob->log, std::vector<std::string>{"state " + annID + " 3"});
    EXPECT_EQ(cy->log, std::vector<std::string>{"state " + annID + " 1"}) << "seen as available, now gone";
    // The name of a peer stays known after its session has gone.
    EXPECT_EQ(bob->session->displayNameForPeer(annID), "Ann's iPhone");
}

TEST_F(GKSessionTest, AThirdDeviceJoinsAndItsRequestsCanBeDeniedTimeOutOrBeAccepted) {
    auto ann = makePeer(a);
    auto bob = makePeer(b);
    pair(*ann, *bob);
    ann->log.clear();

    Device& c = sim.addDevice(DeviceFacts{.name = "Cy's iPad"});
    auto cy = makePeer(c);
    sim.advance(0.1);
    EXPECT_EQ(ann->log, std::vector<std::string>{state(*cy, GKPeerStateAvailable)});

    // Denied.
    c.run([&] { cy->session->connectToPeer(ann->id(), 10); });
    sim.advance(0.1);
    EXPECT_EQ(ann->log.back(), "request " + cy->id());
    a.run([&] { ann->session->denyConnectionFromPeer(cy->id()); });
    sim.advance(0.1);
    EXPECT_EQ(cy->log.back(), "failed " + ann->id() + " " + std::to_string(GKSessionDeclinedError));

    // Not answered in time: the late accept finds no request.
    c.run([&] { cy->session->connectToPeer(ann->id(), 2); });
    // The limit is 2 seconds: at 1.9 the request is still open, and at 2.1 it has failed. The
    // accept that follows fails because the request expired with it.
    sim.advance(1.9);
    EXPECT_NE(cy->log.back(), "failed " + ann->id() + " " + std::to_string(GKSessionTimedOutError));
    sim.advance(0.2);
    EXPECT_EQ(cy->log.back(), "failed " + ann->id() + " " + std::to_string(GKSessionTimedOutError));
    a.run([&] { EXPECT_FALSE(ann->session->acceptConnectionFromPeer(cy->id())); });

    // Accepted: ann now sends to both.
    pair(*cy, *ann);
    medium->clearTranscript();
    send(*ann, {"hello all"});
    sim.advance(0.1);
    EXPECT_EQ(bob->data.back(), "hello all");
    EXPECT_EQ(cy->data.back(), "hello all");
    // One call to all peers becomes one record per receiver, with Bob, who was linked first, in
    // front of Cy.
    ASSERT_EQ(medium->transcript().size(), 2u);
    EXPECT_EQ(medium->transcript()[0].toPeer, bob->id());
    EXPECT_EQ(medium->transcript()[1].toPeer, cy->id());

    // An unknown peer fails at once.
    c.run([&] { cy->session->connectToPeer("123", 5); });
    // No time needs to pass: with no such peer there is nothing to wait for, and the 5 second
    // limit plays no part.
    sim.runUntilIdle();
    EXPECT_EQ(cy->log.back(), "failed 123 " + std::to_string(GKSessionPeerNotFoundError));
}

// A looker finds a target when the session IDs match and the modes allow it. Peers find peers and
// clients find servers, while a server does not look at all. An empty session ID stands for the
// bundle identifier, so it matches a session that names it in full.
TEST_F(GKSessionTest, VisibilityFollowsSessionIDModeAndAvailability) {
    struct Case {
        const char* name;
        std::string lookerSession;
        GKSessionMode lookerMode;
        std::string targetSession;
        GKSessionMode targetMode;
        bool seen;
    };
    const std::vector<Case> cases = {
        {"peer sees peer", "K", GKSessionModePeer, "K", GKSessionModePeer, true},
        {"client sees server", "K", GKSessionModeClient, "K", GKSessionModeServer, true},
        {"client misses client", "K", GKSessionModeClient, "K", GKSessionModeClient, false},
        {"server does not look", "K", GKSessionModeServer, "K", GKSessionModePeer, false},
        {"other session ID", "K", GKSessionModePeer, "L", GKSessionModePeer, false},
        {"empty ID is the bundle identifier", "", GKSessionModePeer, "com.kivvel.Kivvel", GKSessionModePeer, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto looker = makePeer(a, tc.lookerSession, tc.lookerMode);
        auto target = makePeer(b, tc.targetSession, tc.targetMode);
        auto seen = looker->session->peersWithConnectionState(GKPeerStateAvailable);
        // The empty check comes first so that seen[0] is not read from an empty list.
        EXPECT_EQ(!seen.empty() && seen[0] == target->id(), tc.seen);
        b.run([&] { target->session->setAvailable(false); });
        EXPECT_TRUE(looker->session->peersWithConnectionState(GKPeerStateAvailable).empty());
        sim.advance(0.1);
        if (tc.seen) {
            // Hiding takes effect in the lookup at once, yet the looker still hears both changes
            // in order. The two queued callbacks are not merged or dropped, even though the target
            // had gone before either ran.
            EXPECT_EQ(looker->log, (std::vector<std::string>{state(*target, GKPeerStateAvailable),
                                                             state(*target, GKPeerStateUnavailable)}));
        } else {
            EXPECT_TRUE(looker->log.empty());
        }
    }
    // A device does not find its own sessions.
    auto one = makePeer(a);
    auto two = makePeer(a);
    EXPECT_TRUE(one->session->peersWithConnectionState(GKPeerStateAvailable).empty());
}

TEST_F(GKSessionTest, PeerIDsAreDigitsAndATestCanChooseThem) {
    auto first = makePeer(a);
    auto second = makePeer(b);
    for (const auto& id : {first->id(), second->id()}) {
        EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
    }
    // Compared as numbers because text order would put "9" after "10".
    EXPECT_LT(std::stoll(first->id()), std::stoll(second->id())) << "later sessions get larger IDs";

    // Equal as numbers, different as peers.
    medium->setNextPeerID(a, "0123");
    medium->setNextPeerID(b, "123");
    auto ann = makePeer(a);
    auto bob = makePeer(b);
    EXPECT_EQ(ann->id(), "0123");
    EXPECT_EQ(bob->id(), "123");
    pair(*ann, *bob);
    send(*bob, {"ping"});
    sim.advance(0.1);
    EXPECT_EQ(ann->log.back(), "data 123 ping");

    medium->setNextPeerID(b, "123");
    // bob still holds "123" at this point, and a second live session with the same ID is refused
    // by throwing.
    EXPECT_THROW(makePeer(b), std::logic_error);
}

TEST_F(GKSessionTest, CannotEnableErrorReachesTheDelegateAndTheSessionStaysHidden) {
    auto bob = makePeer(b);
    // Starts unavailable so that the failure can be armed before the first attempt to enable the
    // session.
    auto ann = makePeer(a, "Kivvel", GKSessionModePeer, false);
    medium->failNextEnable(a);
    a.run([&] {
        ann->session->setAvailable(true);
        EXPECT_TRUE(ann->errors.empty());
    });
    sim.advance(0.1);
    ASSERT_EQ(ann->errors.size(), 1u);
    EXPECT_EQ(ann->errors[0].domain, "com.apple.gamekit.GKSessionErrorDomain");
    // The code is written out as a number, so a change to the constant's value would be caught
    // here.
    EXPECT_EQ(ann->errors[0].code, 30509);
    EXPECT_FALSE(ann->session->isAvailable());
    EXPECT_TRUE(bob->session->peersWithConnectionState(GKPeerStateAvailable).empty());

    // The armed failure was used up by the first attempt, so the same call now succeeds.
    a.run([&] { ann->session->setAvailable(true); });
    EXPECT_TRUE(ann->session->isAvailable());

    // An error raised on one device reaches that device's session alone: Ann's count goes to two
    // and Bob's stays at zero.
    medium->raiseSessionError(a, makeGKSessionError(GKSessionCannotEnableError));
    sim.advance(0.1);
    EXPECT_EQ(ann->errors.size(), 2u);
    EXPECT_TRUE(bob->errors.empty());
}

TEST_F(GKSessionTest, ACutLinkLosesWhatIsInFlightAndBothSidesHearIt) {
    auto ann = makePeer(a);
    auto bob = makePeer(b);
    pair(*ann, *bob);
    ann->log.clear();
    bob->log.clear();
    send(*ann, {"lost"});
    // Unlike a disconnect by one side, a cut also loses the data already sent. "lost" does not
    // appear in Bob's log, and both sides hear the disconnected state.
    medium->cutLink();
    sim.advance(0.1);
    EXPECT_EQ(ann->log, std::vector<std::string>{state(*bob, GKPeerStateDisconnected)});
    EXPECT_EQ(bob->log, std::vector<std::string>{state(*ann, GKPeerStateDisconnected)});
    EXPECT_FALSE(medium->isLinked(ann->id(), bob->id()));
}

class PacketHookTest : public GKSessionTest {
protected:
    // Both peers are linked before the test body runs. If the ASSERT inside pair() fails here,
    // GoogleTest skips the body.
    void SetUp() override {
        ann = makePeer(a);
        bob = makePeer(b);
        pair(*ann, *bob);
    }
    // Declared in the derived class, so they are destroyed before the simulator and medium of the
    // base class.
    std::shared_ptr<Peer> ann;
    std::shared_ptr<Peer> bob;
};

// Each row arms the medium, sends p0, p1 and p2 together, and looks at Bob's data after 0.5 and
// after 1.5 seconds. Calls such as dropNext are used up by the packets they hit, whereas a packet
// filter stays until it is replaced.
TEST_F(PacketHookTest, HooksDropDuplicateCorruptAndDelayPackets) {
    struct Case {
        const char* name;
        std::function<void(NearbyMedium&)> arm;
        GKSendDataMode mode;
        // This column is read at 0.5 seconds, before a 1 second delay ends. In reliable mode p1
        // and p2 wait behind the delayed p0, so nothing has come yet; in unreliable mode they pass
        // it, and p0 arrives last.
        std::vector<std::string> seenBeforeOneSecond;
        std::vector<std::string> seenAtTheEnd;
    };
    const std::vector<std::string> all = {"p0", "p1", "p2"};
    const std::vector<Case> cases = {
        {"plain", [](NearbyMedium&) {}, GKSendDataReliable, all, all},
        {"drop", [](NearbyMedium& m) { m.dropNext(); }, GKSendDataReliable, {"p1", "p2"}, {"p1", "p2"}},
        {"drop two", [](NearbyMedium& m) { m.dropNext(2); }, GKSendDataReliable, {"p2"}, {"p2"}},
        {"duplicate", [](NearbyMedium& m) { m.duplicateNext(); }, GKSendDataReliable, {"p0", "p0", "p1", "p2"},
         {"p0", "p0", "p1", "p2"}},
        {"corrupt", [](NearbyMedium& m) { m.corruptNext([](Data& d) { d[0] = 'X'; }); }, GKSendDataReliable,
         {"X0", "p1", "p2"}, {"X0", "p1", "p2"}},
        {"delay keeps reliable order", [](NearbyMedium& m) { m.delayNext(1.0); }, GKSendDataReliable, {}, all},
        {"delay lets unreliable overtake", [](NearbyMedium& m) { m.delayNext(1.0); }, GKSendDataUnreliable,
         {"p1", "p2"}, {"p1", "p2", "p0"}},
        {"hook for another sender", [this](NearbyMedium& m) { m.dropNext(1, &b); }, GKSendDataReliable, all, all},
        {"filter", [](NearbyMedium& m) {
             m.setPacketFilter([](const PacketInfo& p) {
                 return text(p.bytes) == "p1" ? PacketVerdict::drop() : PacketVerdict::deliver();
             });
         },
         GKSendDataReliable, {"p0", "p2"}, {"p0", "p2"}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        bob->data.clear();
        medium->clearTranscript();
        // Clears the filter a row may have left behind, so that rows do not affect each other.
        medium->setPacketFilter({});
        tc.arm(*medium);
        send(*ann, all, tc.mode);
        sim.advance(0.5);
        EXPECT_EQ(bob->data, tc.seenBeforeOneSecond);
        sim.advance(1.0);
        EXPECT_EQ(bob->data, tc.seenAtTheEnd);
        // The transcript keeps the bytes as sent.
        ASSERT_EQ(medium->transcript().size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(text(medium->transcript()[i].bytes), all[i]);
    }
    medium->setPacketFilter({});
    // The one-shot hook for the other sender is still armed and takes bob's next packet.
    send(*bob, {"from bob"});
    sim.advance(0.1);
    EXPECT_TRUE(ann->data.empty());
    // A dropped packet is recorded with zero copies, which tells it apart from one that was
    // delivered.
    EXPECT_EQ(medium->transcript().back().copies, 0);
}

// With no function given, corruptNext picks its own change, so the test pins down just that the
// bytes differ and the length of 5 is kept. The record is flagged as corrupted, since its bytes
// are those that were sent and do not show the change.
TEST_F(PacketHookTest, DefaultCorruptionChangesTheBytesButNotTheSize) {
    medium->corruptNext();
    send(*ann, {"abcde"});
    sim.advance(0.1);
    ASSERT_EQ(bob->data.size(), 1u);
    EXPECT_EQ(bob->data[0].size(), 5u);
    EXPECT_NE(bob->data[0], "abcde");
    EXPECT_TRUE(medium->transcript()[0].corrupted);
}

}  // namespace
