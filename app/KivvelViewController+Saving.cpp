// Saving received items: photos and videos go to the saved-photos album,
// contacts (after the user agrees) to the address book; then the sounds, the
// bubble and, for a photo, the acknowledgement that lets the sender go on.
// Also the answers to alerts and to the progress panels' cancel button.
#include <algorithm>
#include <utility>

#include "app/BubbleQueueController.h"
#include "app/ImageManipulator.h"
#include "app/KivvelViewController.h"
#include "app/PersonArchive.h"
#include "app/TransferPacket.h"
#include "platform/addressbook/ABAddressBook.h"
#include "platform/avfoundation/AVAudioPlayer.h"
#include "platform/avfoundation/AudioToolbox.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Scheduler.h"
#include "platform/foundation/NSURL.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIPhotoAlbum.h"

namespace {

// "%@" of a format filled with the text.
std::string fill(const std::string& format, const std::string& text) {
    std::string result = format;
    auto at = result.find("%@");
    if (at != std::string::npos) result.replace(at, 2, text);
    return result;
}

const Dictionary& dictionaryOf(const Value& value) {
    static const Dictionary empty;
    const Dictionary* dictionary = value.dictionary();
    return dictionary ? *dictionary : empty;
}

const Value& entry(const Dictionary& dictionary, const std::string& key) {
    static const Value none;
    auto it = dictionary.find(key);
    return it == dictionary.end() ? none : it->second;
}

}  // namespace

// ---------------------------------------------------------------------------
// The save indicator and the sounds

void KivvelViewController::beginAlbumSave() {
    if (saveIndicatorView_) saveIndicatorView_->setHidden(false);
    if (saveIndicator_) saveIndicator_->startAnimating();
    ++numberOfImagesSaving_;
}

void KivvelViewController::endAlbumSave() {
    if (numberOfImagesSaving_ > 0) --numberOfImagesSaving_;
    if (numberOfImagesSaving_ != 0) return;
    if (saveIndicatorView_) saveIndicatorView_->setHidden(true);
    if (saveIndicator_) saveIndicator_->stopAnimating();
}

void KivvelViewController::playPopAndVibrate() {
    if (popSoundPlayer_) popSoundPlayer_->play();
    AudioServicesPlaySystemSound(kSystemSoundID_Vibrate);
}

// ---------------------------------------------------------------------------
// Photos

void KivvelViewController::saveImageSize(const std::shared_ptr<UIImage>& image, std::uint64_t size) {
    if (!receiveThumb_ || !image) {
        showPeerAlert(PeerAlert::PhotoSaveError, kSaveErrorTitle, kSaveImageErrorMessage);
        // The sender waits for this photo's answer before it sends its next
        // one; without the cancel it would wait for good.
        sendAck(PacketCancel);
        return;
    }
    // The default that stood in for a thumbnail too large to decode showed in
    // the panel; the bubble gets the photo's own, made as a sender makes one.
    std::shared_ptr<UIImage> thumb = receiveThumb_;
    if (receiveThumbStandsIn_) {
        if (auto made = ImageManipulator::rescaleImageToSize(image, CGSizeMake(kThumbSide, kThumbSide))) thumb = made;
    }
    Dictionary context{{kSaveContextBytesKey, size}, {kSaveContextThumbKey, Value(std::move(thumb))}};
    receiveThumb_.reset();
    receiveThumbStandsIn_ = false;
    beginAlbumSave();
    std::weak_ptr<KivvelViewController> weak = weakSelf<KivvelViewController>();
    UIImageWriteToSavedPhotosAlbum(
        image, shared_from_this(),
        [weak](const std::shared_ptr<UIImage>& saved, const NSError* error, const Value& contextInfo) {
            if (auto self = weak.lock()) self->imageDidFinishSavingWithErrorContextInfo(saved, error, dictionaryOf(contextInfo));
        },
        Value(std::move(context)));
}

void KivvelViewController::imageDidFinishSavingWithErrorContextInfo(const std::shared_ptr<UIImage>&,
                                                                    const NSError* error,
                                                                    const Dictionary& contextInfo) {
    if (!error) {
        playPopAndVibrate();
        endAlbumSave();
        if (bubbleQueueController_) {
            bubbleQueueController_->addImageToQueueSize(entry(contextInfo, kSaveContextThumbKey).objectAs<UIImage>(),
                                                        entry(contextInfo, kSaveContextBytesKey).unsignedIntegerValue());
        }
        sendAck(AckItemSaved);
        return;
    }
    AudioServicesPlaySystemSound(kSystemSoundID_Vibrate);
    endAlbumSave();
    if (popSoundPlayer_) popSoundPlayer_->play();
    showPeerAlert(PeerAlert::PhotoAlbumError, kErrorSavingPhotoTitle,
                  fill(kErrorSavingPhotoFormat, error->localizedDescription()));
    sendAck(PacketCancel);
}

// ---------------------------------------------------------------------------
// Videos

