#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/MIPAlbumContentsTableViewCell.h"
#include "app/MIPRootViewController.h"
#include "platform/uikit/UITableViewController.h"

class ALAsset;
class ALAssetsGroup;
class UIBarButtonItem;
class UINavigationController;

// One album as a grid of thumbnails, four to a row. A tap on a photo hands
// it over at once; in multi-selection (the "multi.png" button) taps choose
// and unchoose photos, and Send hands them over in the order chosen.
class MIPAlbumContentsViewController : public UITableViewController,
                                       public MIPAlbumContentsTableViewCellSelectionDelegate {
public:
    explicit MIPAlbumContentsViewController(std::string nibName = "MIPAlbumContentsViewController");
    std::string className() const override { return "MIPAlbumContentsViewController"; }

    static inline const std::string kCellIdentifier = "Cell";
    static inline const std::string kRowInterface = "MIPAlbumContentsTableViewCell";
    static inline const std::string kMultiImageName = "multi.png";
    static inline const std::string kSendTitle = "Send";
    static inline const std::string kSelectPhotosTitle = "Select Photos";
    static inline const std::string kOnePhotoSelectedTitle = "1 Photo selected";
    static inline const std::string kMultiPhotoAlertTitle = "Multi-Photo Selection";
    static inline const std::string kMultiPhotoAlertMessage =
        "You cannot select multiple photos for sending because you have lost your connection.";
    static constexpr unsigned long kPhotosPerRow = 4;
    // lastSelectedRow when no row has a highlighted photo.
    static constexpr std::int32_t kNoRow = std::numeric_limits<std::int32_t>::max();

    // Held weakly, as the root screen holds them.
    std::shared_ptr<UINavigationController> navigationController() const;
    void setNavigationController(const std::shared_ptr<UINavigationController>& navigationController) {
        navigationController_ = navigationController;
    }
    std::shared_ptr<MIPRootViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<MIPRootViewControllerDelegate>& delegate) { delegate_ = delegate; }
    const std::shared_ptr<ALAssetsGroup>& assetsGroup() const { return assetsGroup_; }
    void setAssetsGroup(std::shared_ptr<ALAssetsGroup> group) { assetsGroup_ = std::move(group); }

    // The row interface file's outlet: the cell it just made.
    std::shared_ptr<MIPAlbumContentsTableViewCell> tmpCell() const { return tmpCell_.lock(); }
    void setTmpCell(const std::shared_ptr<MIPAlbumContentsTableViewCell>& cell) { tmpCell_ = cell; }

    const std::vector<std::shared_ptr<ALAsset>>& assets() const { return assets_; }
    // Indexes into assets() of the chosen photos, in the order chosen.
    const std::vector<long>& photoList() const { return photoList_; }
    std::int32_t lastSelectedRow() const { return lastSelectedRow_; }
    const std::string& savedTitle() const { return savedTitle_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidUnload() override;

    long tableViewNumberOfRowsInSection(const std::shared_ptr<UITableView>& tableView, long section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(const std::shared_ptr<UITableView>& tableView,
                                                                    const NSIndexPath& indexPath) override;

    void multiSelection();
    void cancelMulti();
    void sendPhotos();
    void albumContentsTableViewCellSelectedPhotoAtIndex(const std::shared_ptr<MIPAlbumContentsTableViewCell>& cell,
                                                        unsigned long index) override;

    // The title that counts the chosen photos.
    static std::string titleForSelectionCount(std::size_t count);

private:
    std::shared_ptr<UIBarButtonItem> makeMultiButton();
    void showMultiPhotoAlert();
    // Clears the highlights of the rows lastSelectedRow down to 0 that are in
    // sight, then forgets the row.
    void clearHighlightedRows();
    bool isPhotoViewMode() const;

    std::string nib_;
    std::weak_ptr<MIPAlbumContentsTableViewCell> tmpCell_;
    std::int32_t lastSelectedRow_ = kNoRow;
    std::shared_ptr<ALAssetsGroup> assetsGroup_;
    std::vector<std::shared_ptr<ALAsset>> assets_;
    std::vector<long> photoList_;
    std::string savedTitle_;
    std::weak_ptr<UINavigationController> navigationController_;
    std::weak_ptr<MIPRootViewControllerDelegate> delegate_;
};
