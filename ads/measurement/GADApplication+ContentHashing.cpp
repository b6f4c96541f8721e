/*
 * Samples the text on screen at a fixed interval and ranks the resulting records. The scheduler
 * fires on the main queue, where runContentWalk reads the views; the text itself goes to a serial
 * queue, which builds one record per walk and puts it in contentQueue_.
 * fingerprintWithServedPenaltyDeduction reads on that same queue, so it never meets a half-built
 * record. Starting creates the queues and the scheduler; stopping ends the ticks but leaves the
 * gathered records readable.
 */
#include <algorithm>
#include <limits>

#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADScheduler.h"
#include "ads/measurement/GADContentQueue.h"
#include "ads/measurement/GADMeasurementSettings.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr std::uint32_t kDefaultCapacity = 10;
constexpr double kDefaultInterval = 10.0;
// Each walk visits the whole view tree; a tiny interval from the server would
// make the walks follow each other without pause.
constexpr double kSmallestInterval = 1.0;

}  // namespace

void GADApplication::startContentHashing() {
    // A live scheduler marks hashing as running, so a second start changes nothing.
    // stopContentHashing clears it, and the next start then builds new queues and begins with no
    // records.
    if (scheduler_) return;
    serialQueue_ = dispatch_queue_create("com.vozodo.rerid.content-hashing");
    // A second handle on the same queue. stopContentHashing drops serialQueue_ but not this one,
    // so later fingerprint reads still take their turn behind tasks a last walk has queued.
    contentLockQueue_ = serialQueue_;
    auto capacity = static_cast<std::uint32_t>(
        GADIntegerSetting("/vozodo/ads/content_queue_maximum_capacity", 0, std::numeric_limits<std::uint32_t>::max())
            .value_or(kDefaultCapacity));
    // A zero or negative interval would make the timer spin the clock.
    double interval = GADFiniteDoubleSetting("/vozodo/ads/traversal_interval").value_or(kDefaultInterval);
    // The order matters: -3 becomes the default 10, while 0.25 is raised to 1. Clamping first
    // would turn -3 into 1 and the default would never apply.
    if (interval <= 0) interval = kDefaultInterval;
    interval = std::max(interval, kSmallestInterval);
    contentQueue_ = std::make_shared<GADContentQueue>(capacity);
    scheduler_ = GADScheduler::create(interval);
    auto traverser = std::make_shared<GADViewHierarchyTraverser>();
    // The application owns the scheduler, which holds the block, so a strong capture here would
    // keep the application alive through its own member.
    std::weak_ptr<GADApplication> weak = self<GADApplication>();
    dispatch_queue_t serialQueue = serialQueue_;
    // Held weakly so that a walk left over from before a restart does not keep the replaced
    // content queue alive.
    std::weak_ptr<GADContentQueue> contentQueue = contentQueue_;
    scheduler_->taskIDScheduledOnQueueBlock(dispatch_get_main_queue(), [weak, traverser, serialQueue, contentQueue] {
        if (auto application = weak.lock()) application->runContentWalk(traverser, serialQueue, contentQueue);
    });
    scheduler_->start();
}

void GADApplication::stopContentHashing() {
    serialQueue_.reset();
    if (scheduler_) scheduler_->stop();
    scheduler_.reset();
}

void GADApplication::runContentWalk(const std::shared_ptr<GADViewHierarchyTraverser>& traverser,
                                    const dispatch_queue_t& serialQueue,
                                    const std::weak_ptr<GADContentQueue>& contentQueue) {
    // Stays null when there is no key window or no root controller; the traverser is still called
    // and its completion block decides what follows.
    std::shared_ptr<UIView> root;
    if (auto window = UIApplication::sharedApplication()->keyWindow()) {
        if (auto controller = window->rootViewController()) root = controller->view();
    }
    // Both blocks need the same record, but it can't be built before the first view supplies its
    // number, so they share a holder that starts out empty.
    auto record = std::make_shared<std::shared_ptr<GADContent>>();
    traverser->traverseViewTraversalBlockCompletionBlock(
        root,
        [record, serialQueue](const std::shared_ptr<UIView>& view, std::int32_t number) {
            if (!*record) *record = std::make_shared<GADContent>(static_cast<std::uint32_t>(number));
            std::string text = GADVisibleTextOfView(view);
            // Empty text changes no record; most views show none, so queuing
            // their no-op updates would cost a hashing-queue task per view.
            if (text.empty()) return;
            auto content = *record;
            // Updates are queued in the order the views are visited, and only the text crosses
            // over, so the hashing queue never touches a view.
            dispatch_async(serialQueue, [content, text = std::move(text)] { content->updateContentWithText(text); });
        },
        [record, serialQueue, contentQueue](bool traversed) {
            if (!traversed) return;
            // Queued behind the text updates of this walk, so the fingerprint is read once they
            // have been applied. An unfinished walk returns earlier and its record is dropped.
            dispatch_async(serialQueue, [record, contentQueue] {
                auto content = *record;
                auto queue = contentQueue.lock();
                if (!content || !queue || content->fingerprint().empty()) return;
                // Runs before the insertion, while the new record is not yet in the queue it is
                // compared with.
                queue->deduplicate(content);
                queue->enqueueContent(content);
            });
        });
}

std::optional<std::string> GADApplication::fingerprintWithServedPenaltyDeduction() {
    std::optional<std::string> fingerprint;
    auto take = [&] {
        if (!contentQueue_) return;
        if (auto best = contentQueue_->contentWithHighestScore()) {
            best->deductServedPenalty();
            fingerprint = best->fingerprint();
        }
    };
    // Before the first start there is no queue to wait for, and take then finds no contentQueue_
    // and leaves the result empty. Must not be called from a task on the hashing queue, since
    // dispatch_sync would wait for itself.
    if (contentLockQueue_) {
        dispatch_sync(contentLockQueue_, take);
    } else {
        take();
    }
    return fingerprint;
}
