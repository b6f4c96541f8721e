/*
 * Runs the pairing screen: it keeps a Game Kit session open to nearby devices, tracks the one peer
 * it is paired with, and routes what the user picks to the transfer protocol or to a viewer. A
 * pairing comes from the peer picker or from a session state change, and both lead to
 * didConnectPeer; its loss leads to didDisconnect, which puts a fresh session in place of the old
 * one. pairedPeer_ and isConnected_ follow these two and steer the sheets, the connection requests
 * and the connect button, while isSending_ keeps new picks out during a transfer. initWithCoder
 * has to run first, since it makes the session the other methods use.
 */
#include "app/KivvelViewController.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>

#include "ads/formats/GADBannerView.h"
#include "app/ImageManipulator.h"
#include "app/KivvelAppDelegate.h"
#include "app/PhotoViewController.h"
#include "app/ProgressIndicator.h"
#include "platform/assetslibrary/ALAsset.h"
#include "platform/avfoundation/AVAudioPlayer.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Peer identifiers are decimal numbers; they are compared as numbers.
unsigned long long peerNumber(const std::string& peerID) { return std::strtoull(peerID.c_str(), nullptr, 10); }

// Gives null when the bundle has no such "aiff" file or no player can be made from it, so the
// sound members may be null. Preparing the player here loads its buffers early, which keeps the
// first play from lagging.
std::shared_ptr<AVAudioPlayer> preparedSound(const std::string& name) {
    auto path = NSBundle::mainBundle().pathForResource(name, "aiff");
    if (!path) return nullptr;
    auto player = AVAudioPlayer::createWithContentsOfFile(*path);
    if (player) player->prepareToPlay();
    return player;
}

// Compares from the last character backwards, so "Corner.PNG" matches ".png". The length check has
// to come first, because std::equal reads as many characters of text as the suffix has. The casts
// keep negative char values away from std::tolower, whose behaviour is undefined for them.
bool endsWithIgnoringCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// The screen-sized, upright picture of a photo-library asset.
std::shared_ptr<UIImage> fullScreenImageOfAsset(const Value& asset) {
    auto photo = asset.objectAs<ALAsset>();
    if (!photo) return nullptr;
    auto representation = photo->defaultRepresentation();
    if (!representation) return nullptr;
    // The asset library delivers its full-screen image already turned upright, so no orientation
    // is passed on here.
    return UIImage::imageWithCGImage(representation->fullScreenImage());
}

}  // namespace

KivvelViewController::KivvelViewController() : UIViewController("KivvelViewController") {}

KivvelViewController::~KivvelViewController() = default;

// Construction and initialisation are two steps because createSession hands out weak references to
// this screen, and those can be had only once a shared_ptr owns the object. Calling initWithCoder
// from the constructor would come too early.
std::shared_ptr<KivvelViewController> KivvelViewController::createFromInterface() {
    auto controller = std::make_shared<KivvelViewController>();
    controller->initWithCoder();
    return controller;
}

// The body is HTML and showEmailModalView passes it on as such. The three links are pasted
// unescaped into single-quoted attributes, so none of the URL constants may contain a single
// quote.
std::string KivvelViewController::emailBody() {
    return "<h4>This was sent from Kivvel on the iPhone.<h4><h4>Download the free version from AppStore by clicking "
           "<a href='" + kFreeEditionURL + "'>here</a>, or download the pro version by clicking <a href='" +
           kPaidEditionURL + "'>here</a>.</b><h4>Also, check out Kivvel on the web <a href='" + kWebPageURL +
           "'>here</a></b>.";
}

bool KivvelViewController::isPad() const { return UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Pad; }

// ---------------------------------------------------------------------------
// Start-up and the view

void KivvelViewController::initWithCoder() {
    // Peer mode both advertises this device and looks for others, so a nearby device can find this
    // one before anybody here opens the picker.
    gkSession_ = createSession(GKSessionModePeer);
    gkSession_->setAvailable(true);
    sendProgress_.reset();
    receiveProgress_.reset();
    isConnected_ = false;
    imagesToSend_.clear();
    // This only saves reallocations for the first ten photos; it is no limit on how many can be
    // queued.
    imagesToSend_.reserve(10);
    receiveThumb_.reset();
    nstimer_.reset();
    // A start value only: didConnectPeer works out the real one from the two peer identifiers.
    isYieldingPeer_ = true;
    isSending_ = false;
    if (auto app = KivvelAppDelegate::shared()) app->setIsPhotoViewMode(false);
    isAddressBookViewMode_ = false;
    isReadyToSendTotalPackets_ = false;
    isSendReceiveAsFile_ = true;
    numberOfImagesSaving_ = 0;
    popSoundPlayer_ = preparedSound("Pop");
    errorSoundPlayer_ = preparedSound("Sosumi");
    orientation_ = 0;
    md5Sum_.clear();
}

void KivvelViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    if (bubbleQueueConstraint_) bubbleQueueConstraint_->setConstant(0);
    // The banner gets no request and no size: it only hides.
    if (bannerView_) bannerView_->setHidden(true);
    // The block holds the screen weakly, because a strong reference captured in it would keep the
    // screen alive for as long as the notification centre keeps the block.
    std::weak_ptr<KivvelViewController> weak = weakSelf<KivvelViewController>();
    NSNotificationCenter::defaultCenter().addObserver(
        shared_from_this(),
        [weak](const NSNotification& note) {
            if (auto self = weak.lock()) self->gotDisconnectedFromBluetooth(note);
        },
        kGotDisconnectedNotification, nullptr);
}

void KivvelViewController::viewDidUnload() {
    // Resetting the pointer alone would leave the peers linked and the callbacks in place for
    // anyone else still holding the session, so it is shut down before the reference goes.
    destroySession(gkSession_);
    gkSession_.reset();
}

bool KivvelViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) {
    if (orientation == UIInterfaceOrientation::Portrait) return true;
    return orientation == UIInterfaceOrientation::PortraitUpsideDown && isPad();
}

// ---------------------------------------------------------------------------
// The session

std::shared_ptr<GKSession> KivvelViewController::createSession(GKSessionMode mode) {
    auto session = std::make_shared<GKSession>(kSessionID, "", mode);
    session->setDataReceiveHandler(weakSelf<KivvelViewController>(), nullptr);
    session->setDelegate(weakSelf<KivvelViewController>());
    return session;
}

// The session object can outlive this call, so its handler and delegate are cleared too; otherwise
// late data or state changes of an old session would still arrive here. The caller's own pointer
// stays as it was, and the callers replace or reset gkSession_ themselves.
void KivvelViewController::destroySession(const std::shared_ptr<GKSession>& session) {
    if (!session) return;
    session->disconnectFromAllPeers();
    session->setAvailable(false);
    session->setDataReceiveHandler({}, nullptr);
    session->setDelegate({});
}

bool KivvelViewController::isPeerPickerVisible() const { return gkPicker_ && gkPicker_->isVisible(); }

// Paired with a peer: the screen says so, or the session has a link.
bool KivvelViewController::isPaired() const {
    // Either sign is enough. The flag still covers a link lost while the picker was up, when state
    // changes are ignored, and the session's list covers a peer already linked but not yet taken
    // through didConnectPeer.
    if (isConnected_) return true;
    return gkSession_ && !gkSession_->peersWithConnectionState(GKPeerStateConnected).empty();
}

// Stricter than isPaired: the very peer named in pairedPeer_ must be in the session's list of
// links. A link with some other device does not count, nor does isConnected_.
bool KivvelViewController::isPairedPeerConnected() const {
    if (pairedPeer_.empty() || !gkSession_) return false;
    auto linked = gkSession_->peersWithConnectionState(GKPeerStateConnected);
    return std::find(linked.begin(), linked.end(), pairedPeer_) != linked.end();
}

// The session's events are ignored while the picker is up, and a replaced
// session takes its links with it: a screen that still says "Connected"
// then names a peer that is gone.
void KivvelViewController::settlePairing() {
    if (isConnected_ && !isPairedPeerConnected()) didDisconnect();
}

// Each opening gets a new picker. The member is what isPeerPickerVisible looks at, and while it
// reports a visible picker the session's state changes and connection requests are left unanswered
// here.
void KivvelViewController::showPeerPicker() {
    gkPicker_ = std::make_shared<GKPeerPickerController>();
    gkPicker_->setDelegate(weakSelf<KivvelViewController>());
    gkPicker_->setConnectionTypesMask(GKPeerPickerConnectionTypeNearby);
    gkPicker_->show();
}

std::optional<std::shared_ptr<GKSession>> KivvelViewController::peerPickerControllerSessionForConnectionType(
    const std::shared_ptr<GKPeerPickerController>&, GKPeerPickerConnectionType) {
    // The picker works on the session that is already available, so a pairing made through it and
    // one made from the other side end up on the same session.
    return gkSession_;
}

