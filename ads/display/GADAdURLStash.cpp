/*
 * A locked map from canonical page URL to the view that shows the page. Adding, removing and
 * looking up all turn the URL into its key through canonicalURLForURL before they take the lock,
 * so differently written forms of one URL meet in one entry.
 */
#include "ads/display/GADAdURLStash.h"

#include <map>
#include <mutex>

#include "platform/sim/Device.h"
#include "platform/uikit/UIView.h"

namespace {

// Never held together with the interceptor's lock.
struct URLStash {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<UIView>> views;
};

// The map belongs to the current Device and is not a global variable.
URLStash& urlStash() { return *Device::require("GADAdURLStash").shared<URLStash>(); }

std::string canonicalKey(const std::shared_ptr<NSURL>& url) {
    auto canonical = GADAdURLStash::canonicalURLForURL(url);
    return canonical ? canonical->absoluteString() : std::string();
}

}  // namespace

std::shared_ptr<NSURL> GADAdURLStash::canonicalURLForURL(const std::shared_ptr<NSURL>& url) {
    if (!url) return nullptr;
    auto host = url->host();
    if (url->port() || !host || host->empty()) return url;
    std::string text = url->absoluteString();
    const std::string withPort = *host + ":80";
    // With host "ads.test", "//ads.test/a/#top" becomes "//ads.test:80/a/#top" here and
    // "//ads.test:80/a" below. Stepping past the inserted text matters: the host is part of it and
    // would be found again without end.
    for (std::size_t at = 0; (at = text.find(*host, at)) != std::string::npos; at += withPort.size()) {
        text.replace(at, host->size(), withPort);
    }
    if (auto hash = text.rfind('#'); hash != std::string::npos) text.erase(hash);
    if (!text.empty() && text.back() == '/') text.pop_back();
    return NSURL::URLWithString(text);
}

void GADAdURLStash::add(const std::shared_ptr<NSURL>& url, const std::shared_ptr<UIView>& view) {
    std::string key = canonicalKey(url);
    if (key.empty()) return;
    auto& stash = urlStash();
    std::lock_guard guard(stash.lock);
    // A second view under the same key replaces the first.
    stash.views[key] = view;
}

void GADAdURLStash::remove(const std::shared_ptr<NSURL>& url) {
    std::string key = canonicalKey(url);
    if (key.empty()) return;
    auto& stash = urlStash();
    std::lock_guard guard(stash.lock);
    stash.views.erase(key);
}

std::shared_ptr<UIView> GADAdURLStash::viewForURL(const std::shared_ptr<NSURL>& url) {
    std::string key = canonicalKey(url);
    if (key.empty()) return nullptr;
    auto& stash = urlStash();
    std::lock_guard guard(stash.lock);
    auto it = stash.views.find(key);
    // Gives nullptr too when the view has gone but its entry is still there; count includes such
    // entries.
    return it == stash.views.end() ? nullptr : it->second.lock();
}

bool GADAdURLStash::hasStashedURLs() { return count() > 0; }

std::size_t GADAdURLStash::count() {
    auto& stash = urlStash();
    std::lock_guard guard(stash.lock);
    return stash.views.size();
}
