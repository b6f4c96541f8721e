/*
 * Keeps a ledger of payments per device and reports changes to the observers of the process. A
 * payment enters as a purchasing transaction, a driver call changes its state, and
 * finishTransaction moves it from the unfinished list to the finished one. News goes out as a
 * block on the main queue, so callers return before observers hear it. The blocks carry pointers
 * to the shared transactions, not snapshots: when a payment is added and approved before the main
 * queue turns, both calls show it as purchased.
 */
#include "platform/storekit/SKPaymentQueue.h"

#include <algorithm>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSDate.h"
#include "platform/sim/DeviceState.h"
#include "platform/storekit/SKProduct.h"

namespace {

// What the store holds for one device.
struct PaymentLedger {
    std::vector<std::shared_ptr<SKPaymentTransaction>> unfinished;
    std::vector<std::shared_ptr<SKPaymentTransaction>> finished;
    // Advanced only by a purchase: the first approval gets 1000000000000001 and the next
    // 1000000000000002, however many payments failed in between.
    long long nextIdentifier = 1000000000000001LL;
};

PaymentLedger& ledgerFor(Device& device) { return deviceState<PaymentLedger>(device); }

bool isWaiting(const std::shared_ptr<SKPaymentTransaction>& t) {
    return t->transactionState() == SKPaymentTransactionState::Purchasing;
}

}  // namespace

// A null product still gives a payment, with no identifier and a quantity of 1.
std::shared_ptr<SKPayment> SKPayment::paymentWithProduct(const std::shared_ptr<SKProduct>& product) {
    auto payment = std::make_shared<SKPayment>();
    if (product) payment->productIdentifier_ = product->productIdentifier();
    return payment;
}

std::shared_ptr<SKMutablePayment> SKMutablePayment::paymentWithProduct(const std::shared_ptr<SKProduct>& product) {
    auto payment = std::make_shared<SKMutablePayment>();
    if (product) payment->setProductIdentifier(product->productIdentifier());
    return payment;
}

std::shared_ptr<SKPaymentQueue> SKPaymentQueue::defaultQueue() {
    return Device::require("SKPaymentQueue::defaultQueue").shared<SKPaymentQueue>();
}

bool SKPaymentQueue::canMakePayments() { return Device::require("SKPaymentQueue").facts().canMakePayments; }

void SKPaymentQueue::addTransactionObserver(const std::shared_ptr<SKPaymentTransactionObserver>& observer) {
    if (!observer) return;
    // An observer that is already registered returns here, so adding it twice neither doubles its
    // calls nor repeats the unfinished transactions to it.
    for (const auto& o : observers_)
        if (o.lock() == observer) return;
    observers_.push_back(observer);
    // A copy, because the ledger may change before the block below runs.
    auto unfinished = ledgerFor(Device::require("SKPaymentQueue")).unfinished;
    if (unfinished.empty()) return;
    // What is left from before reaches the newcomer alone.
    std::weak_ptr<SKPaymentTransactionObserver> weak = observer;
    auto queue = self<SKPaymentQueue>();
    // The block holds the observer weakly, so pending news does not keep it alive, but it holds
    // the queue strongly because it passes it on.
    dispatch_async(dispatch_get_main_queue(), [weak, queue, unfinished] {
        auto o = weak.lock();
        if (!o) return;
        std::vector<std::shared_ptr<SKPaymentTransaction>> still;
        // Drops what was finished since the observer was added. With A and B copied and A finished
        // meanwhile, only B is reported; with both finished there is no call.
        const auto& now = ledgerFor(Device::require("SKPaymentQueue")).unfinished;
        for (const auto& t : unfinished)
            if (std::find(now.begin(), now.end(), t) != now.end()) still.push_back(t);
        if (!still.empty()) o->paymentQueueUpdatedTransactions(queue, still);
    });
}

void SKPaymentQueue::removeTransactionObserver(const std::shared_ptr<SKPaymentTransactionObserver>& observer) {
    // Also sweeps out observers that have died, which addTransactionObserver leaves in the list.
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [&](const auto& o) { return o.expired() || o.lock() == observer; }),
                     observers_.end());
}

// Dead entries may still sit in the list, so its size would count too many.
std::size_t SKPaymentQueue::observerCount() const {
    return static_cast<std::size_t>(
        std::count_if(observers_.begin(), observers_.end(), [](const auto& o) { return !o.expired(); }));
}

void SKPaymentQueue::addPayment(const std::shared_ptr<SKPayment>& payment) {
    if (!payment) throw NSException("NSInvalidArgumentException", "addPayment: payment must not be nil");
    Device& device = Device::require("SKPaymentQueue::addPayment");
    // The queue keeps its own copy: later changes to a mutable payment do not reach it.
    auto copy = std::make_shared<SKPayment>(static_cast<const SKPayment&>(*payment));
    auto transaction = std::make_shared<SKPaymentTransaction>(copy, SKPaymentTransactionState::Purchasing);
    // Recorded before the announcement, so the transaction is already in the ledger when an
    // observer hears of it.
    ledgerFor(device).unfinished.push_back(transaction);
    announce(device, {transaction});
}