void KivvelViewController::peerPickerControllerDidConnectPeerToSession(
    const std::shared_ptr<GKPeerPickerController>& picker, const std::string& peerID,
    const std::shared_ptr<GKSession>& session) {
    // The picker goes first, because the session's state changes, a disconnect included, are
    // ignored for as long as it is visible.
    if (picker && picker->isVisible()) picker->dismiss();
    // One peer at a time: a second one picked or accepted over a live
    // pairing is let go of, and the pairing stays as it is.
    if (isPairedPeerConnected() && peerID != pairedPeer_) {
        // Only the newcomer is cut off. Paired with "12" and given "15", the link to "15" is
        // dropped, while "12" and any running transfer carry on.
        if (session) session->disconnectPeerFromAllPeers(peerID);
        return;
    }
    // didConnectPeer sets callbacks on gkSession_ and reads both the peer's name and the own
    // identifier from it, so the assignment has to come before that call.
    gkSession_ = session;
    // The session stays available: the picker found the peer.
    didConnectPeer(peerID);
}

void KivvelViewController::peerPickerControllerDidCancel(const std::shared_ptr<GKPeerPickerController>&) {
    // Links and requests that came while the picker was up were passed over by the delegate
    // methods, so a session that may hold some of them is replaced by one that holds none.
    destroySession(gkSession_);
    gkSession_ = createSession(GKSessionModePeer);
    gkSession_->setAvailable(true);
    // The new session has no links. If the screen still says it is connected, this goes through
    // didDisconnect, which ends the transfer and replaces the session once more.
    settlePairing();
}

void KivvelViewController::didConnectPeer(const std::string& peerID) {
    // A pairing that ended while the picker was up leaves its items behind.
    if (!pairedPeer_.empty() && pairedPeer_ != peerID) transferDidDisconnect();
    pairedPeer_ = peerID;
    auto me = weakSelf<KivvelViewController>();
    // Set again because the session may have come from the picker rather than straight from
    // createSession. Without these two calls the peer's packets and its leaving might not reach
    // this screen.
    gkSession_->setDelegate(me);
    gkSession_->setDataReceiveHandler(me, nullptr);
    soAndSosiPhone_->setText(gkSession_->displayNameForPeer(peerID).value_or(""));
    // Identifiers equal as numbers ("07", "7") are told apart as text, so exactly one side yields.
    const std::string& own = gkSession_->peerID();
    // Both devices make the same comparison with the roles swapped, so they agree without
    // exchanging a message. With 7 here and 12 there, this side yields, although as text "12"
    // sorts before "7". For "07" and "7" the numbers tie and the side with "07" yields. Numbers
    // too large for the type all become its maximum, and then the text decides as well.
    isYieldingPeer_ = std::pair(peerNumber(own), own) < std::pair(peerNumber(peerID), peerID);
    isSending_ = false;
    animateConnect();
    // Comes last because the peer's answer arrives through the delegate, handler and pairing state
    // set above.
    sendVersionCheck();
}

// Ends a pairing whichever side broke it and leaves the screen ready for the next one. The
// transfer is ended before its progress panels are dismissed, and the fresh session is made last,
// so nothing of the old item is carried into a later pairing.
void KivvelViewController::didDisconnect() {
    pairedPeer_.clear();
    gkSession_->disconnectFromAllPeers();
    transferDidDisconnect();
    if (receiveProgress_) receiveProgress_->dismissWithClickedButtonIndexAnimated(1, true);
    receiveProgress_.reset();
    if (sendProgress_) sendProgress_->dismissWithClickedButtonIndexAnimated(1, true);
    sendProgress_.reset();
    // Delivery is synchronous: gotDisconnectedFromBluetooth has closed a phone's picker and
    // cleared isConnected_ before the next line runs. The view modes set below therefore matter
    // for pickers that stay open, as on a pad.
    NSNotificationCenter::defaultCenter().postNotificationName(kGotDisconnectedNotification, shared_from_this());
    // A picker that is still open now shows what is picked instead of sending it.
    if (auto app = KivvelAppDelegate::shared()) app->setIsPhotoViewMode(true);
    isAddressBookViewMode_ = true;
    destroySession(gkSession_);
    // sessionPeerDidChangeState hides the session once it is paired. A new, available one lets
    // other devices find this one again.
    gkSession_ = createSession(GKSessionModePeer);
    gkSession_->setAvailable(true);
    animateDisconnect();
}

