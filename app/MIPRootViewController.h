#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UITableViewController.h"

class ALAssetsGroup;
class ALAssetsLibrary;
class UINavigationController;

// What the picker's screens hand up to the picker.
class MIPRootViewControllerDelegate {
public:
    virtual ~MIPRootViewControllerDelegate() = default;
    // The chosen photo-library assets (ALAsset objects), in the order chosen.
    virtual void myImagePickerControllerDidFinishPickingMediaWithArray(const Array& assets) = 0;
    virtual void dismissImagePicker() = 0;
};

// The picker's first screen: the photo library's saved-photos album, read
// again at every appearance. When the library may not be read, it shows why
// (MIPAssetsDataIsInaccessibleViewController).
class MIPRootViewController : public UITableViewController {
public:
    // initWithNibName:bundle: with the main bundle.
    explicit MIPRootViewController(std::string nibName = "MIPRootViewController");
    std::string className() const override { return "MIPRootViewController"; }

    static inline const std::string kCellIdentifier = "Cell";

    // The picker that shows this screen and hears of its results. Both are
    // held weakly: the picker owns this screen.
    std::shared_ptr<UINavigationController> navigationController() const;
    void setNavigationController(const std::shared_ptr<UINavigationController>& navigationController) {
        navigationController_ = navigationController;
    }
    std::shared_ptr<MIPRootViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<MIPRootViewControllerDelegate>& delegate) { delegate_ = delegate; }

    const std::shared_ptr<ALAssetsLibrary>& assetsLibrary() const { return assetsLibrary_; }
    const std::vector<std::shared_ptr<ALAssetsGroup>>& groups() const { return groups_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidUnload() override;

    long tableViewNumberOfRowsInSection(const std::shared_ptr<UITableView>& tableView, long section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(const std::shared_ptr<UITableView>& tableView,
                                                                    const NSIndexPath& indexPath) override;
    bool tableViewDidSelectRowAtIndexPath(const std::shared_ptr<UITableView>& tableView,
                                          const NSIndexPath& indexPath) override;

    void dismissImagePicker();

    // The two texts of the explanation screen for an error of the photo
    // library, on a system of the given version.
    struct Explanations {
        std::string explanation1;
        std::string explanation2;
    };
    static Explanations explanationsForAccessError(long code, const std::string& systemVersion);

private:
    // The failure closure of the album enumeration.
    void showAccessError(const NSError& error);

    std::string nib_;
    std::weak_ptr<UINavigationController> navigationController_;
    std::weak_ptr<MIPRootViewControllerDelegate> delegate_;
    std::shared_ptr<ALAssetsLibrary> assetsLibrary_;
    std::vector<std::shared_ptr<ALAssetsGroup>> groups_;
    // Counts the enumerations begun, so that groups from one that an
    // appearance since has replaced are not added.
    std::uint64_t enumeration_ = 0;
};
