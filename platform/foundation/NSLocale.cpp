#include "platform/foundation/NSLocale.h"

#include <unicode/ucurr.h>
#include <unicode/uloc.h>

#include "platform/foundation/NSString.h"
#include "platform/sim/Device.h"

std::shared_ptr<NSLocale> NSLocale::currentLocale() {
    return std::make_shared<NSLocale>(Device::require("NSLocale::currentLocale").facts().localeIdentifier);
}

std::optional<std::string> NSLocale::currencyCode() const {
    // ICU guesses a region from the language; the platform names a currency
    // only for a locale that has its own region.
    char country[ULOC_COUNTRY_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getCountry(identifier_.c_str(), country, ULOC_COUNTRY_CAPACITY, &status);
    if (U_FAILURE(status) || country[0] == '\0') return std::nullopt;
    UChar code[4] = {};
    status = U_ZERO_ERROR;
    const int32_t length = ucurr_forLocale(identifier_.c_str(), code, 4, &status);
    if (U_FAILURE(status) || length != 3) return std::nullopt;
    return fromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(code), 3));
}
