// Arbitrary report templates and values through the purchase reports: the
// first line is a template, the next ones a product identifier, a price as
// decimal text and a transaction identifier. Values never add a parameter
// separator, a fragment or a blank to a URL (each is escaped as a URL
// parameter), and a price comes out with at most six decimals, never above
// the price.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ads/display/GADInAppPurchase.h"
#include "ads/display/GADInAppPurchaseTransactionReporter.h"
#include "platform/foundation/NSDecimalNumber.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSNumberFormatter.h"
#include "platform/foundation/NSString.h"

#include "FuzzDevice.h"

namespace {

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (out.size() < 4) {
        const std::size_t end = text.find('\n', from);
        out.emplace_back(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
        if (end == std::string_view::npos) break;
        from = end + 1;
    }
    out.resize(4);
    return out;
}

// Values only ever replace placeholders, which are removed otherwise.
void checkNoSeparatorAdded(const std::string& format, const std::string& url) {
    for (char c : {'&', '#', ' ', '?'}) {
        if (std::count(url.begin(), url.end(), c) > std::count(format.begin(), format.end(), c)) std::abort();
    }
}

// The reporter's price format, made once: opening one loads ICU's locale data.
const NSNumberFormatter& priceFormatter() {
    static NSNumberFormatter* formatter = [] {
        auto f = new NSNumberFormatter();
        f->setLocale(NSLocale::localeWithLocaleIdentifier("en_US"));
        f->setPositiveFormat("#.######");
        f->setNegativeFormat("-#.######");
        f->setRoundingMode(NSNumberFormatterRoundingMode::Floor);
        return f;
    }();
    return *formatter;
}

void checkPrice(const std::string& text) {
    auto price = NSDecimalNumber::decimalNumberWithString(text);
    if (!price) return;
    auto written = priceFormatter().stringFromNumber(price);
    if (!written || written->empty()) std::abort();
    const std::size_t point = written->find('.');
    if (point != std::string::npos && written->size() - point - 1 > 6) std::abort();
    auto back = NSDecimalNumber::decimalNumberWithString(*written);
    if (back && back->compare(*price) > 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto v = lines(std::string_view(reinterpret_cast<const char*>(bytes), size));
    const std::string& format = v[0];
    fuzzDevice().run([&] {
        GADInAppPurchase offer(nullptr);
        offer.setProductID(v[1]);
        offer.setQuantity(static_cast<long>(size % 12));
        checkNoSeparatorAdded(format, offer.expandedURLStringForURLStringFormat(format));
    });
    const Dictionary parameters{{"sku", Value(v[1])}, {"price", Value(v[2])}, {"transactionid", Value(v[3])},
                                {"quantity", Value("1")}, {"timestamp", Value("missing")}};
    const std::string built = GADInAppPurchaseTransactionReporter::conversionURLString(format, parameters);
    checkNoSeparatorAdded(format, built);
    // Text the platform's strings can hold (valid UTF-8) with no "@" in it,
    // so no "@key@" to fill, comes out as it went in.
    if (isValidUTF8(format) && format.find('@') == std::string::npos && built != format) std::abort();
    checkPrice(v[2]);
    return 0;
}
