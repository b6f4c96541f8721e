#pragma once

#include <memory>

class GADActiveViewMonitor;

// Told after every sample a monitor takes, on the main thread.
class GADActiveViewMonitorDelegate {
public:
    virtual ~GADActiveViewMonitorDelegate() = default;
    virtual void activeViewMonitorDidRefresh(const std::shared_ptr<GADActiveViewMonitor>& monitor) = 0;
};
