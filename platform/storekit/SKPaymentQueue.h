#pragma once

// The store's payment queue: for now only whether purchases are allowed
// (DeviceFacts::canMakePayments; false under restrictions).
class SKPaymentQueue {
public:
    static bool canMakePayments();
};