bool KivvelViewController::sessionPeerDidChangeState(const std::shared_ptr<GKSession>& session,
                                                     const std::string& peerID, GKPeerConnectionState state) {
    // While the picker is up, it owns the pairing.
    if (isPeerPickerVisible()) return true;
    // Events of a session that has since been replaced are dropped. Acting on them would end or
    // overwrite the pairing held by the current session.
    if (session != gkSession_) return true;
    // Only these two states change the pairing; others, such as a peer becoming available or
    // connecting, pass through without effect.
    if (state == GKPeerStateConnected) {
        // One peer at a time: a request accepted before this pairing (the
        // picker's pick outlives the picker) is let go of when it comes true.
        if (isPairedPeerConnected() && peerID != pairedPeer_) {
            session->disconnectPeerFromAllPeers(peerID);
            return true;
        }
        // Found without the picker: nobody else needs to find this session now.
        session->setAvailable(false);
        didConnectPeer(peerID);
    } else if (state == GKPeerStateDisconnected) {
        // Only the paired peer's leaving ends the pairing, not that of a
        // second peer let go of.
        if (!pairedPeer_.empty() && peerID != pairedPeer_) return true;
        // Also reached when no peer is paired, for example when an accepted connection ends before
        // it comes about. The session is then renewed and made available all the same.
        didDisconnect();
    }
    return true;
}

bool KivvelViewController::sessionDidReceiveConnectionRequestFromPeer(const std::shared_ptr<GKSession>& session,
                                                                      const std::string& peerID) {
    if (isPeerPickerVisible()) return true;
    // One peer at a time: a third device is turned away while paired.
    if (isPaired()) {
        session->denyConnectionFromPeer(peerID);
        return true;
    }
    // Accepting does not pair yet; that happens when the connected state arrives. Several requests
    // can be accepted before the first link stands, and sessionPeerDidChangeState lets go of those
    // that come true later.
    session->acceptConnectionFromPeer(peerID);
    return true;
}

bool KivvelViewController::sessionDidFailWithError(const std::shared_ptr<GKSession>&, const NSError& error) {
    // Only a session that cannot be enabled brings up the picker; other errors leave the screen as
    // it is.
    if (error.domain == GKSessionErrorDomain && error.code == GKSessionCannotEnableError) showPeerPicker();
    return true;
}

// ---------------------------------------------------------------------------
// Actions and sheets

void KivvelViewController::connectToggle(const std::shared_ptr<NSObject>& sender) {
    if (isConnected_) {
        // The session's state change does the rest.
        gkSession_->disconnectFromAllPeers();
        return;
    }
    auto sheet = std::make_shared<UIActionSheet>(
        "", weakSelf<KivvelViewController>().lock(), isPad() ? std::nullopt : std::optional<std::string>(kCancelTitle),
        std::nullopt, std::vector<std::string>{kConnectViaBluetoothTitle, kShareWithFriendTitle});
    // Remembered weakly, so that the dismiss handler can recognise the sheet by identity without
    // keeping it alive.
    connectSheet_ = sheet;
    auto button = std::dynamic_pointer_cast<UIView>(sender);
    if (isPad() && button) {
        // The button's frame is in its superview's coordinates, so that superview has to be the
        // view the sheet is anchored in.
        sheet->showFromRect(button->frame(), button->superview(), true);
    } else {
        auto app = KivvelAppDelegate::shared();
        sheet->showInView(app && app->window() ? std::static_pointer_cast<UIView>(app->window()) : view());
    }
}

void KivvelViewController::sendButton(const std::shared_ptr<NSObject>& sender) {
    std::vector<std::string> titles;
    // Without a camera the title is left out and the later buttons move up by one place.
    // actionSheetDidDismissWithButtonIndex makes the same camera check to undo the shift, so the
    // two must stay in step, as must the order of the titles and its cases.
    if (UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera)) {
        titles.push_back(kTakePhotoTitle);
    }
    titles.push_back(kChoosePhotoTitle);
    titles.push_back(kChooseContactTitle);
    auto sheet = std::make_shared<UIActionSheet>(
        "", weakSelf<KivvelViewController>().lock(), isPad() ? std::nullopt : std::optional<std::string>(kCancelTitle),
        std::nullopt, titles);
    sendSheet_ = sheet;
    auto button = std::dynamic_pointer_cast<UIView>(sender);
    auto superview = button ? button->superview() : nullptr;
    if (!superview) superview = view();
    if (isPad() && button) {
        sheet->showFromRect(button->frame(), superview, true);
    } else {
        sheet->showInView(superview);
    }
}

void KivvelViewController::testModeChanged(const std::shared_ptr<NSObject>& sender) {
    if (auto toggle = std::dynamic_pointer_cast<UISwitch>(sender)) isSendReceiveAsFile_ = !toggle->isOn();
}

