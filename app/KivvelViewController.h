#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MyImagePickerController.h"
#include "platform/addressbook/ABPeoplePickerNavigationController.h"
#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/gamekit/GKPeerPickerController.h"
#include "platform/gamekit/GKSession.h"
#include "platform/messageui/MFMailComposeViewController.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIImagePickerController.h"
#include "platform/uikit/UIPopoverController.h"
#include "platform/uikit/UIViewController.h"

class AVAudioPlayer;
class BubbleQueueController;
class GADBannerView;
class NSFileHandle;
class NSLayoutConstraint;
class NSTimer;
class NSURL;
struct TransferPacket;
class ProgressIndicator;
class UIActivityIndicatorView;
class UIButton;
class UIImage;
class UIImageView;
class UILabel;
class UISwitch;
class UIView;

// The application's one screen. It owns the peer-to-peer session through
// which two nearby devices pair, shows whether a peer is connected and who it
// is, and offers two sheets: the connect sheet (pair, or tell a friend by
// e-mail) and the send sheet (take a photo, choose photos, choose a contact).
// What the user picks goes to the transfer protocol while connected, or is
// shown full-screen once the connection is gone. It hosts the received-items
// bubble queue and animates the connect and disconnect buttons.
//
// The class is written in parts, one source file each:
//   KivvelViewController.cpp            start-up, session, sheets, pickers,
//                                       e-mail and button animations
//   KivvelViewController+Interface.cpp  the screen's interface file
//   KivvelViewController+Transfer.cpp   the packet protocol
//   (saving of received items goes beside them)
// Everything runs on the main thread.
class KivvelViewController : public UIViewController,
                             public GKSessionDelegate,
                             public GKSessionDataReceiveHandler,
                             public GKPeerPickerControllerDelegate,
                             public UIActionSheetDelegate,
                             public UIAlertViewDelegate,
                             public UINavigationControllerDelegate,
                             public UIImagePickerControllerDelegate,
                             public ABPeoplePickerNavigationControllerDelegate,
                             public MyImagePickerDelegate,
                             public MFMailComposeViewControllerDelegate,
                             public UIPopoverControllerDelegate {
public:
    std::string className() const override { return "KivvelViewController"; }

    // What the interface file does: make the screen (whose view comes from the
    // interface file "KivvelViewController") and initialise it with the
    // session made available.
    static std::shared_ptr<KivvelViewController> createFromInterface();
    KivvelViewController();
    ~KivvelViewController() override;

    // --- Texts and names ---
    static inline const std::string kSessionID = "Kivvel";
    static inline const std::string kGotDisconnectedNotification = "gotDisconnected";
    static inline const std::string kConnectedToText = "Connected To:";
    static inline const std::string kNotConnectedText = "Not Connected";
    static inline const std::string kCancelTitle = "Cancel";
    static inline const std::string kConnectViaBluetoothTitle = "Connect via Bluetooth";
    static inline const std::string kShareWithFriendTitle = "Share with Friend";
    static inline const std::string kTakePhotoTitle = "Take Photo";
    static inline const std::string kChoosePhotoTitle = "Choose Photo";
    static inline const std::string kChooseContactTitle = "Choose Contact";
    static inline const std::string kEmailSubject = "Download Kivvel!";
    static inline const std::string kEmailAlertTitle = "Email";
    static inline const std::string kEmailSentMessage = "Message Sent!";
    static inline const std::string kEmailFailedMessage = "Sending Failed \u2013 Unknown Error :-(";
    static inline const std::string kNoEmailMessage = "It looks like there is no email setup in your device.";
    static inline const std::string kOKTitle = "OK";
    static inline const std::string kAnimateConnectID = "animateConnect";
    static inline const std::string kAnimateDisconnectID = "animateDisconnect";
    static constexpr double kButtonAnimationDuration = 0.5;
    static inline const std::string kScaleImageQueueLabel = "Scale Image";
    // The share e-mail's links: the store pages of the free and the paid
    // edition, and the maker's web page.
    static inline const std::string kFreeEditionURL = "http://apps.store.example/app/kivvel-free/id591742863";
    static inline const std::string kPaidEditionURL = "http://apps.store.example/app/kivvel-pro/id591742870";
    static inline const std::string kWebPageURL = "http://www.kivvel.example";
    static std::string emailBody();

    // The interface file "KivvelViewController": the screen's views, outlets
    // and actions, made for the screen that loads it (its owner).
    static Array loadInterface(const std::shared_ptr<NSObject>& owner);

    // --- Start-up and the view ---
    // initWithCoder: the session (made available), the sounds and the
    // start values of every part of the screen.
    void initWithCoder();
    void viewDidLoad() override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) override;

    // --- The session ---
    // A new session ("Kivvel", the device's name, the given mode) with this
    // screen as delegate and data handler; not yet available.
    std::shared_ptr<GKSession> createSession(GKSessionMode mode);
    // Disconnects, hides and lets go of a session (nothing for none).
    void destroySession(const std::shared_ptr<GKSession>& session);

    // --- Actions of the interface file ---
    void connectToggle(const std::shared_ptr<NSObject>& sender);
    void sendButton(const std::shared_ptr<NSObject>& sender);
    // The test-mode switch: on selects in-memory transfers.
    void testModeChanged(const std::shared_ptr<NSObject>& sender);

    // --- Sheets ---
    bool actionSheetDidDismissWithButtonIndex(const std::shared_ptr<UIActionSheet>& actionSheet,
                                              long buttonIndex) override;

    // --- Peer picker ---
    std::optional<std::shared_ptr<GKSession>> peerPickerControllerSessionForConnectionType(
        const std::shared_ptr<GKPeerPickerController>& picker, GKPeerPickerConnectionType type) override;
    void peerPickerControllerDidConnectPeerToSession(const std::shared_ptr<GKPeerPickerController>& picker,
                                                     const std::string& peerID,
                                                     const std::shared_ptr<GKSession>& session) override;
    void peerPickerControllerDidCancel(const std::shared_ptr<GKPeerPickerController>& picker) override;

    // --- Session delegate ---
    bool sessionPeerDidChangeState(const std::shared_ptr<GKSession>& session, const std::string& peerID,
                                   GKPeerConnectionState state) override;
    bool sessionDidReceiveConnectionRequestFromPeer(const std::shared_ptr<GKSession>& session,
                                                    const std::string& peerID) override;
    bool sessionDidFailWithError(const std::shared_ptr<GKSession>& session, const NSError& error) override;

    // --- Pickers ---
    // The multi-photo picker's result: photo-library assets, in the order chosen.
    void myImagePickerControllerDidFinishPickingMediaWithArray(const std::shared_ptr<UIViewController>& picker,
                                                               const Array& assets) override;
    bool imagePickerControllerDidFinishPickingMediaWithInfo(const std::shared_ptr<UIImagePickerController>& picker,
                                                            const Dictionary& info) override;
    bool peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(
        const std::shared_ptr<ABPeoplePickerNavigationController>& peoplePicker, const ABRecordRef& person) override;
    bool peoplePickerNavigationControllerDidSelectPerson(
        const std::shared_ptr<ABPeoplePickerNavigationController>& peoplePicker, const ABRecordRef& person) override;
    bool peoplePickerNavigationControllerShouldContinueAfterSelectingPersonPropertyIdentifier(
        const std::shared_ptr<ABPeoplePickerNavigationController>& peoplePicker, const ABRecordRef& person,
        ABPropertyID property, ABMultiValueIdentifier identifier) override;
    void peoplePickerNavigationControllerDidCancel(
        const std::shared_ptr<ABPeoplePickerNavigationController>& peoplePicker) override;
    bool popoverControllerDidDismissPopover(const std::shared_ptr<UIPopoverController>& popover) override;

    // --- Share e-mail ---
    void showEmailModalView();
    bool mailComposeControllerDidFinishWithResultError(const std::shared_ptr<MFMailComposeViewController>& controller,
                                                       MFMailComposeResult result, const NSError* error) override;

    // --- Disconnection and animations ---
    void gotDisconnectedFromBluetooth(const NSNotification& notification);
    void animateConnect();
    void animateDisconnect();
    void animateDone(const std::string& animationID, bool finished, void* context);
    // A bundle image; on a pad the "@2x" variant of a ".png" name.
    std::shared_ptr<UIImage> myImageNamed(const std::string& name);

    // --- The transfer protocol (KivvelViewController+Transfer.cpp) ---
    // Sent on every new connection: both sides check they run the same version.
    void sendVersionCheck();
    // Starts sending the last element of imagesToSend.
    void sendNextImage();
    void sendContact(const ABRecordRef& person);
    void sendVideoWithImage(const std::shared_ptr<NSURL>& movieURL, const std::shared_ptr<UIImage>& thumb);
    void receiveDataFromPeerInSessionContext(const Data& data, const std::string& peerID,
                                             const std::shared_ptr<GKSession>& session, void* context) override;
    // Packets to the peer: the payload (of a kind's payload class) under the
    // given packet id and subtype; sendPacketWithPayloadPacketID uses subtype 0.
    void sendPacketWithPayloadTypeSubType(const Value& payload, std::int32_t packetID, std::int32_t subtype);
    void sendPacketWithPayloadPacketID(const Value& payload, std::int32_t packetID);
    // Acknowledges a packet of the given kind (AckThumbnail, AckItemSaved...).
    void sendAck(std::int32_t packetID);
    // Ends the sending half: probe timer, file, panel, queue and isSending.
    void stopSending();
    // Ends the receiving half: file, buffer, counters and panel.
    void stopReceiving();

    // --- Saving received items (KivvelViewController+Saving.cpp) ---
    // A received photo goes to the saved-photos album; once the album answers
    // it becomes a bubble and the sender hears AckItemSaved.
    void saveImageSize(const std::shared_ptr<UIImage>& image, std::uint64_t size);
    void imageDidFinishSavingWithErrorContextInfo(const std::shared_ptr<UIImage>& image, const NSError* error,
                                                  const Dictionary& contextInfo);
    void saveVideoSize(const std::shared_ptr<NSURL>& movieURL, std::uint64_t size);
    void videoDidFinishSavingWithErrorContextInfo(const std::string& videoPath, const NSError* error,
                                                  const Dictionary& contextInfo);
    // Asks the user whether to save a received contact (a PersonArchive).
    void saveContact(const Data& personArchive);
    // The answer to "Save Contact", and the progress panels' cancel button.
    bool alertViewWillDismissWithButtonIndex(const std::shared_ptr<UIAlertView>& alertView, long buttonIndex) override;
    void addContactToAddressBookWithThumb(const ABRecordRef& person, const std::shared_ptr<UIImage>& thumb);
    std::uint32_t numberOfImagesSaving() const { return numberOfImagesSaving_; }

    // --- Outlets and state, for the application delegate, the other
    // screens and the screen's drivers ---
    const std::shared_ptr<UIButton>& connect() const { return connect_; }
    const std::shared_ptr<UIButton>& disconnect() const { return disconnect_; }
    const std::shared_ptr<UIButton>& send() const { return send_; }
    const std::shared_ptr<UIPopoverController>& popoverController() const { return popoverController_; }
    void setPopoverController(std::shared_ptr<UIPopoverController> popover) { popoverController_ = std::move(popover); }
    const std::shared_ptr<UIView>& buttonAnimationMiddleView() const { return buttonAnimationMiddleView_; }
    const std::shared_ptr<UIView>& buttonAnimationLeftView() const { return buttonAnimationLeftView_; }
    const std::shared_ptr<UIView>& buttonAnimationRightView() const { return buttonAnimationRightView_; }
    const std::shared_ptr<UIImageView>& buttonAnimationMiddleImageView() const {
        return buttonAnimationMiddleImageView_;
    }
    const std::shared_ptr<UIImageView>& buttonAnimationLeftImageView() const { return buttonAnimationLeftImageView_; }
    const std::shared_ptr<UIImageView>& buttonAnimationRightImageView() const {
        return buttonAnimationRightImageView_;
    }
    const std::shared_ptr<UILabel>& connectedTo() const { return connectedTo_; }
    const std::shared_ptr<UILabel>& soAndSosiPhone() const { return soAndSosiPhone_; }
    const std::shared_ptr<UIView>& saveIndicatorView() const { return saveIndicatorView_; }
    const std::shared_ptr<UIActivityIndicatorView>& saveIndicator() const { return saveIndicator_; }
    const std::shared_ptr<UISwitch>& testModeSwitch() const { return testModeSwitch_; }
    bool isConnected() const { return isConnected_; }
    const std::shared_ptr<GKSession>& gkSession() const { return gkSession_; }
    const std::shared_ptr<GKPeerPickerController>& gkPicker() const { return gkPicker_; }
    bool isSending() const { return isSending_; }
    bool isYieldingPeer() const { return isYieldingPeer_; }
    bool isAddressBookViewMode() const { return isAddressBookViewMode_; }
    const std::shared_ptr<AVAudioPlayer>& popSoundPlayer() const { return popSoundPlayer_; }
    const std::shared_ptr<AVAudioPlayer>& errorSoundPlayer() const { return errorSoundPlayer_; }
    const std::vector<std::shared_ptr<NSObject>>& imagesToSend() const { return imagesToSend_; }
    const std::shared_ptr<NSLayoutConstraint>& bubbleQueueConstraint() const { return bubbleQueueConstraint_; }
    const std::shared_ptr<BubbleQueueController>& bubbleQueueController() const { return bubbleQueueController_; }
    // The interface file's banner view: the advertising library's banner,
    // which stays hidden; the screen gives it nothing and never requests an ad.
    const std::shared_ptr<GADBannerView>& bannerView() const { return bannerView_; }
    const std::shared_ptr<NSLayoutConstraint>& bannerViewWidthConstraint() const { return bannerViewWidthConstraint_; }
    const std::shared_ptr<NSLayoutConstraint>& bannerViewHeightConstraint() const {
        return bannerViewHeightConstraint_;
    }
    bool isSendReceiveAsFile() const { return isSendReceiveAsFile_; }
    void setIsSendReceiveAsFile(bool asFile) { isSendReceiveAsFile_ = asFile; }
    const std::shared_ptr<ProgressIndicator>& sendProgress() const { return sendProgress_; }
    const std::shared_ptr<ProgressIndicator>& receiveProgress() const { return receiveProgress_; }

