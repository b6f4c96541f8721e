/*
 * Duplicates extras so that setting parameters on one leaves the other unchanged.
 */
#include "ads/mediation/GADExtras.h"

std::shared_ptr<GADExtras> GADExtras::copy() const {
    auto copy = std::make_shared<GADExtras>();
    copy->setAdditionalParameters(additionalParameters_);
    return copy;
}
