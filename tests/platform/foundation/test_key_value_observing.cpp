/*
 * Checks that an observer of a dotted key path hears a change of any key along the path, and
 * nothing else. Node supplies the objects to walk through, and Recorder notes each call. The steps
 * run in order on one chain of nodes, each starting from the path the earlier ones left.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/sim/Simulator.h"

namespace {

// An object with one to-one key, "next", and any number of plain keys.
class Node : public NSObject, public NSKeyValueCoding {
public:
    std::shared_ptr<Node> next;
    // Only "next" leads to another object. Other keys give null, which is enough because "size" is
    // announced by hand and its value is never looked at.
    Value valueForKey(const std::string& key) const override { return key == "next" ? Value(next) : Value(); }
    void setNext(std::shared_ptr<Node> node) {
        // The new node is in place before the change is announced, so that whoever follows the
        // path again on hearing it finds the new node. Assigning to the field directly changes the
        // path without a word to observers.
        next = std::move(node);
        NSDidChangeValueForKey(shared_from_this(), "next");
    }
};

class Recorder : public NSKeyValueObserver {
public:
    void observeValueForKeyPath(const std::string& keyPath, const std::shared_ptr<NSObject>& object,
                                const Dictionary&, void* context) override {
        // A wrong object or context shows up as extra text in the entry, so one string comparison
        // covers all three arguments.
        heard.push_back(keyPath + (object == expectedObject ? "" : " (other object)") +
                        (context == expectedContext ? "" : " (other context)"));
    }
    std::shared_ptr<NSObject> expectedObject;
    void* expectedContext = nullptr;
    std::vector<std::string> heard;
};

TEST(KeyValueObserving, DottedPathsHearEveryKeyAlongThePath) {
    Simulator sim;
    Device& phone = sim.addDevice();
    phone.run([&] {
        auto root = std::make_shared<Node>();
        auto middle = std::make_shared<Node>();
        auto leaf = std::make_shared<Node>();
        root->next = middle;
        middle->next = leaf;
        auto recorder = std::make_shared<Recorder>();
        int context = 0;
        recorder->expectedObject = root;
        recorder->expectedContext = &context;
        // From root the path runs over root's "next" and middle's "next" to leaf's "size". A
        // change of leaf's own "next" or of middle's "size" is thus not on it.
        NSAddObserverForKeyPath(root, recorder, "next.next.size", 0, &context);

        struct Step {
            std::function<void()> change;
            bool heard;
        };
        auto stranger = std::make_shared<Node>();
        const Step steps[] = {
            {[&] { NSDidChangeValueForKey(leaf, "size"); }, true},
            {[&] { NSDidChangeValueForKey(leaf, "sizes"); }, false},
            {[&] { NSDidChangeValueForKey(leaf, "next"); }, false},
            {[&] { NSDidChangeValueForKey(middle, "size"); }, false},
            {[&] { NSDidChangeValueForKey(stranger, "size"); }, false},
            {[&] { middle->setNext(stranger); }, true},
            {[&] { NSDidChangeValueForKey(leaf, "size"); }, false},  // no longer on the path
            {[&] { NSDidChangeValueForKey(stranger, "size"); }, true},
            {[&] { root->setNext(nullptr); }, true},
            {[&] { NSDidChangeValueForKey(stranger, "size"); }, false},
            {[&] { NSDidChangeValueForKey(root, "nextness"); }, false},
        };
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            recorder->heard.clear();
            steps[i].change();
            // Exactly one entry is expected, so a change reported twice fails too.
            EXPECT_EQ(recorder->heard, steps[i].heard ? std::vector<std::string>{"next.next.size"}
                                                       : std::vector<std::string>{})
                << "step " << i;
        }

        // Joins the chain again without an announcement, so that stranger is reachable over the
        // path once more when the observer is removed.
        root->next = middle;
        NSRemoveObserverForKeyPath(root.get(), recorder.get(), "next.next.size", &context);
        recorder->heard.clear();
        NSDidChangeValueForKey(stranger, "size");
        EXPECT_TRUE(recorder->heard.empty());
        EXPECT_EQ(NSObservationCount(root.get()), 0u);
    });
}

}  // namespace