private:
    // Which sheet a sheet result belongs to.
    enum class SheetKind { Connect, Send };

    // Both ways of pairing end here, from making the screen the session's
    // delegate on.
    void didConnectPeer(const std::string& peerID);
    void didDisconnect();
    bool isPeerPickerVisible() const;
    bool isPaired() const;
    // The paired peer is still linked with the session.
    bool isPairedPeerConnected() const;
    // Goes through the usual disconnect when the screen says "Connected"
    // but the session holds no link with the paired peer.
    void settlePairing();
    void showPeerPicker();
    // A picker of the send sheet: a popover on a pad, modal on a phone.
    void presentPicker(const std::shared_ptr<UIViewController>& picker);
    // "Choose Photo": the application's own multi-photo picker.
    void showMultiPhotoPicker();
    // The interface file's received-items bubble queue, in the room given.
    void embedBubbleQueue(const std::shared_ptr<UIView>& root, CGRect room);
    // Takes a picker off the screen: the popover on a pad, the modal on a phone.
    void dismissPicker();
    // Pushes a full-screen viewer onto the picker and gives it the image made
    // on a "Scale Image" queue.
    void showPhotoInPicker(const std::shared_ptr<UINavigationController>& picker,
                           std::function<std::shared_ptr<UIImage>()> loadImage);
    void showAlert(const std::string& title, const std::string& message);
    void setButtonTouchesEnabled(bool enabled);
    void animateButtonOver(const std::string& animationID, CGRect target, const std::string& middleImage,
                           const std::string& cornerImage, CGFloat sendX);
    bool isPad() const;

    // The interface file's parts.
    std::shared_ptr<UIButton> connect_;
    std::shared_ptr<UIButton> disconnect_;
    std::shared_ptr<UIButton> send_;
    std::shared_ptr<UIPopoverController> popoverController_;
    std::shared_ptr<UIView> buttonAnimationMiddleView_;
    std::shared_ptr<UIView> buttonAnimationLeftView_;
    std::shared_ptr<UIView> buttonAnimationRightView_;
    std::shared_ptr<UIImageView> buttonAnimationMiddleImageView_;
    std::shared_ptr<UIImageView> buttonAnimationLeftImageView_;
    std::shared_ptr<UIImageView> buttonAnimationRightImageView_;
    std::shared_ptr<UILabel> connectedTo_;
    std::shared_ptr<UILabel> soAndSosiPhone_;
    std::shared_ptr<UIView> saveIndicatorView_;
    std::shared_ptr<UIActivityIndicatorView> saveIndicator_;
    // The interface file's test-mode switch (its action is testModeChanged).
    std::shared_ptr<UISwitch> testModeSwitch_;

    // Connection.
    bool isConnected_ = false;
    std::shared_ptr<GKSession> gkSession_;
    std::shared_ptr<GKPeerPickerController> gkPicker_;
    // The one peer the screen names and the transfer talks to; empty while
    // not paired.
    std::string pairedPeer_;
    // The side with the numerically lower peer identifier gives way when both
    // send at once.
    bool isYieldingPeer_ = true;
    // A contact picked in a people picker that is still open is shown, not sent.
    bool isAddressBookViewMode_ = false;
    // The sheets on screen, to tell their results apart.
    std::weak_ptr<UIActionSheet> connectSheet_;
    std::weak_ptr<UIActionSheet> sendSheet_;

    std::shared_ptr<AVAudioPlayer> popSoundPlayer_;
    std::shared_ptr<AVAudioPlayer> errorSoundPlayer_;

    std::shared_ptr<NSLayoutConstraint> bubbleQueueConstraint_;
    std::shared_ptr<BubbleQueueController> bubbleQueueController_;
    std::shared_ptr<GADBannerView> bannerView_;
    std::shared_ptr<NSLayoutConstraint> bannerViewWidthConstraint_;
    std::shared_ptr<NSLayoutConstraint> bannerViewHeightConstraint_;

    // --- Transfer: the sending side ---
    std::atomic<bool> isSendReceiveAsFile_{true};
    bool isSending_ = false;
    bool isReadyToSendTotalPackets_ = false;
    std::int32_t filetype_ = 0;
    // The outgoing photos: images and photo-library assets, sent from the last.
    std::vector<std::shared_ptr<NSObject>> imagesToSend_;
    std::optional<Data> dataToSend_;
    std::shared_ptr<NSFileHandle> toSendFile_;
    std::string toSendFilePath_;
    std::uint64_t toSendFileSize_ = 0;
    std::int32_t numPacketsToSend_ = 0;
    std::int32_t numPacketsSent_ = 0;
    std::int32_t orientation_ = 0;
    std::shared_ptr<NSTimer> nstimer_;
    std::shared_ptr<ProgressIndicator> sendProgress_;

    // --- Transfer: the receiving side ---
    std::string md5Sum_;
    std::shared_ptr<ProgressIndicator> receiveProgress_;
    std::int32_t numPacketsToReceive_ = 0;
    std::int32_t numPacketsReceived_ = 0;
    std::optional<Data> receivedData_;
    std::shared_ptr<NSFileHandle> receivedFile_;
    std::string receivedFilePath_;
    std::uint64_t receivedFileSize_ = 0;
    std::shared_ptr<UIImage> receiveThumb_;

    // --- Saving received items ---
    ABRecordRef personToSave_;
    std::uint32_t numberOfImagesSaving_ = 0;

    // --- Transfer internals ---
