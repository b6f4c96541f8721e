/*
 * Holds the latest walks' text records and produces the walks that visit a view tree. The queue
 * keeps a map by sequence number beside a deque in storing order, and its changes go through paths
 * that update both. The traverser lists the tree at once on the calling thread, then hands out one
 * visit at a time and reports completion last.
 */
#include "ads/measurement/GADContentQueue.h"

#include <algorithm>
#include <set>
#include <vector>

#include "platform/uikit/UITextView.h"
#include "platform/webkit/UIWebView.h"
#include "platform/uikit/UIView.h"

void GADContentQueue::enqueueContent(const std::shared_ptr<GADContent>& content) {
    if (!content || size_ == 0) return;
    // A record stored again under its number replaces itself, not a neighbour.
    remove(content->sequenceNumber());
    // The old copy is already gone here, so storing 5 again in a full queue of 4, 5, 6 evicts
    // nothing and leaves 4, 6, 5.
    if (contents_.size() >= size_) remove(sequenceNumbers_.front());
    contents_[content->sequenceNumber()] = content;
    sequenceNumbers_.push_back(content->sequenceNumber());
}

// Both containers must lose the number together, because contentWithHighestScore looks up every
// deque entry with at(), which throws on a missing key.
void GADContentQueue::remove(std::uint32_t sequenceNumber) {
    if (!contents_.erase(sequenceNumber)) return;
    sequenceNumbers_.erase(std::remove(sequenceNumbers_.begin(), sequenceNumbers_.end(), sequenceNumber),
                           sequenceNumbers_.end());
}

void GADContentQueue::deduplicate(const std::shared_ptr<GADContent>& content) {
    if (!content) return;
    // Numbers are collected first because erasing from the map inside the loop would invalidate
    // its iterator.
    std::set<std::uint32_t> marked;
    for (const auto& [number, stored] : contents_) {
        if (stored == content || stored->fingerprint() != content->fingerprint()) continue;
        // The smaller number counts as older: for a given record 7, a match at 3 drops 3, while a
        // match at 9 drops 7 itself.
        marked.insert(std::min(number, content->sequenceNumber()));
    }
    for (std::uint32_t number : marked) remove(number);
}

std::shared_ptr<GADContent> GADContentQueue::contentWithHighestScore() const {
    std::shared_ptr<GADContent> best;
    for (std::uint32_t number : sequenceNumbers_) {
        const auto& content = contents_.at(number);
        if (content->score() > 0 && (!best || content->score() > best->score())) best = content;
    }
    return best;
}

std::shared_ptr<GADContent> GADContentQueue::contentWithSequenceNumber(std::uint32_t sequenceNumber) const {
    auto it = contents_.find(sequenceNumber);
    return it == contents_.end() ? nullptr : it->second;
}

GADViewHierarchyTraverser::GADViewHierarchyTraverser()
    : SDKLowPrioritySerialQueue_(dispatch_queue_create("com.vozodo.rerid.view-hierarchy")) {}

void GADViewHierarchyTraverser::traverseViewTraversalBlockCompletionBlock(const std::shared_ptr<UIView>& view,
                                                                          TraversalBlock traversal,
                                                                          CompletionBlock completion) {
    if (!completion) return;
    dispatch_queue_t main = dispatch_get_main_queue();
    // A refused walk still answers, with false and on a later main-queue turn, never inside this
    // call.
    if (traversing_ || !view || !traversal) {
        dispatch_async(main, [completion] { completion(false); });
        return;
    }
    traversing_ = true;
    // The unsigned detour makes the counter wrap after INT32_MAX instead of overflowing a signed
    // integer.
    sequenceNumber_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(sequenceNumber_) + 1);
    const std::int32_t number = sequenceNumber_;
    auto shared = std::make_shared<TraversalBlock>(std::move(traversal));
    std::vector<std::shared_ptr<UIView>> stack{view};
    while (!stack.empty()) {
        // Weak references let a view die between listing and visit; its visit is then skipped.
        std::weak_ptr<UIView> visited = stack.back();
        stack.pop_back();
        if (auto v = visited.lock()) stack.insert(stack.end(), v->subviews().begin(), v->subviews().end());
        dispatch_async(SDKLowPrioritySerialQueue_, [main, visited, shared, number] {
            // Waiting for the main queue keeps the serial queue from queuing the next visit early,
            // so main-thread work can run in between.
            dispatch_sync(main, [&] {
                if (auto v = visited.lock()) (*shared)(v, number);
            });
        });
    }
    auto self = this->self<GADViewHierarchyTraverser>();
    // Queued behind all visits on the serial queue, so completion(true) follows the last of them.
    dispatch_async(SDKLowPrioritySerialQueue_, [self, main, completion] {
        dispatch_async(main, [completion] { completion(true); });
        self->traversing_ = false;
    });
}

std::string GADVisibleTextOfView(const std::shared_ptr<UIView>& view) {
    if (auto text = std::dynamic_pointer_cast<UITextView>(view)) return text->text();
    // A page's text as its own scripts leave it; a page that gives none adds nothing.
    if (auto web = std::dynamic_pointer_cast<UIWebView>(view)) {
        return web->stringByEvaluatingJavaScriptFromString("document.body.innerText");
    }
    return std::string();
}
