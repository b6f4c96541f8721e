#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/Value.h"

// A request with the library's user agent (when it knows one); a POST with
// the body, its length and type when both body and type are given, else a
// GET with nothing attached. nullptr without a URL.
std::shared_ptr<NSMutableURLRequest> gad_requestForURL(const std::shared_ptr<NSURL>& url,
                                                       const std::optional<Data>& data,
                                                       const std::optional<Dictionary>& headers,
                                                       const std::optional<std::string>& type);