public:
    // Texts of the transfer's panels and alerts.
    static inline const std::string kSendingImageText = "sending image...";
    static inline const std::string kSendingOneOfText = "sending (1 of %d)...";
    static inline const std::string kSendingContactText = "sending contact...";
    static inline const std::string kSendingVideoText = "sending video...";
    static inline const std::string kReceivingImageText = "receiving image...";
    static inline const std::string kReceivingContactText = "receiving contact...";
    static inline const std::string kReceivingVideoText = "receiving video...";
    static inline const std::string kBluetoothErrorTitle = "Bluetooth Error";
    static inline const std::string kReceiveErrorMessage = "There was an error receiving the photo. Please try again.";
    static inline const std::string kSendErrorMessage = "There was an error sending the item. Please try again.";
    static inline const std::string kPeerCancelledFormat = "%@ has cancelled the transfer";
    static inline const std::string kOldVersionFormat =
        "%@ has an old version of the App!  In order for this App to function properly, please make sure that you "
        "are both updated to the latest version.";
    static inline const std::string kVersionMismatchFormat =
        "%@ has version %@ of this App, and you have version %@!  In order for this App to function properly, "
        "please make sure that you are both updated to the latest version.";
    // The transfer files.
    static inline const std::string kOutgoingPhotoFile = "img.png";
    static inline const std::string kOutgoingContactFile = "send.data";
    static inline const std::string kIncomingFile = "received.data";
    static inline const std::string kIncomingVideoFile = "video.MOV";
    static constexpr double kResendInterval = 2.0;
    static constexpr CGFloat kThumbSide = 160;
    static constexpr CGFloat kThumbJPEGQuality = 0.5;
    // Scale of the thumbnails sent: kThumbSide points, at most 320 pixels a side.
    static constexpr CGFloat kThumbScale = 2;
    // A peer's thumbnail is decoded only when its header says it fits this
    // many pixels a side (every thumbnail Kivvel sends does); a larger one
    // gives way to the default thumbnail below.
    static constexpr std::uint64_t kReceivedThumbMaxSide = 640;
    // The bundle's default thumbnail (a contact's without a picture).
    static inline const std::string kDefaultThumbName = "contact_thumb.png";
    // The largest payload an in-memory receiver takes.
    static constexpr std::uint64_t kMaxInMemoryPayload = 64ull * 1024 * 1024;
    // The resend timer, while a chunk is in flight.
    const std::shared_ptr<NSTimer>& resendTimer() const { return nstimer_; }