bool KivvelViewController::actionSheetDidDismissWithButtonIndex(const std::shared_ptr<UIActionSheet>& actionSheet,
                                                                 long buttonIndex) {
    // The sheet decides, not the connection now: it may have changed while
    // the sheet was open.
    SheetKind kind = isConnected_ ? SheetKind::Send : SheetKind::Connect;
    // An expired reference locks to null, so the check on actionSheet keeps a null sheet from
    // matching it. A sheet that matches neither reference is judged by the connection as it is
    // now.
    if (actionSheet && actionSheet == sendSheet_.lock()) {
        kind = SheetKind::Send;
    } else if (actionSheet && actionSheet == connectSheet_.lock()) {
        kind = SheetKind::Connect;
    }
    if (actionSheet == sendSheet_.lock()) sendSheet_.reset();
    if (actionSheet == connectSheet_.lock()) connectSheet_.reset();

    // A pad's sheets have no cancel button, so their buttons count from 0.
    long index = isPad() ? buttonIndex + 1 : buttonIndex;
    // After the shift both kinds of device count from 1. A phone's cancel is 0, and a pad's sheet
    // closed without a choice reports -1, which becomes 0; both end here.
    if (index <= 0) return true;

    if (kind == SheetKind::Connect) {
        if (index == 1) {
            // A peer paired from its side while the sheet was up: a picker
            // now would only put the pairing at stake.
            if (isPaired()) return true;
            showPeerPicker();
        } else if (index == 2) {
            showEmailModalView();
        }
        return true;
    }

    // Picks go only to a peer that is here now. With the peer gone since the
    // sheet came up, what is picked is shown instead, as in a picker that
    // stays open across a disconnect.
    const bool showOnly = !isPaired();
    if (auto app = KivvelAppDelegate::shared()) app->setIsPhotoViewMode(showOnly);
    isAddressBookViewMode_ = showOnly;
    // Brings the numbering back to the one with a camera. On a pad without one, "Choose Contact"
    // reports 1, which became 2 above and becomes 3 here, the contact case.
    if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera)) index += 1;
    switch (index) {
        case 1: {
            auto picker = std::make_shared<UIImagePickerController>();
            picker->setSourceType(UIImagePickerControllerSourceType::Camera);
            picker->setDelegate(self<KivvelViewController>());
            presentPicker(picker);
            break;
        }
        case 2:
            showMultiPhotoPicker();
            break;
        case 3: {
            auto picker = std::make_shared<ABPeoplePickerNavigationController>();
            picker->setPeoplePickerDelegate(self<KivvelViewController>());
            presentPicker(picker);
            break;
        }
        default:
            break;
    }
    return true;
}

void KivvelViewController::presentPicker(const std::shared_ptr<UIViewController>& picker) {
    if (isPad()) {
        // The member keeps the popover alive while it is on screen, since UIKit does not do that
        // for its presenter, and it gives dismissPicker something to close.
        popoverController_ = std::make_shared<UIPopoverController>(picker);
        popoverController_->setDelegate(self<KivvelViewController>());
        popoverController_->presentPopoverFromRect(CGRectZero, view(), UIPopoverArrowDirectionUp, true);
    } else {
        presentModalViewController(picker, true);
    }
}

void KivvelViewController::dismissPicker() {
    if (isPad()) {
        if (popoverController_) popoverController_->dismissPopoverAnimated(true);
    } else {
        dismissModalViewControllerAnimated(true);
    }
}

bool KivvelViewController::popoverControllerDidDismissPopover(const std::shared_ptr<UIPopoverController>&) {
    return true;
}

// ---------------------------------------------------------------------------
// Pickers

void KivvelViewController::myImagePickerControllerDidFinishPickingMediaWithArray(
    const std::shared_ptr<UIViewController>& picker, const Array& assets) {
    // The list below is cleared and refilled, so a pick made during a running send would throw
    // away the photos still waiting.
    if (isSending_) return;
    auto app = KivvelAppDelegate::shared();
    if (!app || !app->isPhotoViewMode()) {
        // Sent from the last element backwards.
        imagesToSend_.clear();
        for (const Value& asset : assets) {
            // Values that hold no object are skipped. With A, B and C chosen, the list keeps that
            // order and C is sent first.
            if (auto object = asset.object()) imagesToSend_.push_back(object);
        }
        sendNextImage();
        return;
    }
    if (assets.empty()) return;
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(picker);
    if (!navigation) return;
    // Only the first asset is shown. It is captured by value because the loader runs on another
    // queue, possibly after this method has returned and the array is gone.
    showPhotoInPicker(navigation, [asset = assets.front()] { return fullScreenImageOfAsset(asset); });
}

