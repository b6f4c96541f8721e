#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "ads/measurement/GADContent.h"
#include "platform/foundation/NSObject.h"

// The content records of the latest walks, at most `size`, oldest dropped
// first. Used from one queue at a time.
class GADContentQueue : public NSObject {
public:
    // initWithQueueSize:
    explicit GADContentQueue(std::uint32_t size) : size_(size) {}
    std::string className() const override { return "GADContentQueue"; }

    void enqueueContent(const std::shared_ptr<GADContent>& content);
    // Drops the older of every pair of records with the given record's fingerprint.
    void deduplicate(const std::shared_ptr<GADContent>& content);
    // The record with the greatest score above 0; the oldest wins a tie.
    std::shared_ptr<GADContent> contentWithHighestScore() const;
    std::shared_ptr<GADContent> contentWithSequenceNumber(std::uint32_t sequenceNumber) const;
    std::size_t count() const { return contents_.size(); }
    std::uint32_t size() const { return size_; }

private:
    void remove(std::uint32_t sequenceNumber);

    std::map<std::uint32_t, std::shared_ptr<GADContent>> contents_;
    std::deque<std::uint32_t> sequenceNumbers_;
    std::uint32_t size_;
};

// Walks the tree below a view, each visit a main-queue turn of its own
// ordered by a low-priority serial queue, so that a large hierarchy never
// blocks the main thread in one piece. One walk at a time.
class GADViewHierarchyTraverser : public NSObject {
public:
    using TraversalBlock = std::function<void(const std::shared_ptr<class UIView>&, std::int32_t sequenceNumber)>;
    using CompletionBlock = std::function<void(bool traversed)>;

    GADViewHierarchyTraverser();
    std::string className() const override { return "GADViewHierarchyTraverser"; }

    void traverseViewTraversalBlockCompletionBlock(const std::shared_ptr<class UIView>& view, TraversalBlock traversal,
                                                   CompletionBlock completion);
    bool traversing() const { return traversing_; }
    void setTraversing(bool traversing) { traversing_ = traversing; }
    std::int32_t sequenceNumber() const { return sequenceNumber_; }

private:
    dispatch_queue_t SDKLowPrioritySerialQueue_;
    bool traversing_ = false;
    std::int32_t sequenceNumber_ = 0;
};

// The text a view shows for fingerprinting: a text view's text, the empty
// text for views that show none.
std::string GADVisibleTextOfView(const std::shared_ptr<class UIView>& view);