private:
    // A disconnect ends both halves as a cancel would.
    void transferDidDisconnect();
    void sendSyn();
    void sendThumb(const std::shared_ptr<UIImage>& thumb);
    void sendTotalPacketsNumber();
    void sendTotalPacketsHeader();
    void sendTotalPackets(bool header);
    void makePNG(const std::shared_ptr<UIImage>& image);
    // Takes the payload of a new item (written to `path` in file mode); false,
    // with nothing kept, when it is empty or cannot be written.
    bool prepareOutgoingPayload(Data payload, const std::string& path);
    bool adoptOutgoingFile(const std::string& path);
    void beginItem(std::int32_t filetype);
    void showSendPanel(const std::string& text, const std::shared_ptr<UIImage>& thumb);
    void sendCurrentChunk();
    void stopResendTimer();
    void closeOutgoing();
    void failSending();
    void setProgressSend(float value, bool send);
    std::string peerDisplayName() const;
    void handleAckData(const TransferPacket& packet);
    void handleSizeAnnouncement(std::int64_t count, const std::string& md5, std::int32_t orientation,
                                std::int32_t ackID);
    void handleDataPacket(const TransferPacket& packet);
    // The received item's thumbnail from the peer's encoded bytes, within the
    // bound above; receiveThumbStandsIn_ says whether the default took its place.
    std::shared_ptr<UIImage> thumbnailFromPeer(const Data* encoded);
    bool acceptsPacketWhileSending();
    void refuseIncoming();
    void completeIncoming();
    // Writes the batched chunks; false when the file refuses them.
    bool flushIncoming();

    // Which item the background encoding belongs to; a stale result is dropped.
    std::uint64_t sendGeneration_ = 0;
    bool sendAsFile_ = true;
    bool payloadReady_ = false;
    bool sizeAnnounced_ = false;
    bool chunksStarted_ = false;
    // An AckItemSaved that came while an item was under way.
    bool itemSavedPending_ = false;
    // The incoming item, apart from the outgoing one's fields, so that a
    // device can send its own item while it receives one.
    std::int32_t incomingFiletype_ = 0;
    std::int32_t incomingOrientation_ = 0;
    bool receiveAsFile_ = true;
    bool hasIncoming_ = false;
    // File mode: received chunks not yet written, up to a batch.
    Data pendingWrite_;
    static constexpr std::size_t kIncomingWriteBatch = 64 * 1024;
    // The packet count of the item completed last, while no newer one is
    // announced: its chunks are still acknowledged when resent.
    std::int32_t completedPackets_ = 0;
    std::uint64_t incomingBound_ = 0;
    std::uint64_t incomingBytes_ = 0;
    // receiveThumb_ is the default put in the place of a thumbnail too large
    // to decode: a photo's bubble gets one made from the photo instead.
    bool receiveThumbStandsIn_ = false;

    // Alerts the peer's packets put up: at most one of each kind is up, a
    // newer one taking the place of the one up. A disconnect takes down those
    // about the peer's packets; those about the person's own album stay until
    // she taps them (see isAboutOwnAlbum).
    enum class PeerAlert {
        Cancelled,          // "%@ has cancelled the transfer"
        OldVersion,         // the peer sent our version check back
        OtherVersion,       // the peer's version reply names another version
        ReceiveError,       // "Bluetooth Error": an item refused or damaged
        PhotoSaveError,     // "Save Error": a received photo that cannot be saved
        VideoSaveError,     // "Save Error": a received video that cannot be saved
        VideoNotSupported,  // the album takes no videos (its "OK" cancels the transfer)
        PhotoAlbumError,    // "Error Saving": the album refused a received photo
        VideoAlbumError,    // "Error": the album refused a received video
        Count
    };
    static constexpr bool isAboutOwnAlbum(PeerAlert kind) {
        return kind == PeerAlert::VideoNotSupported || kind == PeerAlert::PhotoAlbumError ||
               kind == PeerAlert::VideoAlbumError;
    }
    void showPeerAlert(PeerAlert kind, const std::string& title, const std::string& message,
                       const std::shared_ptr<UIAlertViewDelegate>& delegate = nullptr);
    void takeDownPeerAlerts();
    std::array<std::weak_ptr<UIAlertView>, static_cast<std::size_t>(PeerAlert::Count)> peerAlerts_;

    // --- Saving internals ---
