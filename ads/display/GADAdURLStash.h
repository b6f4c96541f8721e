#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"

class UIView;

// The base URLs of ad pages with their views, so that the MRAID interceptor
// can tell a script request of an ad page (by its referer) from any other
// request of the process. Class operations only; the register is per
// process, keyed by the canonical URL, with its own lock because the
// interceptor asks from the URL loading queue. Views are held weakly: an ad
// view removes its own entry when it goes away.
class GADAdURLStash : public NSObject {
public:
    std::string className() const override { return "GADAdURLStash"; }

    // Each canonicalizes first and does nothing (answers nullptr) when the
    // URL has no canonical form.
    static void add(const std::shared_ptr<NSURL>& url, const std::shared_ptr<UIView>& view);
    static void remove(const std::shared_ptr<NSURL>& url);
    static std::shared_ptr<UIView> viewForURL(const std::shared_ptr<NSURL>& url);
    static bool hasStashedURLs();
    static std::size_t count();

    // A port-less URL gains ":80" after every occurrence of its host text and
    // loses its fragment and one trailing "/", so that a page URL and its
    // referer written with a fragment or a trailing slash meet; a URL with an
    // explicit port, or without a host, stays as it is. nullptr in, or text
    // that no longer makes a URL, gives nullptr.
    static std::shared_ptr<NSURL> canonicalURLForURL(const std::shared_ptr<NSURL>& url);
};
