#pragma once

#include <functional>

// Runs the block before returning when called on the main thread; otherwise
// queues it on the main queue and returns at once.
void GADRunOnMainThread(const std::function<void()>& block);
