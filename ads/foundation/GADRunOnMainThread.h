#pragma once

#include <functional>

// Runs the block before returning when called on the main thread; otherwise
// queues it on the main queue and returns at once.
void GADRunOnMainThread(const std::function<void()>& block);

// Runs the block on the main thread and returns when it has run: at once on
// the main thread, otherwise queued there while the caller waits.
void GADRunOnMainThreadAndWait(const std::function<void()>& block);