void KivvelViewController::saveVideoSize(const std::shared_ptr<NSURL>& movieURL, std::uint64_t size) {
    if (!receiveThumb_) {
        showPeerAlert(PeerAlert::VideoSaveError, kSaveErrorTitle, kSaveVideoErrorMessage);
        return;
    }
    Dictionary context{{kSaveContextBytesKey, size}, {kSaveContextThumbKey, Value(receiveThumb_)}};
    std::string path = movieURL ? movieURL->path() : std::string();
    if (UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(path)) {
        beginAlbumSave();
        std::weak_ptr<KivvelViewController> weak = weakSelf<KivvelViewController>();
        UISaveVideoAtPathToSavedPhotosAlbum(
            path, shared_from_this(),
            [weak](const std::string& videoPath, const NSError* error, const Value& contextInfo) {
                if (auto self = weak.lock()) {
                    self->videoDidFinishSavingWithErrorContextInfo(videoPath, error, dictionaryOf(contextInfo));
                }
            },
            Value(std::move(context)));
    } else {
        // Its "OK" cancels the transfer on the sender's side.
        showPeerAlert(PeerAlert::VideoNotSupported, "", kVideoNotSupportedMessage, self<KivvelViewController>());
    }
    receiveThumb_.reset();
    receiveThumbStandsIn_ = false;
}

void KivvelViewController::videoDidFinishSavingWithErrorContextInfo(const std::string&, const NSError* error,
                                                                    const Dictionary&) {
    if (!error) {
        playPopAndVibrate();
        endAlbumSave();
        return;
    }
    endAlbumSave();
    showPeerAlert(PeerAlert::VideoAlbumError, kErrorSavingVideoTitle,
                  fill(kErrorSavingVideoFormat, error->localizedDescription()));
}

// ---------------------------------------------------------------------------
// Contacts

void KivvelViewController::saveContact(const Data& personArchive) {
    ABRecordRef person = PersonArchiver::createPersonFromArchive(personArchive);
    if (!person) return;
    const bool roomToAsk = contactPromptsUp() < kMaxContactPromptsUp;
    if (!roomToAsk && waitingContacts_.size() >= kMaxContactsWaiting) {
        // More contacts than a person answers at once: this one is refused
        // as an item that cannot be received.
        refuseIncoming();
        return;
    }
    personToSave_ = person;
    // The thumbnail received with this contact goes with its prompt.
    PendingContact pending{{}, person, receiveThumb_, ++contactsReceived_};
    incomingContact_ = pending.number;
    if (roomToAsk) {
        askAboutContact(std::move(pending));
    } else {
        // Asked about once an earlier prompt is answered.
        waitingContacts_.push_back(std::move(pending));
    }
}

void KivvelViewController::askAboutContact(PendingContact pending) {
    auto alert = std::make_shared<UIAlertView>(
        kSaveContactTitle, fill(kSaveContactFormat, PersonArchiver::contactNameFromPerson(pending.person)),
        self<KivvelViewController>(), kSaveContactYesTitle, std::vector<std::string>{kSaveContactNoTitle});
    pending.alert = alert;
    pendingContacts_.push_back(std::move(pending));
    alert->show();
}

std::size_t KivvelViewController::contactPromptsUp() {
    std::erase_if(pendingContacts_, [](const PendingContact& pending) {
        auto alert = pending.alert.lock();
        return !alert || !alert->isVisible();
    });
    return pendingContacts_.size();
}

void KivvelViewController::askWaitingContacts() {
    while (!waitingContacts_.empty() && contactPromptsUp() < kMaxContactPromptsUp) {
        PendingContact next = std::move(waitingContacts_.front());
        waitingContacts_.pop_front();
        askAboutContact(std::move(next));
    }
}

void KivvelViewController::withdrawIncomingContactPrompt() {
    const std::uint64_t number = std::exchange(incomingContact_, 0);
    if (number == 0) return;
    // Still waiting for its prompt: it leaves the queue, nothing asked, nothing saved.
    if (std::erase_if(waitingContacts_, [number](const PendingContact& pending) { return pending.number == number; })) {
        return;
    }
    auto asked = std::find_if(pendingContacts_.begin(), pendingContacts_.end(),
                              [number](const PendingContact& pending) { return pending.number == number; });
    if (asked == pendingContacts_.end()) return;
    // Through the answer handler, as NO: the contact, its thumbnail and its
    // entry go, and nothing is saved. An answered prompt is no longer shown,
    // and dismissing it does nothing.
    if (auto prompt = asked->alert.lock(); prompt && prompt->isVisible()) {
        prompt->dismissWithClickedButtonIndex(kSaveContactNoIndex, true);
    }
}

bool KivvelViewController::alertViewWillDismissWithButtonIndex(const std::shared_ptr<UIAlertView>& alertView,
                                                               long buttonIndex) {
    if (!alertView || alertView->title() != kSaveContactTitle) {
        // A progress panel's cancel button, or the "OK" of the unsupported-video alert.
        if (buttonIndex == 0) {
            sendAck(PacketCancel);
            stopSending();
            // At once, not on the peer's AckCancel: a last chunk already on
            // its way would otherwise complete and save the item.
            stopReceiving();
        }
        return true;
    }

    answerContactPrompt(alertView, buttonIndex);
    // A contact waiting for a prompt is asked about in the room this one leaves.
    askWaitingContacts();
    return true;
}