bool KivvelViewController::imagePickerControllerDidFinishPickingMediaWithInfo(
    const std::shared_ptr<UIImagePickerController>& picker, const Dictionary& info) {
    // The picker stays open; what was picked is dropped.
    if (isSending_) return true;
    const Value details(info);
    auto app = KivvelAppDelegate::shared();
    if (app && app->isPhotoViewMode()) {
        auto original = details[UIImagePickerControllerOriginalImage].objectAs<UIImage>();
        showPhotoInPicker(picker, [original] { return ImageManipulator::scaleAndRotateImage(original); });
        return true;
    }
    if (picker->sourceType() == UIImagePickerControllerSourceType::Camera) dismissPicker();
    const std::string mediaType = details[UIImagePickerControllerMediaType].stringValue();
    if (mediaType == kUTTypeImage) {
        if (auto image = details[UIImagePickerControllerOriginalImage].objectAs<UIImage>()) {
            // Put at the front because sending starts from the back: with A and B waiting, the
            // list becomes photo, A, B, and the new photo goes last.
            imagesToSend_.insert(imagesToSend_.begin(), image);
            sendNextImage();
        }
    } else if (mediaType == kUTTypeMovie) {
        if (!isPad()) dismissModalViewControllerAnimated(true);
        auto movieURL = details[UIImagePickerControllerMediaURL].objectAs<NSURL>();
        if (!movieURL) return true;
        // The camera leaves a still of the movie beside it.
        std::shared_ptr<UIImage> thumb;
        const std::string folder = movieURL->URLByDeletingLastPathComponent()->path();
        if (auto names = NSFileManager::defaultManager()->contentsOfDirectoryAtPath(folder)) {
            // Takes the first match in the order of the listing. The comparison is case-sensitive,
            // so a name ending in ".JPG" is not picked up.
            auto still = std::find_if(names->begin(), names->end(),
                                      [](const std::string& name) { return name.ends_with(".jpg"); });
            if (still != names->end()) thumb = UIImage::imageWithContentsOfFile(folder + "/" + *still);
        }
        // Covers a folder that cannot be listed, one without a still, and a still that cannot be
        // loaded.
        if (!thumb) thumb = UIImage::imageNamed(kDefaultThumbName);
        sendVideoWithImage(movieURL, thumb);
    }
    return true;
}

void KivvelViewController::showPhotoInPicker(const std::shared_ptr<UINavigationController>& picker,
                                             std::function<std::shared_ptr<UIImage>()> loadImage) {
    auto viewer = PhotoViewController::create();
    // The viewer is pushed before the image exists, so the screen responds at once and the picture
    // follows when it is ready.
    picker->pushViewController(viewer, true);
    auto queue = dispatch_queue_create(kScaleImageQueueLabel, DispatchQueueAttr::Concurrent);
    // Loading and scaling stay off the main queue so the push animation is not held up, and the
    // result goes back to the main queue because UIKit views may be changed only there. The blocks
    // share ownership of the viewer, so it still exists if the user has gone back in the meantime.
    // A failed load passes null to setImage.
    dispatch_async(queue, [viewer, loadImage = std::move(loadImage)] {
        auto image = loadImage();
        dispatch_async(dispatch_get_main_queue(), [viewer, image] { viewer->setImage(image); });
    });
}

void KivvelViewController::showMultiPhotoPicker() {
    auto picker = std::make_shared<MyImagePickerController>("MyImagePicker");
    picker->setDelegate(self<KivvelViewController>());
    presentPicker(picker);
}

bool KivvelViewController::peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(
    const std::shared_ptr<ABPeoplePickerNavigationController>&, const ABRecordRef& person) {
    // In view mode, true lets the address book go on to the person's details. The false returned
    // further down keeps the picker on its list.
    if (isAddressBookViewMode_) return true;
    // Busy sending: the pick is dropped and the picker stays.
    if (isSending_) return false;
    sendContact(person);
    if (!isPad()) dismissModalViewControllerAnimated(true);
    return false;
}

bool KivvelViewController::peoplePickerNavigationControllerDidSelectPerson(
    const std::shared_ptr<ABPeoplePickerNavigationController>& peoplePicker, const ABRecordRef& person) {
    // Called for its effect, the sending of the contact; its answer about continuing has no use in
    // this callback.
    peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(peoplePicker, person);
    return true;
}