public:
    static inline const std::string kSaveErrorTitle = "Save Error";
    static inline const std::string kSaveImageErrorMessage = "There was an error saving the image. Please try again.";
    static inline const std::string kSaveVideoErrorMessage = "There was an error saving the video. Please try again.";
    static inline const std::string kContactPermissionMessage =
        "Could not save contact. You do not have permissions to access the Address Book. Please go to settings and "
        "grant access.";
    static inline const std::string kSaveContactErrorMessage = "There was an error saving the contact. Please try again.";
    static inline const std::string kErrorSavingPhotoTitle = "Error Saving";
    static inline const std::string kErrorSavingPhotoFormat = "Error saving photo: %@";
    static inline const std::string kErrorSavingVideoTitle = "Error";
    static inline const std::string kErrorSavingVideoFormat = "Error saving video: %@";
    static inline const std::string kVideoNotSupportedMessage = "Your device does not support saving videos.  Sorry!";
    static inline const std::string kSaveContactTitle = "Save Contact";
    static inline const std::string kSaveContactFormat = "Would you like to save this contact (%@) in your address book?";
    static inline const std::string kSaveContactYesTitle = "YES";
    static inline const std::string kSaveContactNoTitle = "NO";
    static constexpr long kSaveContactYesIndex = 0;
    static constexpr long kSaveContactNoIndex = 1;
    // Keys of the context a save to the album carries to its answer.
    static inline const std::string kSaveContextBytesKey = "bytes";
    static inline const std::string kSaveContextThumbKey = "thumb";
    // Most queued tasks the main thread runs while it waits for the address
    // book's access answer.
    static constexpr int kAccessWaitTurns = 100000;
    // "Save Contact" prompts up at once (as many as a Kivvel peer's contacts
    // in a row bring), and received contacts waiting for a prompt beyond
    // them; a contact beyond both is refused with the receive error.
    static constexpr std::size_t kMaxContactPromptsUp = 4;
    static constexpr std::size_t kMaxContactsWaiting = 4;
    const ABRecordRef& personToSave() const { return personToSave_; }

