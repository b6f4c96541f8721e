/*
 * Lists the saved-photos album of the photo library and opens it in a grid screen when its row is
 * tapped. Each appearance starts a new enumeration whose callbacks fill groups_, and the table is
 * reloaded once the end is signalled. A running number marks each enumeration, so that groups from
 * an earlier one are dropped. If the library refuses, the error code is turned into two texts and
 * shown on a modal screen.
 */
#include "app/MIPRootViewController.h"

#include "app/MIPAlbumContentsViewController.h"
#include "app/MIPAssetsDataIsInaccessibleViewController.h"
#include "app/MyImagePickerInterfaces.h"
#include "platform/assetslibrary/ALAssetsLibrary.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSString.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"

namespace {

const std::string kPrivacyExplanation =
    "Kivvel tries to preserve original photos as-is during transfer.  This may include any geolocation information "
    "that may be stored in your photos.  Kivvel does not use or store any location information.";

const std::string kDataUnavailableExplanation =
    "Opps!  There is some problem with your photo library.  Please try the following:  1. Open the Photos App and "
    "then come back to this App and try again. 2. If that doesn't help, reboot the Device and sync with iTunes one "
    "time.";

}  // namespace

MIPRootViewController::MIPRootViewController(std::string nibName) : nib_(std::move(nibName)) {}

// Prefers the controller that was set; if that was never set or has been released, falls back to
// the base class's own.
std::shared_ptr<UINavigationController> MIPRootViewController::navigationController() const {
    if (auto nav = navigationController_.lock()) return nav;
    return UITableViewController::navigationController();
}

void MIPRootViewController::loadView() {
    loadImagePickerInterface(nib_, shared_from_this());
    // Stops here with the interface's name in the message, rather than letting a later use of the
    // view fail with less to go on.
    if (!isViewLoaded()) {
        throw NSException(NSInternalInconsistencyException,
                          "The \"" + nib_ + "\" interface file did not set the view of its owner");
    }
}

void MIPRootViewController::viewWillAppear(bool animated) {
    UITableViewController::viewWillAppear(animated);
    // The album screen shows this shared toolbar for its Send button, so the list hides it again.
    if (auto nav = navigationController()) nav->setToolbarHidden(true, animated);
    setWantsFullScreenLayout(true);
}

void MIPRootViewController::viewDidAppear(bool animated) {
    UITableViewController::viewDidAppear(animated);
    // Made once and kept in a field, because the groups and assets a library returns are tied to
    // its lifetime.
    if (!assetsLibrary_) assetsLibrary_ = std::make_shared<ALAssetsLibrary>();
    groups_.clear();
    // If the first appearance is number 1 and a second raises the count to 2, a late group from
    // the first no longer matches and is not added to the new list.
    const std::uint64_t enumeration = ++enumeration_;
    // The callbacks can come after this screen is gone; a weak pointer lets them notice that
    // without keeping the screen alive.
    std::weak_ptr<MIPRootViewController> weak = self<MIPRootViewController>();
    assetsLibrary_->enumerateGroupsWithTypesUsingBlockFailureBlock(
        ALAssetsGroupSavedPhotos,
        [weak, enumeration](const std::shared_ptr<ALAssetsGroup>& group, bool* stop) {
            auto me = weak.lock();
            if (!me || me->enumeration_ != enumeration) {
                *stop = true;
                return;
            }
            // A null group marks the end of the enumeration, so the table is reloaded once for the
            // complete list.
            if (group) {
                me->groups_.push_back(group);
                return;
            }
            // Table views may be touched only on the main thread. By the time the block runs the
            // screen or its view may be gone, so both are checked again.
            dispatch_async(dispatch_get_main_queue(), [weak] {
                if (auto me = weak.lock(); me && me->isViewLoaded()) me->tableView()->reloadData();
            });
        },
        [weak](const NSError& error) {
            if (auto me = weak.lock()) me->showAccessError(error);
        });
}

void MIPRootViewController::viewDidUnload() {
    UITableViewController::viewDidUnload();
    // The next viewDidAppear makes a new library and fills the list again.
    assetsLibrary_.reset();
    groups_.clear();
}

// ---- The album list ----

long MIPRootViewController::tableViewNumberOfRowsInSection(const std::shared_ptr<UITableView>&, long) {
    return static_cast<long>(groups_.size());
}

