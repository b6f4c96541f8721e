#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/uikit/UITableViewController.h"

class BubbleController;
class UIImage;

// The received photos and contacts, as bubbles on the main screen, newest
// first. The table is flipped upside down (and each bubble flipped back), so
// row 0, the newest bubble, is drawn at the bottom and older ones move up,
// like a conversation.
//
// queueArray holds one record per bubble (a dictionary: "Type" "Image" or
// "Contact", "Thumb" the thumbnail or null, "Size" for a photo, "ContactName"
// for a contact, "ID" from the queue's counter); index 0 is the newest.
//
// Bubble controllers come from the interface file "Bubble" ("Bubble-iPad"
// on a pad) and live for the rest of the run. Their cells are reused by the
// table, so only as many are made as rows are ever in sight at once.
class BubbleQueueController : public UITableViewController {
public:
    static inline const std::string kBubbleInterface = "Bubble";
    static inline const std::string kBubbleInterfacePad = "Bubble-iPad";
    static inline const std::string kReuseIdentifier = "Bubble";
    // Room left between two bubbles.
    static constexpr CGFloat kBubbleSpacing = 5;

    BubbleQueueController();
    // initWithCoder: (what the main interface file calls): a plain table
    // controller that keeps itself alive for the rest of the run.
    static std::shared_ptr<BubbleQueueController> createWithCoder();
    std::string className() const override { return "BubbleQueueController"; }

    const Array& queueArray() const { return queueArray_; }
    void setQueueArray(Array queue) { queueArray_ = std::move(queue); }
    // The identifier the next bubble gets.
    std::uint32_t queueIDCounter() const { return queueIDCounter_; }

    // addImageToQueue:size: — a photo bubble at the top of the queue (drawn at the bottom).
    void addImageToQueueSize(std::shared_ptr<UIImage> thumb, std::uint64_t size);
    // addContactToQueue:name: — a contact bubble; the thumbnail may be none.
    void addContactToQueueName(std::shared_ptr<UIImage> thumb, std::string name);

    // Every bubble controller loaded in this run.
    const std::vector<std::shared_ptr<BubbleController>>& bubbleControllers() const { return bubbleControllers_; }

    void viewDidLoad() override;
    std::optional<long> numberOfSectionsInTableView(const std::shared_ptr<UITableView>& tableView) override;
    long tableViewNumberOfRowsInSection(const std::shared_ptr<UITableView>& tableView, long section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(const std::shared_ptr<UITableView>& tableView,
                                                                    const NSIndexPath& indexPath) override;
    // The height of the row's bubble plus the spacing; the spacing alone for
    // a row that has no bubble.
    std::optional<CGFloat> tableViewHeightForRowAtIndexPath(const std::shared_ptr<UITableView>& tableView,
                                                            const NSIndexPath& indexPath) override;
    bool tableViewWillDisplayCellForRowAtIndexPath(const std::shared_ptr<UITableView>& tableView,
                                                   const std::shared_ptr<UITableViewCell>& cell,
                                                   const NSIndexPath& indexPath) override;

private:
    void addRecord(Dictionary record);
    // A new controller from the interface file; nullptr when it cannot be loaded.
    std::shared_ptr<BubbleController> loadBubbleController();
    // A controller whose cell the table does not hold: the spare, else a new one.
    std::shared_ptr<BubbleController> freeBubbleController();

    Array queueArray_;
    std::uint32_t queueIDCounter_ = 0;
    std::vector<std::shared_ptr<BubbleController>> bubbleControllers_;
    // Loaded to measure a row before any cell was asked for; the next cell uses it.
    std::shared_ptr<BubbleController> spare_;
    // A bubble's height as its interface file makes it (the table stretches
    // the cells it shows to the row's height, so shown cells cannot tell).
    std::optional<CGFloat> bubbleHeight_;
};
