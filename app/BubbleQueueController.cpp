/*
 * Stores received photos and contacts as records and serves them to a flipped table as bubble
 * cells. Adding a record puts it at index 0 and reloads the table, which then asks for row counts,
 * heights and cells. A cell comes from the table's reuse pool, from the spare controller or from a
 * newly loaded one, and is refilled from its row's record whenever it is asked for. The height
 * path may load the first controller only to measure it; that one becomes the spare and serves the
 * next row that finds no reusable cell.
 */
#include "app/BubbleQueueController.h"

#include <utility>

#include "app/BubbleController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"

namespace {

// The queues that keep themselves alive, for as long as the process runs.
struct KeptQueues {
    std::vector<std::shared_ptr<BubbleQueueController>> queues;
};

}  // namespace

BubbleQueueController::BubbleQueueController() : UITableViewController(UITableViewStyle::Plain) {}

std::shared_ptr<BubbleQueueController> BubbleQueueController::createWithCoder() {
    auto queue = std::make_shared<BubbleQueueController>();
    // This reference keeps the queue alive after the caller drops the returned pointer.
    Device::require("BubbleQueueController initWithCoder").shared<KeptQueues>()->queues.push_back(queue);
    return queue;
}

void BubbleQueueController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    // Upside down: row 0 is drawn at the bottom.
    tableView()->setTransform(CGAffineTransformMakeScale(1, -1));
}

// --- Adding bubbles ---

void BubbleQueueController::addImageToQueueSize(std::shared_ptr<UIImage> thumb, std::uint64_t size) {
    addRecord(Dictionary{{BubbleController::kTypeKey, BubbleController::kImageType},
                         {BubbleController::kThumbKey, Value(std::move(thumb))},
                         {BubbleController::kSizeKey, size}});
}

void BubbleQueueController::addContactToQueueName(std::shared_ptr<UIImage> thumb, std::string name) {
    addRecord(Dictionary{{BubbleController::kTypeKey, BubbleController::kContactType},
                         {BubbleController::kThumbKey, Value(std::move(thumb))},
                         {BubbleController::kContactNameKey, std::move(name)}});
}

// The ID is read before the counter moves on, so the first three bubbles get 0, 1 and 2 and the
// array then reads 2, 1, 0. Inserting at the front raises the index of every older record by one,
// so a row number does not identify a bubble for long, while its ID stays the same.
void BubbleQueueController::addRecord(Dictionary record) {
    record[BubbleController::kIDKey] = queueIDCounter_++;
    queueArray_.insert(queueArray_.begin(), Value(std::move(record)));
    tableView()->reloadData();
}

// --- Bubble controllers ---

std::shared_ptr<BubbleController> BubbleQueueController::loadBubbleController() {
    const bool pad = UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Pad;
    // The queue passes itself as owner through shared_from_this, so a shared_ptr must already hold
    // it, as createWithCoder arranges.
    Array objects = NSBundle::mainBundle().loadNibNamed(pad ? kBubbleInterfacePad : kBubbleInterface,
                                                        shared_from_this());
    auto controller = objects.empty() ? nullptr : objects.front().objectAs<BubbleController>();
    // A failed load changes nothing: no controller is listed and the height stays unmeasured.
    if (!controller || !controller->view()) return nullptr;
    bubbleControllers_.push_back(controller);
    if (!bubbleHeight_) bubbleHeight_ = controller->view()->bounds().size.height;
    return controller;
}

std::shared_ptr<BubbleController> BubbleQueueController::freeBubbleController() {
    // The exchange empties spare_ while handing the controller over, so the same cell cannot be
    // given to two rows.
    if (spare_) return std::exchange(spare_, nullptr);
    return loadBubbleController();
}

// --- Table ---

std::optional<long> BubbleQueueController::numberOfSectionsInTableView(const std::shared_ptr<UITableView>&) {
    return 1;
}

long BubbleQueueController::tableViewNumberOfRowsInSection(const std::shared_ptr<UITableView>&, long) {
    return static_cast<long>(queueArray_.size());
}

std::shared_ptr<UITableViewCell> BubbleQueueController::tableViewCellForRowAtIndexPath(
    const std::shared_ptr<UITableView>& tableView, const NSIndexPath& indexPath) {
    // A reused cell is still its controller's view, so the controller comes back with it.
    std::shared_ptr<BubbleController> controller;
    if (auto reused = tableView->dequeueReusableCellWithIdentifier(kReuseIdentifier)) {
        // The cast gives null when the responder is not a BubbleController; the row then takes the
        // spare or a new one.
        controller = std::dynamic_pointer_cast<BubbleController>(reused->nextResponder());
    }
    if (!controller) controller = freeBubbleController();
    if (!controller) {
        throw NSException(NSInternalInconsistencyException, "Could not load NIB in bundle with name '" +
                                                                std::string(UI_USER_INTERFACE_IDIOM() ==
                                                                                    UIUserInterfaceIdiom::Pad
                                                                                ? kBubbleInterfacePad
                                                                                : kBubbleInterface) +
                                                                "'");
    }
    const auto& cell = controller->view();
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    // Flipped back, so it reads upright inside the flipped table.
    cell->setTransform(CGAffineTransformMakeScale(1, -1));
    // A negative row turns into a huge unsigned number, so the one comparison below catches it as
    // well as a row past the end; both are filled from an empty Value.
    const auto row = static_cast<std::size_t>(indexPath.row());
    controller->setInfo(row < queueArray_.size() ? queueArray_[row] : Value());
    return cell;
}

std::optional<CGFloat> BubbleQueueController::tableViewHeightForRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                                               const NSIndexPath& indexPath) {
    const bool hasBubble = indexPath.section() == 0 && indexPath.row() >= 0 &&
                           indexPath.row() < static_cast<long>(queueArray_.size());
    // Every bubble is its interface file's cell, and filling one changes no
    // size, so one measurement serves every row and no row makes a cell.
    if (hasBubble && !bubbleHeight_) spare_ = loadBubbleController();
    // After a failed load the height is still empty, so the row gets the spacing of 5 and the next
    // call tries again. A phone cell of 70 points gives rows of 75, a pad cell of 120 gives 125.
    if (!hasBubble || !bubbleHeight_) return kBubbleSpacing;
    return *bubbleHeight_ + kBubbleSpacing;
}

bool BubbleQueueController::tableViewWillDisplayCellForRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                                      const std::shared_ptr<UITableViewCell>& cell,
                                                                      const NSIndexPath&) {
    cell->setBackgroundColor(UIColor::clearColor());
    return true;
}
