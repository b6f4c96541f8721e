#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"

class Device;

// A set of at most `maxCapacity` objects that any thread may use: adds are
// queued, takes and clears wait for the set's queue (so they must not be
// called from it). A memory warning empties it.
class GADCacheSet : public NSObject {
public:
    // initWithMaxCapacity:
    static std::shared_ptr<GADCacheSet> create(std::uint32_t maxCapacity);
    ~GADCacheSet() override;
    std::string className() const override { return "GADCacheSet"; }

    // Dropped without notice when the set is full or holds the object.
    virtual void addObject(const std::shared_ptr<NSObject>& object);
    // Takes one object out; nullptr when empty.
    virtual std::shared_ptr<NSObject> anyObject();
    void removeAllObjects();
    std::uint32_t maxCapacity() const { return maxCapacity_; }

protected:
    GADCacheSet() = default;
    // Subclasses made by their own factories call this once made.
    virtual void initWithMaxCapacity(std::uint32_t maxCapacity);

private:
    std::shared_ptr<NSObject> observer_;
    Device* observerDevice_ = nullptr;
    dispatch_queue_t lockQueue_;
    std::vector<std::shared_ptr<NSObject>> set_;
    std::uint32_t maxCapacity_ = 0;
};
