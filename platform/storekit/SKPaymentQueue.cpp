#include "platform/storekit/SKPaymentQueue.h"

#include "platform/sim/Device.h"

bool SKPaymentQueue::canMakePayments() { return Device::require("SKPaymentQueue").facts().canMakePayments; }