std::shared_ptr<UITableViewCell> MIPRootViewController::tableViewCellForRowAtIndexPath(
    const std::shared_ptr<UITableView>& tableView, const NSIndexPath& indexPath) {
    auto cell = tableView->dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCellIdentifier);
    const auto row = static_cast<std::size_t>(indexPath.row());
    // groups_ is emptied at each appearance before the table is reloaded, so the table may still
    // ask for a row that is no longer there; it then gets a cell without new content.
    if (row < groups_.size()) {
        const auto& group = groups_[row];
        cell->imageView()->setImage(UIImage::imageWithCGImage(group->posterImage()));
        cell->textLabel()->setText(group->valueForProperty(ALAssetsGroupPropertyName).stringValue());
    }
    cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

bool MIPRootViewController::tableViewDidSelectRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                             const NSIndexPath& indexPath) {
    const auto row = indexPath.row();
    // The sign is tested before the cast, which would turn a negative row into a huge index.
    if (row < 0 || static_cast<std::size_t>(row) >= groups_.size()) return true;
    auto album = std::make_shared<MIPAlbumContentsViewController>("MIPAlbumContentsViewController");
    auto nav = navigationController();
    // The album screen gets the navigation controller and delegate directly, so its photos reach
    // the picker without passing through this screen. The group must be set before the push, since
    // the album is read as its screen appears.
    album->setNavigationController(nav);
    album->setDelegate(delegate());
    album->setAssetsGroup(groups_[static_cast<std::size_t>(row)]);
    if (nav) nav->pushViewController(album, true);
    return true;
}

void MIPRootViewController::dismissImagePicker() {
    if (auto d = delegate()) d->dismissImagePicker();
}

// ---- Access failures ----

MIPRootViewController::Explanations MIPRootViewController::explanationsForAccessError(
    long code, const std::string& systemVersion) {
    switch (code) {
        case ALAssetsLibraryAccessUserDeniedError:
        case ALAssetsLibraryAccessGloballyDeniedError: {
            // Before version 6 the switch was among the location settings.
            const bool beforeSix = compare(systemVersion, "6.0", NSNumericSearch) == NSOrderedAscending;
            return {std::string("In order to access photos, please enable location services for Kivvel in the "
                                "Settings App under ") +
                        (beforeSix ? "\"Location Services\"" : "\"Privacy->Photos\""),
                    kPrivacyExplanation};
        }
        case ALAssetsLibraryDataUnavailableError:
            // The empty second text leaves the lower view of the explanation screen blank.
            return {kDataUnavailableExplanation, ""};
        case ALAssetsLibraryWriteDiskSpaceError:
            return {"ALAssetsLibraryWriteDiskSpaceError", ""};
        case ALAssetsLibraryWriteDataEncodingError:
            return {"ALAssetsLibraryWriteDataEncodingError", ""};
        case ALAssetsLibraryWriteIncompatibleDataError:
            return {"ALAssetsLibraryWriteIncompatibleDataError", ""};
        case ALAssetsLibraryWriteInvalidDataError:
            return {"ALAssetsLibraryWriteInvalidDataError", ""};
        case ALAssetsLibraryWriteBusyError:
            return {"ALAssetsLibraryWriteBusyError", ""};
        case ALAssetsLibraryWriteFailedError:
            return {"ALAssetsLibraryWriteFailedError", ""};
        case ALAssetsLibraryUnknownError:
            return {"ALAssetsLibraryUnknownError", ""};
        default:
            return {"Reason unknown.", ""};
    }
}

void MIPRootViewController::showAccessError(const NSError& error) {
    // A reading that fails after the list has left the screen (the picker
    // closed meanwhile) has nobody to explain itself to.
    if (!isViewLoaded() || !view()->window()) return;
    auto screen =
        std::make_shared<MIPAssetsDataIsInaccessibleViewController>("MIPAssetsDataIsInaccessibleViewController");
    auto texts = explanationsForAccessError(error.code, UIDevice::currentDevice()->systemVersion());
    // Both texts must be in place before the screen is presented, because it copies them into its
    // views as it appears.
    screen->setExplanation1(std::move(texts.explanation1));
    screen->setExplanation2(std::move(texts.explanation2));
    screen->setModalTransitionStyle(UIModalTransitionStyle::CoverVertical);
    screen->setModalPresentationStyle(UIModalPresentationStyle::CurrentContext);
    presentViewController(screen, true);
}