void KivvelViewController::answerContactPrompt(const std::shared_ptr<UIAlertView>& alertView, long buttonIndex) {
    PendingContact pending{{}, personToSave_, receiveThumb_};
    for (auto it = pendingContacts_.begin(); it != pendingContacts_.end(); ++it) {
        if (it->alert.lock() == alertView) {
            pending = std::move(*it);
            pendingContacts_.erase(it);
            break;
        }
    }
    if (pending.number != 0 && incomingContact_ == pending.number) incomingContact_ = 0;
    // The received thumbnail is used up, unless a newer item has brought its own.
    if (receiveThumb_ == pending.thumb) receiveThumb_.reset();
    if (personToSave_ == pending.person) personToSave_.reset();
    if (buttonIndex != kSaveContactYesIndex || !pending.person) return;

    switch (ABAddressBookGetAuthorizationStatus()) {
    case kABAuthorizationStatusAuthorized:
        addContactToAddressBookWithThumb(pending.person, pending.thumb);
        break;
    case kABAuthorizationStatusNotDetermined: {
        NSError error;
        ABAddressBookRef addressBook = ABAddressBookCreateWithOptions(&error);
        if (!addressBook) {
            showContactSaveError(&error);
            break;
        }
        // The user's answer arrives on another queue while the main thread
        // waits for it. The simulated world runs every queue on this one
        // thread, so waiting means running the queued work until the answer
        // is in. Should the answer not come while waiting (nobody has answered
        // the prompt yet), it finishes on the main queue whenever it comes.
        struct AccessAnswer {
            std::optional<bool> granted;
            bool handled = false;
        };
        auto answer = std::make_shared<AccessAnswer>();
        dispatch_queue_t mainQueue = dispatch_get_main_queue();
        std::weak_ptr<KivvelViewController> weak = weakSelf<KivvelViewController>();
        ABRecordRef person = pending.person;
        std::shared_ptr<UIImage> thumb = pending.thumb;
        ABAddressBookRequestAccessWithCompletion(
            addressBook, [answer, mainQueue, weak, person, thumb](bool granted, const NSError*) {
                answer->granted = granted;
                dispatch_async(mainQueue, [answer, weak, person, thumb] {
                    if (answer->handled) return;
                    answer->handled = true;
                    if (auto self = weak.lock()) self->finishContactAccess(*answer->granted, person, thumb);
                });
            });
        // The main thread waits for the answer: everything else of the device
        // goes on, its own queued work stays queued.
        Device& device = Device::require("the address book's access request");
        Scheduler& scheduler = device.scheduler();
        for (int turn = 0; !answer->granted && turn < kAccessWaitTurns; ++turn) {
            if (!scheduler.runOneExcept(device.mainQueue().get())) break;
        }
        if (answer->granted && !answer->handled) {
            answer->handled = true;
            finishContactAccess(*answer->granted, person, thumb);
        }
        break;
    }
    case kABAuthorizationStatusRestricted:
    case kABAuthorizationStatusDenied:
    default:
        showAlert(kSaveErrorTitle, kContactPermissionMessage);
        break;
    }
}

void KivvelViewController::finishContactAccess(bool granted, const ABRecordRef& person,
                                               const std::shared_ptr<UIImage>& thumb) {
    if (granted) {
        addContactToAddressBookWithThumb(person, thumb);
    } else {
        showAlert(kSaveErrorTitle, kContactPermissionMessage);
    }
}

void KivvelViewController::showContactSaveError(const NSError* error) {
    bool notPermitted =
        error && error->domain == ABAddressBookErrorDomain && error->code == kABOperationNotPermittedByUserError;
    showAlert(kSaveErrorTitle, notPermitted ? kContactPermissionMessage : kSaveContactErrorMessage);
}

void KivvelViewController::addContactToAddressBookWithThumb(const ABRecordRef& person,
                                                            const std::shared_ptr<UIImage>& thumb) {
    NSError error;
    ABAddressBookRef addressBook = ABAddressBookCreateWithOptions(&error);
    bool saved = addressBook && ABAddressBookAddRecord(addressBook, person, &error) &&
                 ABAddressBookSave(addressBook, &error);
    if (!saved) {
        // Nothing was saved: no success sound and no bubble.
        showContactSaveError(&error);
        return;
    }
    playPopAndVibrate();
    if (numberOfImagesSaving_ == 0) {
        if (saveIndicatorView_) saveIndicatorView_->setHidden(true);
        if (saveIndicator_) saveIndicator_->stopAnimating();
    }
    if (bubbleQueueController_) {
        bubbleQueueController_->addContactToQueueName(thumb, PersonArchiver::contactNameFromPerson(person));
    }
    if (personToSave_ == person) personToSave_.reset();
}
