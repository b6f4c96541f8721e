// Saving received items: photos and videos go to the saved-photos album,
// contacts (after the user agrees) to the address book; then the sounds, the
// bubble and, for a photo, the acknowledgement that lets the sender go on.
// Also the answers to alerts and to the progress panels' cancel button.
#include "app/BubbleQueueController.h"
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
        showAlert(kSaveErrorTitle, kSaveImageErrorMessage);
        // The sender waits for this photo's answer before it sends its next
        // one; without the cancel it would wait for good.
        sendAck(PacketCancel);
        return;
    }
    Dictionary context{{kSaveContextBytesKey, size}, {kSaveContextThumbKey, Value(receiveThumb_)}};
    receiveThumb_.reset();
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
    showAlert(kErrorSavingPhotoTitle, fill(kErrorSavingPhotoFormat, error->localizedDescription()));
    sendAck(PacketCancel);
}

// ---------------------------------------------------------------------------
// Videos

void KivvelViewController::saveVideoSize(const std::shared_ptr<NSURL>& movieURL, std::uint64_t size) {
    if (!receiveThumb_) {
        showAlert(kSaveErrorTitle, kSaveVideoErrorMessage);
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
        auto alert = std::make_shared<UIAlertView>("", kVideoNotSupportedMessage, self<KivvelViewController>(),
                                                   kOKTitle);
        alert->show();
    }
    receiveThumb_.reset();
}

void KivvelViewController::videoDidFinishSavingWithErrorContextInfo(const std::string&, const NSError* error,
                                                                    const Dictionary&) {
    if (!error) {
        playPopAndVibrate();
        endAlbumSave();
        return;
    }
    endAlbumSave();
    showAlert(kErrorSavingVideoTitle, fill(kErrorSavingVideoFormat, error->localizedDescription()));
}

// ---------------------------------------------------------------------------
// Contacts

void KivvelViewController::saveContact(const Data& personArchive) {
    ABRecordRef person = PersonArchiver::createPersonFromArchive(personArchive);
    if (!person) return;
    personToSave_ = person;
    auto alert = std::make_shared<UIAlertView>(
        kSaveContactTitle, fill(kSaveContactFormat, PersonArchiver::contactNameFromPerson(person)),
        self<KivvelViewController>(), kSaveContactYesTitle, std::vector<std::string>{kSaveContactNoTitle});
    // The thumbnail received with this contact goes with its alert.
    pendingContacts_.push_back({alert, person, receiveThumb_});
    incomingContactPrompt_ = alert;
    alert->show();
}

void KivvelViewController::withdrawIncomingContactPrompt() {
    auto prompt = incomingContactPrompt_.lock();
    incomingContactPrompt_.reset();
    // Through the answer handler, as NO: the contact, its thumbnail and its
    // entry go, and nothing is saved. An answered prompt is no longer shown,
    // and dismissing it does nothing.
    if (prompt && prompt->isVisible()) prompt->dismissWithClickedButtonIndex(kSaveContactNoIndex, true);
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

    PendingContact pending{{}, personToSave_, receiveThumb_};
    for (auto it = pendingContacts_.begin(); it != pendingContacts_.end(); ++it) {
        if (it->alert.lock() == alertView) {
            pending = std::move(*it);
            pendingContacts_.erase(it);
            break;
        }
    }
    if (incomingContactPrompt_.lock() == alertView) incomingContactPrompt_.reset();
    // The received thumbnail is used up, unless a newer item has brought its own.
    if (receiveThumb_ == pending.thumb) receiveThumb_.reset();
    if (personToSave_ == pending.person) personToSave_.reset();
    if (buttonIndex != kSaveContactYesIndex || !pending.person) return true;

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
    return true;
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
