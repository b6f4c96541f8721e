#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/gamekit/GKSession.h"

class Device;
class GKPeerPickerController;

enum GKPeerPickerConnectionType : unsigned {
    GKPeerPickerConnectionTypeOnline = 1u << 0,
    GKPeerPickerConnectionTypeNearby = 1u << 1,
};

class GKPeerPickerControllerDelegate {
public:
    virtual ~GKPeerPickerControllerDelegate() = default;
    // Optional: told which connection type the user chose (only asked when
    // the mask offers both).
    virtual bool peerPickerControllerDidSelectConnectionType(const std::shared_ptr<GKPeerPickerController>&,
                                                             GKPeerPickerConnectionType) {
        return false;
    }
    // Optional: the session the picker shows. Not implemented, or nullptr:
    // the picker makes its own (bundle identifier as session ID, device name,
    // peer mode).
    virtual std::optional<std::shared_ptr<GKSession>> peerPickerControllerSessionForConnectionType(
        const std::shared_ptr<GKPeerPickerController>&, GKPeerPickerConnectionType) {
        return std::nullopt;
    }
    virtual void peerPickerControllerDidConnectPeerToSession(const std::shared_ptr<GKPeerPickerController>& picker,
                                                             const std::string& peerID,
                                                             const std::shared_ptr<GKSession>& session) = 0;
    virtual void peerPickerControllerDidCancel(const std::shared_ptr<GKPeerPickerController>& picker) = 0;
};

// The system's sheet that lists nearby peers running the same session and
// pairs with one. Make it with std::make_shared. While shown it is kept
// alive by the device's screen, like any presented sheet, and the session it
// shows keeps telling its own delegate every state change; the picker
// watches the same session beside it.
//
// Pairing, as the user sees it:
// - this side picks a peer (simulatePickPeer): the session asks that peer;
// - the other side answers: when its own picker is visible, the request
//   shows there and that side's user accepts or declines it
//   (simulateAcceptConnectionRequest / simulateDeclineConnectionRequest);
//   otherwise the other app's session delegate decides;
// - on acceptance each picker that picked or accepted that peer tells its
//   delegate peerPickerControllerDidConnectPeerToSession, on the main queue,
//   right after the session delegate heard GKPeerStateConnected.
// The picker never hides itself after a connection: the delegate dismisses it.
class GKPeerPickerController : public NSObject {
public:
    GKPeerPickerController() = default;
    ~GKPeerPickerController() override;
    std::string className() const override { return "GKPeerPickerController"; }

    std::weak_ptr<GKPeerPickerControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<GKPeerPickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // GKPeerPickerConnectionType bits; nearby only by default.
    unsigned connectionTypesMask() const { return mask_; }
    void setConnectionTypesMask(unsigned mask) { mask_ = mask; }

    // Shows the sheet on the current device. With nearby the only type
    // (or no type), it goes straight to the list of peers: it takes the
    // delegate's session (or makes one) and makes it available. With both
    // types the user chooses first; with online only, the delegate is told
    // the online type and the sheet closes, as online play is the app's own.
    void show();
    // Hides the sheet; the session is left as it is.
    void dismiss();
    bool isVisible() const { return visible_; }
    // The session the peer list runs on (nullptr while not showing the list).
    std::shared_ptr<GKSession> session() const { return session_; }

    // ---- Driver: the person using the sheet ----
    enum class Stage { Hidden, ChoosingType, Peers };
    Stage stage() const { return stage_; }
    struct Peer {
        std::string peerID;
        std::string displayName;
        friend bool operator==(const Peer&, const Peer&) = default;
    };
    // The peers listed now: available peers of the same session ID that are
    // not yet linked with this session, in the order their sessions were made.
    std::vector<Peer> availablePeers() const;
    // False when not choosing a type or the type is not offered.
    bool simulateSelectConnectionType(GKPeerPickerConnectionType type);
    // Taps a listed peer; false when it is not listed. A new pick replaces a
    // pending one.
    bool simulatePickPeer(const std::string& peerID, double timeout = 30.0);
    // The peer picked and not yet connected or failed.
    std::optional<std::string> pendingPick() const { return pick_; }
    // The last failed pick (declined, timed out, peer gone).
    std::optional<NSError> lastConnectionError() const { return lastError_; }
    // Requests this sheet has shown and that are still waiting, oldest first.
    std::vector<std::string> connectionRequests() const;
    bool simulateAcceptConnectionRequest(const std::string& peerID);
    bool simulateDeclineConnectionRequest(const std::string& peerID);
    // The cancel button: withdraws a pending pick, hides the sheet, makes a
    // session of its own unavailable and drops it, then tells the delegate.
    void simulateCancel();

    // The pickers shown on a device, oldest first.
    static std::vector<std::shared_ptr<GKPeerPickerController>> visiblePickers(Device& device);
    // The most recently shown one, or nullptr.
    static std::shared_ptr<GKPeerPickerController> visiblePicker(Device& device);

private:
    class Watcher;
    void enterPeerList();
    void hide();
    void heardPeerState(const std::string& peerID, GKPeerConnectionState state);
    void heardRequest(const std::string& peerID);
    void heardFailure(const std::string& peerID, const NSError& error);

    std::weak_ptr<GKPeerPickerControllerDelegate> delegate_;
    unsigned mask_ = GKPeerPickerConnectionTypeNearby;
    bool visible_ = false;
    Stage stage_ = Stage::Hidden;
    Device* device_ = nullptr;
    std::shared_ptr<GKSession> session_;
    bool ownSession_ = false;
    std::shared_ptr<Watcher> watcher_;
    std::optional<std::string> pick_;
    std::set<std::string> accepted_;
    std::vector<std::string> requests_;
    std::optional<NSError> lastError_;
};