bool KivvelViewController::peoplePickerNavigationControllerShouldContinueAfterSelectingPersonPropertyIdentifier(
    const std::shared_ptr<ABPeoplePickerNavigationController>&, const ABRecordRef&, ABPropertyID,
    ABMultiValueIdentifier) {
    // False stops the default action for a tapped entry, such as dialling a phone number.
    return false;
}

void KivvelViewController::peoplePickerNavigationControllerDidCancel(
    const std::shared_ptr<ABPeoplePickerNavigationController>&) {
    if (!isPad()) dismissModalViewControllerAnimated(true);
}

// ---------------------------------------------------------------------------
// Share e-mail

void KivvelViewController::showEmailModalView() {
    // Checked first because the mail composer cannot be presented on a device that is not set up
    // to send mail.
    if (!MFMailComposeViewController::canSendMail()) {
        showAlert(kEmailAlertTitle, kNoEmailMessage);
        return;
    }
    auto mail = std::make_shared<MFMailComposeViewController>();
    mail->setMailComposeDelegate(weakSelf<KivvelViewController>());
    mail->setSubject(kEmailSubject);
    mail->setMessageBody(emailBody(), true);
    mail->navigationBar()->setBarStyle(UIBarStyle::Black);
    presentModalViewController(mail, true);
}

bool KivvelViewController::mailComposeControllerDidFinishWithResultError(
    const std::shared_ptr<MFMailComposeViewController>&, MFMailComposeResult result, const NSError*) {
    // A cancelled or saved draft gets no alert, but the composer is closed below whatever the
    // result.
    if (result == MFMailComposeResultSent) {
        showAlert(kEmailAlertTitle, kEmailSentMessage);
    } else if (result == MFMailComposeResultFailed) {
        showAlert(kEmailAlertTitle, kEmailFailedMessage);
    }
    dismissModalViewControllerAnimated(true);
    return true;
}

void KivvelViewController::showAlert(const std::string& title, const std::string& message) {
    // With no delegate, tapping OK reports to nobody and cannot be mistaken for an answer to a
    // contact prompt or a progress panel.
    auto alert = std::make_shared<UIAlertView>(title, message, nullptr, kOKTitle);
    alert->show();
}

// Dismissed with no button of theirs: index -1 is neither the OK that cancels
// the transfer nor any other answer.
static constexpr long kPeerAlertTakenDownIndex = -1;

void KivvelViewController::showPeerAlert(PeerAlert kind, const std::string& title, const std::string& message,
                                         const std::shared_ptr<UIAlertViewDelegate>& delegate) {
    // The kind is the index into the array, which has Count places, so Count itself must not be
    // passed. Each place holds its alert weakly; an alert that has gone locks to null, and one
    // that is closed but still referenced is told apart by isVisible.
    auto& slot = peerAlerts_[static_cast<std::size_t>(kind)];
    if (auto up = slot.lock(); up && up->isVisible()) {
        up->dismissWithClickedButtonIndex(kPeerAlertTakenDownIndex, false);
    }
    auto alert = std::make_shared<UIAlertView>(title, message, delegate, kOKTitle);
    slot = alert;
    alert->show();
}

void KivvelViewController::takeDownPeerAlerts() {
    for (std::size_t i = 0; i < peerAlerts_.size(); ++i) {
        auto& slot = peerAlerts_[i];
        auto up = slot.lock();
        // With the present kinds, places 6 to 8, from VideoNotSupported on, stay up, and 0 to 5
        // are taken down.
        if (up && up->isVisible() && isAboutOwnAlbum(static_cast<PeerAlert>(i))) {
            // What the album did is the person's to read, so it stays until
            // she taps it; its button belonged to the transfer that ended, and
            // must not cancel one of a later pairing.
            up->setDelegate(nullptr);
            // The place keeps its reference, so a newer alert of the same kind can still replace
            // this one.
            continue;
        }
        if (up && up->isVisible()) up->dismissWithClickedButtonIndex(kPeerAlertTakenDownIndex, true);
        slot.reset();
    }
}

// ---------------------------------------------------------------------------
// Disconnection and the button animation

void KivvelViewController::gotDisconnectedFromBluetooth(const NSNotification& notification) {
    if (notification.name != kGotDisconnectedNotification) return;
    // A phone's pickers cover the screen; a pad's popovers stay and show
    // what is picked instead.
    if (!isPad() && presentedViewController()) dismissModalViewControllerAnimated(true);
    isConnected_ = false;
}

// Blocks all three buttons while they are moving. animateDone gives touches back only to the
// buttons that belong to the new state.
void KivvelViewController::setButtonTouchesEnabled(bool enabled) {
    connect_->setUserInteractionEnabled(enabled);
    disconnect_->setUserInteractionEnabled(enabled);
    send_->setUserInteractionEnabled(enabled);
}

