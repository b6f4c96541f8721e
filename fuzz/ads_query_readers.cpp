// Arbitrary text as a URL through the ads library's query readers and appenders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ads/foundation/NSURL+GADNSURLUtilities.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    auto url = NSURL::URLWithString(text);
    if (!url) return 0;
    for (const char* key : {"x", "adurl", ""}) {
        auto values = gad_parameterValuesForKey(*url, key);
        if (values && values->empty()) std::abort();  // nothing is nil, never an empty list
        (void)gad_parameterValueForKey(*url, key);
    }
    (void)gad_dictionaryFromQueryParametersAndConvertKeysToLowercase(*url, true);
    (void)gad_dictionaryFromQueryParametersAndConvertKeysToLowercase(*url, false);
    (void)gad_impressionTicket(*url);
    (void)gad_absoluteStringWithoutFragmentComponent(*url);
    auto appended = gad_appendQueryParameters(*url, Dictionary{{"k", Value("v w")}});
    if (appended && url->host()) {
        // In a hierarchical URL the new pair is readable from the query,
        // whatever was there before (a fragment or a landing page included).
        auto values = gad_parameterValuesForKey(*appended, "k");
        if (!values) std::abort();
    }
    return 0;
}