private:
    // The save indicator for one more save to the album, and the indicator
    // rule once one is answered.
    void beginAlbumSave();
    void endAlbumSave();
    void playPopAndVibrate();
    // After the address book's access answer: the contact, or the alert.
    void finishContactAccess(bool granted, const ABRecordRef& person, const std::shared_ptr<UIImage>& thumb);
    void showContactSaveError(const NSError* error);
    // The peer cancelled: a contact it sent that still waits for the user's
    // answer is abandoned with its prompt, as NO would (or, still waiting
    // for a prompt, taken from the queue).
    void withdrawIncomingContactPrompt();
    // Each open "Save Contact" alert keeps the contact and the thumbnail it
    // asks about, so that a contact arriving while it is open does not
    // change what it saves; so does each contact waiting for its prompt.
    struct PendingContact {
        std::weak_ptr<UIAlertView> alert;
        ABRecordRef person;
        std::shared_ptr<UIImage> thumb;
        std::uint64_t number = 0;
    };
    // Puts up the contact's "Save Contact" prompt.
    void askAboutContact(PendingContact pending);
    // The answer to a "Save Contact" prompt.
    void answerContactPrompt(const std::shared_ptr<UIAlertView>& alertView, long buttonIndex);
    // Prompts the waiting contacts while there is room.
    void askWaitingContacts();
    // Prompts up, dropping entries whose prompt is gone.
    std::size_t contactPromptsUp();
    std::vector<PendingContact> pendingContacts_;
    std::deque<PendingContact> waitingContacts_;
    std::uint64_t contactsReceived_ = 0;
    // The contact received last (its number), while a cancel from the peer
    // can still be about it: until a newer item of the peer's begins, or the
    // peer has seen the thumbnail of a newer item of ours (both sides' packets
    // keep their order, so a cancel sent after that is about that item). 0: none.
    std::uint64_t incomingContact_ = 0;
};
