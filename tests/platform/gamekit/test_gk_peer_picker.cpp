/*
 * Plays out pairing through the peer picker between simulated devices, from showing it to a
 * connection, a decline or a cancel. An App is the delegate of both its session and its picker and
 * writes the callbacks of both into one log, so the tests can check their order across the two.
 * Calls are made inside Device::run so that they act for that device, and simulated time has to be
 * advanced before the other side sees their effect. Session lines end in "ignored" when the App's
 * picker was up at that moment.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gamekit/GKPeerPickerController.h"
#include "platform/gamekit/GKSession.h"
#include "platform/gamekit/NearbyMedium.h"
#include "platform/sim/Simulator.h"

namespace {

// An app that pairs through the picker: its session delegate ignores what
// arrives while the picker is up and accepts requests otherwise.
struct App : GKPeerPickerControllerDelegate, GKSessionDelegate {
    // Where this app lives; the connect callback checks that it is the current device.
    Device* device = nullptr;
    std::shared_ptr<GKSession> session;
    // Has to be assigned before show(), because callbacks read it through pickerUp() and compare
    // it with the picker they are given.
    std::shared_ptr<GKPeerPickerController> picker;
    std::shared_ptr<GKSession> connectedSession;
    std::vector<std::string> log;
    // When false, the delegate offers no session and the picker has to make its own.
    bool provideSession = true;

    // The null check matters for apps that never create a picker, such as Bob's in the decline and
    // cancel tests.
    bool pickerUp() const { return picker && picker->isVisible(); }

    std::optional<std::shared_ptr<GKSession>> peerPickerControllerSessionForConnectionType(
        const std::shared_ptr<GKPeerPickerController>&, GKPeerPickerConnectionType type) override {
        // Returns before logging, so a picker that falls back to its own session leaves no
        // "session for" line.
        if (!provideSession) return std::nullopt;
        log.push_back("session for " + std::to_string(type));
        return session;
    }
    bool peerPickerControllerDidSelectConnectionType(const std::shared_ptr<GKPeerPickerController>&,
                                                     GKPeerPickerConnectionType type) override {
        log.push_back("selected " + std::to_string(type));
        return true;
    }
    void peerPickerControllerDidConnectPeerToSession(const std::shared_ptr<GKPeerPickerController>& p,
                                                     const std::string& peerID,
                                                     const std::shared_ptr<GKSession>& s) override {
        EXPECT_EQ(p, picker);
        EXPECT_EQ(Device::current(), device);
        log.push_back("picker connected " + peerID);
        connectedSession = s;
        // From here on pickerUp() is false. The connected state line still carries "ignored" in
        // the expected logs, which shows that the session callback comes before this one.
        p->dismiss();
    }
    void peerPickerControllerDidCancel(const std::shared_ptr<GKPeerPickerController>&) override {
        log.push_back("picker cancelled");
    }
    bool sessionPeerDidChangeState(const std::shared_ptr<GKSession>&, const std::string& peerID,
                                   GKPeerConnectionState state) override {
        log.push_back("state " + peerID + " " + std::to_string(state) + (pickerUp() ? " ignored" : ""));
        return true;
    }
    bool sessionDidReceiveConnectionRequestFromPeer(const std::shared_ptr<GKSession>& s,
                                                    const std::string& peerID) override {
        log.push_back("request " + peerID + (pickerUp() ? " ignored" : ""));
        // While the picker is up, the request is left unanswered for the picker's user to accept
        // or decline. Without a picker the app has to answer itself, or the other side would wait.
        if (!pickerUp()) s->acceptConnectionFromPeer(peerID);
        return true;
    }
};

class GKPeerPickerTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so the simulator must stay above the
    // devices and the medium that are built from it.
    Simulator sim;
    Device& a = sim.addDevice(DeviceFacts{.name = "Ann's iPhone"});
    Device& b = sim.addDevice(DeviceFacts{.name = "Bob's iPhone"});
    std::shared_ptr<NearbyMedium> medium = NearbyMedium::of(sim);

    std::shared_ptr<App> makeApp(Device& d, const std::string& sessionID = "Kivvel") {
        auto app = std::make_shared<App>();
        app->device = &d;
        // The GKSession constructor takes no device, so the session has to be created while d is
        // the current one. It is not made available here; that is left to the picker or to the
        // test.
        d.run([&] {
            app->session = std::make_shared<GKSession>(sessionID, "", GKSessionModePeer);
            app->session->setDelegate(app);
        });
        return app;
    }
};

// Follows a full pairing: both pickers show, Ann picks Bob, Bob accepts in his picker, and both
// delegates hear of it. Time moves between the steps, since a pick or an answer must travel before
// the other side can act on it.
TEST_F(GKPeerPickerTest, TwoPickersPairAndBothSidesSeeTheConnection) {
    auto ann = makeApp(a);
    auto bob = makeApp(b);
    a.run([&] {
        ann->picker = std::make_shared<GKPeerPickerController>();
        ann->picker->setDelegate(ann);
        ann->picker->show();
    });
    b.run([&] {
        bob->picker = std::make_shared<GKPeerPickerController>();
        bob->picker->setDelegate(bob);
        bob->picker->show();
    });
    EXPECT_EQ(GKPeerPickerController::visiblePicker(a), ann->picker);
    EXPECT_EQ(ann->picker->session(), ann->session);
    // makeApp leaves the session unavailable, so it was show() that turned this on.
    EXPECT_TRUE(ann->session->isAvailable());
    sim.advance(0.1);
    const std::string annID = ann->session->peerID();
    const std::string bobID = bob->session->peerID();
    EXPECT_EQ(ann->picker->availablePeers(),
              (std::vector<GKPeerPickerController::Peer>{{bobID, "Bob's iPhone"}}));

    a.run([&] {
        // A peer ID that is not on offer is refused, and the real pick can still follow.
        EXPECT_FALSE(ann->picker->simulatePickPeer("555"));
        EXPECT_TRUE(ann->picker->simulatePickPeer(bobID));
    });
    EXPECT_EQ(ann->picker->pendingPick(), bobID);
    sim.advance(0.1);
    // The request is waiting in Bob's picker although his app was told of it as well; the app
    // logged it as ignored and did not answer.
    EXPECT_EQ(bob->picker->connectionRequests(), std::vector<std::string>{annID});

    b.run([&] { EXPECT_TRUE(bob->picker->simulateAcceptConnectionRequest(annID)); });
    sim.advance(0.1);

    // Ann sees Bob as available (0), connecting (4) and connected (2). Bob's log below has the
    // request in place of a connecting state, as he is the side being asked.
    EXPECT_EQ(ann->log, (std::vector<std::string>{"session for 2", "state " + bobID + " 0 ignored",
                                                  "state " + bobID + " 4 ignored",
                                                  "state " + bobID + " 2 ignored", "picker connected " + bobID}));
    EXPECT_EQ(bob->log, (std::vector<std::string>{"session for 2", "state " + annID + " 0 ignored",
                                                  "request " + annID + " ignored",
                                                  "state " + annID + " 2 ignored", "picker connected " + annID}));
    EXPECT_EQ(ann->connectedSession, ann->session);
    EXPECT_EQ(bob->connectedSession, bob->session);
    EXPECT_FALSE(ann->picker->isVisible());
    EXPECT_EQ(GKPeerPickerController::visiblePicker(a), nullptr);
    EXPECT_TRUE(ann->session->isAvailable()) << "the session stays available after pairing";
}

// Ann makes two picks in a row from the same picker. Cy declines in a picker of his own, then
// Bob's app accepts with no picker shown, so both ways of answering are covered.
TEST_F(GKPeerPickerTest, PickerConnectsWhenThePeersAppAcceptsAndReportsADecline) {
    auto ann = makeApp(a);
    auto bob = makeApp(b);
    Device& c = sim.addDevice(DeviceFacts{.name = "Cy's iPad"});
    auto cy = makeApp(c);
    // Bob and Cy turn their sessions on by hand, since neither has a picker up yet to do it.
    b.run([&] { bob->session->setAvailable(true); });
    c.run([&] { cy->session->setAvailable(true); });
    a.run([&] {
        ann->picker = std::make_shared<GKPeerPickerController>();
        ann->picker->setDelegate(ann);
        ann->picker->show();
    });
    ASSERT_EQ(ann->picker->availablePeers().size(), 2u);
    c.run([&] {
        cy->picker = std::make_shared<GKPeerPickerController>();
        cy->picker->setDelegate(cy);
        cy->picker->show();
    });

    // Cy's picker is up, so Cy's user answers there.
    const std::string cyID = cy->session->peerID();
    a.run([&] { ann->picker->simulatePickPeer(cyID); });
    sim.advance(0.1);
    c.run([&] { EXPECT_TRUE(cy->picker->simulateDeclineConnectionRequest(ann->session->peerID())); });
    sim.advance(0.1);
    // This must be an ASSERT: the next line dereferences the optional, which would be undefined if
    // it were empty.
    ASSERT_TRUE(ann->picker->lastConnectionError().has_value());
    EXPECT_EQ(ann->picker->lastConnectionError()->code, GKSessionDeclinedError);
    // A decline clears the pick but leaves the picker up, which is what lets Ann pick Bob next.
    EXPECT_EQ(ann->picker->pendingPick(), std::nullopt);
    EXPECT_TRUE(ann->picker->isVisible());

    // Bob has no picker up: his app accepts.
    const std::string bobID = bob->session->peerID();
    a.run([&] { ann->picker->simulatePickPeer(bobID); });
    sim.advance(0.1);
    EXPECT_EQ(ann->log.back(), "picker connected " + bobID);
    // There is no "ignored" at the end, as Bob's app has no picker and handled the request itself.
    EXPECT_EQ(bob->log.back(), "state " + ann->session->peerID() + " 2");
}

TEST_F(GKPeerPickerTest, CancelWithdrawsThePickAndRetiresThePickersOwnSession) {
    auto ann = makeApp(a);
    ann->provideSession = false;
    // Bob's session ID has to equal the one the picker gives its own session, checked below;
    // sessions with different IDs do not see each other.
    auto bob = makeApp(b, "com.kivvel.Kivvel");
    b.run([&] { bob->session->setAvailable(true); });
    a.run([&] {
        ann->picker = std::make_shared<GKPeerPickerController>();
        ann->picker->setDelegate(ann);
        ann->picker->show();
    });
    // This extra reference keeps the session alive after the picker lets go of it, so its
    // availability can still be checked after the cancel.
    auto own = ann->picker->session();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, ann->session);
    EXPECT_EQ(own->sessionID(), "com.kivvel.Kivvel");
    EXPECT_EQ(own->sessionMode(), GKSessionModePeer);
    sim.advance(0.1);
    const std::string ownID = own->peerID();
    EXPECT_EQ(bob->session->peersWithConnectionState(GKPeerStateAvailable), std::vector<std::string>{ownID});

    a.run([&] { EXPECT_TRUE(ann->picker->simulatePickPeer(bob->session->peerID())); });
    // No time passes between the pick and the cancel, so the request is withdrawn while it is
    // still fresh. Bob's accept further down then finds nothing to accept.
    a.run([&] { ann->picker->simulateCancel(); });
    EXPECT_EQ(ann->log, std::vector<std::string>{"picker cancelled"});
    EXPECT_FALSE(ann->picker->isVisible());
    EXPECT_EQ(ann->picker->session(), nullptr);
    EXPECT_EQ(GKPeerPickerController::visiblePicker(a), nullptr);
    EXPECT_FALSE(own->isAvailable());
    b.run([&] { EXPECT_FALSE(bob->session->acceptConnectionFromPeer(ownID)); });
    own.reset();
    sim.advance(0.1);
    // Bob still hears the request, and his app tries to accept it because he has no picker up. No
    // connected state (2) follows, only unavailable (1), so the withdrawal held. ownID was saved
    // earlier because the session is gone by now.
    EXPECT_EQ(bob->log, (std::vector<std::string>{"state " + ownID + " 0", "request " + ownID,
                                                  "state " + ownID + " 1"}));
}

// With both types in the mask the picker first asks for a type and has no session yet. Choosing
// nearby tells the delegate about the choice, then asks it for a session and moves on to the peer
// list.
TEST_F(GKPeerPickerTest, ConnectionTypeChoiceComesFirstWhenBothTypesAreOffered) {
    auto ann = makeApp(a);
    a.run([&] {
        ann->picker = std::make_shared<GKPeerPickerController>();
        ann->picker->setDelegate(ann);
        ann->picker->setConnectionTypesMask(GKPeerPickerConnectionTypeNearby | GKPeerPickerConnectionTypeOnline);
        ann->picker->show();
        EXPECT_EQ(ann->picker->stage(), GKPeerPickerController::Stage::ChoosingType);
        EXPECT_EQ(ann->picker->session(), nullptr);
        EXPECT_TRUE(ann->picker->simulateSelectConnectionType(GKPeerPickerConnectionTypeNearby));
    });
    EXPECT_EQ(ann->log, (std::vector<std::string>{"selected 2", "session for 2"}));
    EXPECT_EQ(ann->picker->stage(), GKPeerPickerController::Stage::Peers);
    EXPECT_TRUE(ann->session->isAvailable());

    auto other = makeApp(a);
    a.run([&] {
        other->picker = std::make_shared<GKPeerPickerController>();
        other->picker->setDelegate(other);
        other->picker->setConnectionTypesMask(GKPeerPickerConnectionTypeOnline);
        other->picker->show();
    });
    // With online as the sole type there is no choice to make: the delegate is told at once, no
    // session is asked for and the picker does not stay up. The app's own session therefore stays
    // unavailable.
    EXPECT_EQ(other->log, std::vector<std::string>{"selected 1"});
    EXPECT_FALSE(other->picker->isVisible());
    EXPECT_FALSE(other->session->isAvailable());
}

}  // namespace
