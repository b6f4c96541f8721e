#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"
#include "platform/storekit/SKError.h"

class Device;
class SKPaymentQueue;
class SKProduct;


// What the application asks to buy: a product and a quantity.
class SKPayment : public NSObject {
public:
    SKPayment() = default;
    std::string className() const override { return "SKPayment"; }
    static std::shared_ptr<SKPayment> paymentWithProduct(const std::shared_ptr<SKProduct>& product);
    const std::optional<std::string>& productIdentifier() const { return productIdentifier_; }
    long quantity() const { return quantity_; }

protected:
    std::optional<std::string> productIdentifier_;
    long quantity_ = 1;
};

class SKMutablePayment : public SKPayment {
public:
    std::string className() const override { return "SKMutablePayment"; }
    static std::shared_ptr<SKMutablePayment> paymentWithProduct(const std::shared_ptr<SKProduct>& product);
    void setProductIdentifier(std::optional<std::string> identifier) { productIdentifier_ = std::move(identifier); }
    void setQuantity(long quantity) { quantity_ = quantity; }
};

enum class SKPaymentTransactionState : long {
    Purchasing = 0,
    Purchased = 1,
    Failed = 2,
    Restored = 3,
    Deferred = 4,
};

// One payment on its way through the store. It belongs to the device: until
// the application finishes it, it survives relaunches.
class SKPaymentTransaction : public NSObject {
public:
    SKPaymentTransaction(std::shared_ptr<const SKPayment> payment, SKPaymentTransactionState state)
        : payment_(std::move(payment)), state_(state) {}
    std::string className() const override { return "SKPaymentTransaction"; }
    // Never null; a planted transaction's payment may lack an identifier.
    const std::shared_ptr<const SKPayment>& payment() const { return payment_; }
    SKPaymentTransactionState transactionState() const { return state_; }
    // Set by the store once purchased or restored (or as a driver planted it).
    const std::optional<std::string>& transactionIdentifier() const { return identifier_; }
    const std::optional<Date>& transactionDate() const { return date_; }
    // Set when the state is Failed.
    const std::optional<NSError>& error() const { return error_; }

private:
    friend class SKPaymentQueue;
    std::shared_ptr<const SKPayment> payment_;
    SKPaymentTransactionState state_;
    std::optional<std::string> identifier_;
    std::optional<Date> date_;
    std::optional<NSError> error_;
};

class SKPaymentTransactionObserver {
public:
    virtual ~SKPaymentTransactionObserver() = default;
    virtual void paymentQueueUpdatedTransactions(const std::shared_ptr<SKPaymentQueue>& queue,
                                                 const std::vector<std::shared_ptr<SKPaymentTransaction>>& transactions) = 0;
    // Optional; false = not implemented.
    virtual bool paymentQueueRemovedTransactions(const std::shared_ptr<SKPaymentQueue>&,
                                                 const std::vector<std::shared_ptr<SKPaymentTransaction>>&) {
        return false;
    }
};

// The store's payment queue of the running application (one per process;
// the transactions it carries belong to the device). Observers are held
// weakly and hear every change on the main queue, on a later turn; a newly
// added observer hears the unfinished transactions there are. A payment
// starts as a purchasing transaction and waits for the person (the driver)
// to approve, cancel, fail or defer it.
class SKPaymentQueue : public NSObject {
public:
    std::string className() const override { return "SKPaymentQueue"; }
    static std::shared_ptr<SKPaymentQueue> defaultQueue();
    // DeviceFacts::canMakePayments; false under restrictions.
    static bool canMakePayments();

    void addTransactionObserver(const std::shared_ptr<SKPaymentTransactionObserver>& observer);
    void removeTransactionObserver(const std::shared_ptr<SKPaymentTransactionObserver>& observer);
    std::size_t observerCount() const;
    // A copy of the payment becomes a purchasing transaction.
    void addPayment(const std::shared_ptr<SKPayment>& payment);
    // Raises (NSException "NSInvalidArgumentException") for a null or a
    // purchasing transaction, as the platform does; finishing one that is
    // already finished does nothing.
    void finishTransaction(const std::shared_ptr<SKPaymentTransaction>& transaction);
    // The device's unfinished transactions, oldest first.
    std::vector<std::shared_ptr<SKPaymentTransaction>> transactions() const;

    // --- Driver (the person and the store) ---
    // Purchasing transactions the person has not decided on, oldest first.
    static std::vector<std::shared_ptr<SKPaymentTransaction>> waitingPayments(Device& device);
    // The person approves: purchased, with the store's next identifier and now as its date.
    static void approve(Device& device, const std::shared_ptr<SKPaymentTransaction>& transaction);
    // The person cancels: failed with SKErrorPaymentCancelled.
    static void cancel(Device& device, const std::shared_ptr<SKPaymentTransaction>& transaction);
    static void fail(Device& device, const std::shared_ptr<SKPaymentTransaction>& transaction, NSError error);
    // Waiting for someone else's approval.
    static void defer(Device& device, const std::shared_ptr<SKPaymentTransaction>& transaction);
    // A transaction in any state, as the store might bring one (another
    // device's purchase, a restore, one left from before): it is unfinished
    // and observers hear it.
    struct Planted {
        SKPaymentTransactionState state = SKPaymentTransactionState::Purchased;
        std::optional<std::string> productIdentifier;
        long quantity = 1;
        std::optional<std::string> transactionIdentifier;
        std::optional<Date> transactionDate;
        std::optional<NSError> error;
    };
    static std::shared_ptr<SKPaymentTransaction> plant(Device& device, Planted planted);
    // Every transaction finished on the device, in order.
    static std::vector<std::shared_ptr<SKPaymentTransaction>> finished(Device& device);
    // Forgets that record (a long run's driver keeps it short).
    static void clearFinished(Device& device);

private:
    // Every observer of the process hears these transactions on a later
    // main-queue turn.
    static void announce(Device& device, std::vector<std::shared_ptr<SKPaymentTransaction>> transactions);
    static void decide(Device& device, const std::shared_ptr<SKPaymentTransaction>& transaction,
                       SKPaymentTransactionState state, std::optional<NSError> error);

    std::vector<std::weak_ptr<SKPaymentTransactionObserver>> observers_;
};
