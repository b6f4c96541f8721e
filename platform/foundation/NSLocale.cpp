#include "platform/foundation/NSLocale.h"

#include "platform/sim/Device.h"

std::shared_ptr<NSLocale> NSLocale::currentLocale() {
    return std::make_shared<NSLocale>(Device::require("NSLocale::currentLocale").facts().localeIdentifier);
}