void KivvelViewController::animateConnect() {
    connectedTo_->setText(kConnectedToText);
    soAndSosiPhone_->setHidden(false);
    // The last argument lines the send button up with the connect button's right edge: if that
    // edge is at 300 and the send button is 100 wide, it slides to x = 200.
    animateButtonOver(kAnimateConnectID, disconnect_->frame(), "LargeRedButton.png", "RedCorners.png",
                      CGRectGetMaxX(connect_->frame()) - send_->frame().size.width);
    // Set as the animation starts, not when it ends, so a connection request arriving in that half
    // second already finds the screen paired.
    isConnected_ = true;
}

void KivvelViewController::animateDisconnect() {
    connectedTo_->setText(kNotConnectedText);
    soAndSosiPhone_->setHidden(true);
    send_->setHidden(false);
    // The send button's left edge goes to the right edge of the screen area, so it slides out of
    // sight: to x = 320 on a screen 320 points wide. It has to be visible for the slide to show.
    animateButtonOver(kAnimateDisconnectID, connect_->frame(), "LargeGreenButton.png", "GreenCorners.png",
                      CGRectGetMaxX(UIScreen::mainScreen()->applicationFrame()));
    isConnected_ = false;
}

// The three animation views stretch over the button that will show when the
// animation is done (the left view never moves), and the send button slides.
void KivvelViewController::animateButtonOver(const std::string& animationID, CGRect target,
                                             const std::string& middleImage, const std::string& cornerImage,
                                             CGFloat sendX) {
    setButtonTouchesEnabled(false);
    connect_->setHidden(true);
    disconnect_->setHidden(true);
    buttonAnimationMiddleView_->setHidden(false);
    buttonAnimationLeftView_->setHidden(false);
    buttonAnimationRightView_->setHidden(false);
    buttonAnimationMiddleImageView_->setImage(myImageNamed(middleImage));
    buttonAnimationLeftImageView_->setImage(myImageNamed(cornerImage));
    buttonAnimationRightImageView_->setImage(myImageNamed(cornerImage));

    // Frame changes from here to commitAnimations are animated, while the hiding and image changes
    // above take effect at once.
    UIView::beginAnimations(animationID, nullptr);
    UIView::setAnimationDuration(kButtonAnimationDuration);
    UIView::setAnimationDelegate(shared_from_this());
    UIView::setAnimationDidStopSelector(&KivvelViewController::animateDone);
    const CGFloat leftWidth = buttonAnimationLeftView_->frame().size.width;
    CGRect right = buttonAnimationRightView_->frame();
    // The middle fills the target between the two corner views. For a target at x = 20 that is 280
    // wide, with corners of 10, it starts at 30 and is 260 wide. It ends at 290, which is also
    // where the right corner is placed, its own edge finishing at 300.
    buttonAnimationMiddleView_->setFrame(CGRectMake(target.origin.x + leftWidth, target.origin.y,
                                                    target.size.width - leftWidth - right.size.width,
                                                    target.size.height));
    buttonAnimationMiddleImageView_->setFrame(buttonAnimationMiddleView_->bounds());
    right.origin.x = CGRectGetMaxX(target) - right.size.width;
    buttonAnimationRightView_->setFrame(right);
    CGRect sendFrame = send_->frame();
    sendFrame.origin.x = sendX;
    send_->setFrame(sendFrame);
    UIView::commitAnimations();
}

// The finished flag is ignored, so an interrupted animation ends in the same state as a complete
// one. After a disconnect the send button stays untouchable, off the screen, until the next
// connect animation is done.
void KivvelViewController::animateDone(const std::string& animationID, bool, void*) {
    buttonAnimationMiddleView_->setHidden(true);
    buttonAnimationLeftView_->setHidden(true);
    buttonAnimationRightView_->setHidden(true);
    if (animationID == kAnimateConnectID) {
        disconnect_->setHidden(false);
        disconnect_->setUserInteractionEnabled(true);
        send_->setUserInteractionEnabled(true);
    } else if (animationID == kAnimateDisconnectID) {
        connect_->setHidden(false);
        connect_->setUserInteractionEnabled(true);
    }
}

std::shared_ptr<UIImage> KivvelViewController::myImageNamed(const std::string& name) {
    std::string file = name;
    if (isPad() && endsWithIgnoringCase(file, ".png")) file = file.substr(0, file.size() - 4) + "@2x.png";
    return UIImage::imageNamed(file);
}