void SKPaymentQueue::finishTransaction(const std::shared_ptr<SKPaymentTransaction>& transaction) {
    if (!transaction) throw NSException("NSInvalidArgumentException", "finishTransaction: transaction must not be nil");
    // Checked before the ledger is searched, so a purchasing transaction raises even when this
    // device does not hold it.
    if (isWaiting(transaction)) {
        throw NSException("NSInvalidArgumentException", "Cannot finish a purchasing transaction");
    }
    Device& device = Device::require("SKPaymentQueue::finishTransaction");
    PaymentLedger& ledger = ledgerFor(device);
    // Matched by pointer, not by identifier, which a failed transaction may not have. One that is
    // not in the list is ignored and sends no removal news.
    auto it = std::find(ledger.unfinished.begin(), ledger.unfinished.end(), transaction);
    if (it == ledger.unfinished.end()) return;
    ledger.unfinished.erase(it);
    ledger.finished.push_back(transaction);
    auto queue = self<SKPaymentQueue>();
    dispatch_async(dispatch_get_main_queue(), [queue, transaction] {
        // A copy, since a callback may add or remove observers and that would invalidate the
        // iteration over the member.
        auto observers = queue->observers_;
        for (const auto& weak : observers)
            if (auto o = weak.lock()) o->paymentQueueRemovedTransactions(queue, {transaction});
    });
}

std::vector<std::shared_ptr<SKPaymentTransaction>> SKPaymentQueue::transactions() const {
    return ledgerFor(Device::require("SKPaymentQueue::transactions")).unfinished;
}

void SKPaymentQueue::announce(Device& device, std::vector<std::shared_ptr<SKPaymentTransaction>> transactions) {
    // The driver names its device by argument while the calls below take none, so the scope
    // supplies it.
    Device::Scope scope(&device);
    dispatch_async(dispatch_get_main_queue(), [transactions] {
        // Looked up when the block runs: this method is static and has no queue of its own.
        auto queue = defaultQueue();
        // Observers as they are when the news arrives; one added meanwhile
        // already heard the unfinished ones.
        auto observers = queue->observers_;
        for (const auto& weak : observers)
            if (auto o = weak.lock()) o->paymentQueueUpdatedTransactions(queue, transactions);
    });
}

std::vector<std::shared_ptr<SKPaymentTransaction>> SKPaymentQueue::waitingPayments(Device& device) {
    std::vector<std::shared_ptr<SKPaymentTransaction>> out;
    for (const auto& t : ledgerFor(device).unfinished)
        if (isWaiting(t)) out.push_back(t);
    return out;
}

void SKPaymentQueue::decide(Device& device, const std::shared_ptr<SKPaymentTransaction>& transaction,
                            SKPaymentTransactionState state, std::optional<NSError> error) {
    // Only the first decision counts. Cancelling after an approval leaves the transaction
    // purchased and announces nothing.
    if (!transaction || !isWaiting(transaction)) return;
    Device::Scope scope(&device);
    PaymentLedger& ledger = ledgerFor(device);
    transaction->state_ = state;
    transaction->error_ = std::move(error);
    // A failed transaction keeps its identifier and date unset and uses up no number.
    if (state == SKPaymentTransactionState::Purchased) {
        transaction->identifier_ = std::to_string(ledger.nextIdentifier++);
        transaction->date_ = dateNow();
    }
    // Deciding does not take the transaction out of the unfinished list; it stays there until the
    // application finishes it.
    announce(device, {transaction});
}

void SKPaymentQueue::approve(Device& device, const std::shared_ptr<SKPaymentTransaction>& transaction) {
    decide(device, transaction, SKPaymentTransactionState::Purchased, std::nullopt);
}

void SKPaymentQueue::cancel(Device& device, const std::shared_ptr<SKPaymentTransaction>& transaction) {
    decide(device, transaction, SKPaymentTransactionState::Failed,
           NSError::make(SKErrorDomain, SKErrorPaymentCancelled, "Cannot connect to iTunes Store"));
}

void SKPaymentQueue::fail(Device& device, const std::shared_ptr<SKPaymentTransaction>& transaction, NSError error) {
    decide(device, transaction, SKPaymentTransactionState::Failed, std::move(error));
}

void SKPaymentQueue::defer(Device& device, const std::shared_ptr<SKPaymentTransaction>& transaction) {
    // The same guard as in decide, but no error, identifier or date is touched here.
    if (!transaction || !isWaiting(transaction)) return;
    Device::Scope scope(&device);
    transaction->state_ = SKPaymentTransactionState::Deferred;
    announce(device, {transaction});
}

// Takes the fields as given, without checking that they fit the state, and draws no number from
// the ledger. One planted as purchasing also appears in waitingPayments and can be decided like an
// added payment.
std::shared_ptr<SKPaymentTransaction> SKPaymentQueue::plant(Device& device, Planted planted) {
    auto payment = std::make_shared<SKMutablePayment>();
    payment->setProductIdentifier(planted.productIdentifier);
    payment->setQuantity(planted.quantity);
    auto transaction = std::make_shared<SKPaymentTransaction>(payment, planted.state);
    transaction->identifier_ = std::move(planted.transactionIdentifier);
    transaction->date_ = planted.transactionDate;
    transaction->error_ = std::move(planted.error);
    ledgerFor(device).unfinished.push_back(transaction);
    announce(device, {transaction});
    return transaction;
}

std::vector<std::shared_ptr<SKPaymentTransaction>> SKPaymentQueue::finished(Device& device) {
    return ledgerFor(device).finished;
}

// The unfinished transactions and the identifier counter stay, so later purchases go on numbering
// where they were.
void SKPaymentQueue::clearFinished(Device& device) { ledgerFor(device).finished.clear(); }
