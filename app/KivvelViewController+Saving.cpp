// Saving received items: the album, the address book, and the answers to
// alerts and progress panels. (Being written.)
#include "app/KivvelViewController.h"

void KivvelViewController::saveImageSize(const std::shared_ptr<UIImage>&, std::uint64_t) {}
void KivvelViewController::imageDidFinishSavingWithErrorContextInfo(const std::shared_ptr<UIImage>&, const NSError*,
                                                                    const Dictionary&) {}
void KivvelViewController::saveVideoSize(const std::shared_ptr<NSURL>&, std::uint64_t) {}
void KivvelViewController::videoDidFinishSavingWithErrorContextInfo(const std::string&, const NSError*,
                                                                    const Dictionary&) {}
void KivvelViewController::saveContact(const Data&) {}
bool KivvelViewController::alertViewWillDismissWithButtonIndex(const std::shared_ptr<UIAlertView>&, long) {
    return true;
}
void KivvelViewController::addContactToAddressBookWithThumb(const ABRecordRef&, const std::shared_ptr<UIImage>&) {}
