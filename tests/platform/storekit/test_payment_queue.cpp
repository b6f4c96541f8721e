/*
 * Tests purchases from both sides. The application's side adds payments, observers and product
 * requests inside phone.run; the static functions that take a Device stand for the person and the
 * store, who approve, cancel, fail or answer. Observers and delegates are told on a later turn of
 * the scheduler, so a test has to call runUntilIdle or advance before it reads what they wrote
 * down. Payment observers are held weakly, so the test must own them for as long as they should
 * hear anything.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSDate.h"
#include "platform/sim/Simulator.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/storekit/SKProduct.h"

namespace {

// Writes down every update as "<product> <state>" and every removal as
// "removed <product>".
struct QueueObserver : SKPaymentTransactionObserver {
    std::vector<std::string> heard;
    void paymentQueueUpdatedTransactions(const std::shared_ptr<SKPaymentQueue>&,
                                         const std::vector<std::shared_ptr<SKPaymentTransaction>>& ts) override {
        for (const auto& t : ts)
            heard.push_back(t->payment()->productIdentifier().value_or("?") + " " +
                            std::to_string(static_cast<long>(t->transactionState())));
    }
    bool paymentQueueRemovedTransactions(const std::shared_ptr<SKPaymentQueue>&,
                                         const std::vector<std::shared_ptr<SKPaymentTransaction>>& ts) override {
        for (const auto& t : ts) heard.push_back("removed " + t->payment()->productIdentifier().value_or("?"));
        return true;
    }
};

struct PaymentQueueTest : ::testing::Test {
    // Adds a payment as the application would and returns its transaction as the store sees it.
    // The newest waiting payment is taken to be the one just added; null means that none is
    // waiting.
    std::shared_ptr<SKPaymentTransaction> pay(const std::string& product, long quantity = 1) {
        phone.run([&] {
            auto payment = std::make_shared<SKMutablePayment>();
            payment->setProductIdentifier(product);
            payment->setQuantity(quantity);
            SKPaymentQueue::defaultQueue()->addPayment(payment);
            // The queue keeps its own copy.
            payment->setQuantity(99);
        });
        auto waiting = SKPaymentQueue::waitingPayments(phone);
        return waiting.empty() ? nullptr : waiting.back();
    }
    // Kept apart from the set-up so that each test decides when its observer joins.
    void observe() {
        phone.run([&] { SKPaymentQueue::defaultQueue()->addTransactionObserver(observer); });
    }

    Simulator sim;
    Device& phone = sim.addDevice();
    // The only strong reference to the observer, so resetting it makes the observer go.
    std::shared_ptr<QueueObserver> observer = std::make_shared<QueueObserver>();
};

TEST_F(PaymentQueueTest, ThePersonDecidesEachPaymentAndObserversHearOnALaterTurn) {
    observe();
    struct Case {
        const char* product;
        // What the person does with the payment, as a pointer to one of the queue's static
        // functions.
        void (*decide)(Device&, const std::shared_ptr<SKPaymentTransaction>&);
        SKPaymentTransactionState state;
        std::optional<long> errorCode;
    };
    const std::vector<Case> cases{
        {"approved", &SKPaymentQueue::approve, SKPaymentTransactionState::Purchased, std::nullopt},
        {"cancelled", &SKPaymentQueue::cancel, SKPaymentTransactionState::Failed, SKErrorPaymentCancelled},
        {"deferred", &SKPaymentQueue::defer, SKPaymentTransactionState::Deferred, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        observer->heard.clear();
        auto t = pay(c.product, 3);
        ASSERT_TRUE(t);
        // Still 3 and not the 99 that pay() writes to its payment object after adding it.
        EXPECT_EQ(t->payment()->quantity(), 3);
        EXPECT_TRUE(observer->heard.empty()) << "not while the payment is added";
        // Delivers the waiting state before the decision is made, so that the observer hears two
        // separate updates.
        sim.runUntilIdle();
        c.decide(phone, t);
        sim.runUntilIdle();
        const std::string product = c.product;
        // An approved payment, for example, is heard as "approved 0" while it waits and then as
        // "approved 1".
        EXPECT_EQ(observer->heard, (std::vector<std::string>{product + " 0",
                                                             product + " " + std::to_string(static_cast<long>(c.state))}));
        EXPECT_EQ(t->transactionState(), c.state);
        // Of these three outcomes, only a purchase is given an identifier.
        EXPECT_EQ(t->transactionIdentifier().has_value(), c.state == SKPaymentTransactionState::Purchased);
        EXPECT_EQ(t->error() ? std::optional<long>(t->error()->code) : std::nullopt, c.errorCode);
    }
    auto failed = pay("failed");
    SKPaymentQueue::fail(phone, failed, NSError::make(SKErrorDomain, SKErrorPaymentNotAllowed));
    sim.runUntilIdle();
    EXPECT_EQ(failed->error()->code, SKErrorPaymentNotAllowed);
    // Each approval gets the store's next identifier.
    auto first = pay("a"), second = pay("b");
    SKPaymentQueue::approve(phone, first);
    SKPaymentQueue::approve(phone, second);
    EXPECT_NE(first->transactionIdentifier(), second->transactionIdentifier());
    EXPECT_TRUE(first->transactionDate());
}

TEST_F(PaymentQueueTest, FinishingRaisesForAWaitingOrNullTransactionAndForgetsTheOthers) {
    observe();
    auto t = pay("gems");
    phone.run([&] {
        auto queue = SKPaymentQueue::defaultQueue();
        // The transaction is still waiting for the person's decision, and finishing it at this
        // point raises.
        EXPECT_THROW(queue->finishTransaction(t), NSException);
        EXPECT_THROW(queue->finishTransaction(nullptr), NSException);
    });
    SKPaymentQueue::approve(phone, t);
    sim.runUntilIdle();
    phone.run([&] {
        auto queue = SKPaymentQueue::defaultQueue();
        // A decided transaction stays in the queue until the application finishes it.
        EXPECT_EQ(queue->transactions().size(), 1u);
        queue->finishTransaction(t);
        queue->finishTransaction(t);  // already finished: nothing
        EXPECT_TRUE(queue->transactions().empty());
    });
    sim.runUntilIdle();
    // The removal is announced on a later turn too, so it is read only after the queue has run.
    EXPECT_EQ(observer->heard.back(), "removed gems");
    // Finishing twice leaves a single record.
    EXPECT_EQ(SKPaymentQueue::finished(phone).size(), 1u);
}

TEST_F(PaymentQueueTest, UnfinishedTransactionsOutliveTheProcessAndReachEachNewObserver) {
    observe();
    auto t = pay("gems");
    SKPaymentQueue::approve(phone, t);
    // Plants a restored transaction directly, without any payment from the application.
    SKPaymentQueue::plant(phone, {SKPaymentTransactionState::Restored, std::string("old"), 1, std::string("7"),
                                  std::nullopt, std::nullopt});
    sim.runUntilIdle();
    // The first observer was registered with the process that ends here; the new process starts
    // with none.
    phone.relaunch();
    auto fresh = std::make_shared<QueueObserver>();
    auto later = std::make_shared<QueueObserver>();
    phone.run([&] {
        SKPaymentQueue::defaultQueue()->addTransactionObserver(fresh);
        SKPaymentQueue::defaultQueue()->addTransactionObserver(fresh);  // once
        // Adding an observer tells it nothing at once; the unfinished transactions reach it on a
        // later turn.
        EXPECT_TRUE(fresh->heard.empty());
    });
    sim.runUntilIdle();
    // Each is heard once although the observer was added twice: 1 is the purchased state and 3 the
    // restored one.
    EXPECT_EQ(fresh->heard, (std::vector<std::string>{"gems 1", "old 3"}));
    // Another observer added later hears them too; the first does not again.
    phone.run([&] { SKPaymentQueue::defaultQueue()->addTransactionObserver(later); });
    sim.runUntilIdle();
    EXPECT_EQ(later->heard.size(), 2u);
    // Unchanged at 2, so catching up a new observer does not repeat anything to the earlier one.
    EXPECT_EQ(fresh->heard.size(), 2u);
}

TEST_F(PaymentQueueTest, ObserversAreHeldWeaklyAndMayBeRemoved) {
    observe();
    auto kept = std::make_shared<QueueObserver>();
    phone.run([&] {
        SKPaymentQueue::defaultQueue()->addTransactionObserver(kept);
        EXPECT_EQ(SKPaymentQueue::defaultQueue()->observerCount(), 2u);
    });
    std::weak_ptr<QueueObserver> gone = observer;
    // Nothing else holds the observer, so it goes now, without having been removed from the queue.
    observer.reset();
    EXPECT_TRUE(gone.expired());
    phone.run([&] {
        // An observer that has gone is no longer counted, even though nobody removed it.
        EXPECT_EQ(SKPaymentQueue::defaultQueue()->observerCount(), 1u);
        SKPaymentQueue::defaultQueue()->removeTransactionObserver(kept);
        EXPECT_EQ(SKPaymentQueue::defaultQueue()->observerCount(), 0u);
    });
    // The removed observer is still alive here, so its silence comes from the removal and not from
    // its having gone.
    pay("gems");
    sim.runUntilIdle();
    EXPECT_TRUE(kept->heard.empty());
}

// The products request: found and invalid identifiers after the store's
// latency, injected failures, refused creation, a dropped delegate.
struct ProductsHeard : SKProductsRequestDelegate {
    std::vector<std::string> heard;
    void productsRequestDidReceiveResponse(const std::shared_ptr<SKProductsRequest>&,
                                           const std::shared_ptr<SKProductsResponse>& response) override {
        // Each product becomes "<identifier> <price> <locale>", with "-" where there is no price.
        for (const auto& p : response->products())
            heard.push_back(p->productIdentifier() + " " + (p->price() ? p->price()->stringValue() : "-") + " " +
                            p->priceLocale()->localeIdentifier());
        for (const auto& i : response->invalidProductIdentifiers()) heard.push_back("invalid " + i);
    }
    bool requestDidFailWithError(const std::shared_ptr<SKProductsRequest>&, const NSError& e) override {
        heard.push_back("failed " + std::to_string(e.code));
        return true;
    }
};

TEST(SKProductsRequestTest, TheStoreAnswersFromTheDevicesCatalogueAfterItsLatency) {
    Simulator sim;
    Device& phone = sim.addDevice();
    SKProductsRequest::addProduct(phone, "gems", "0.29", "de_DE");
    SKProductsRequest::addProductWithoutPrice(phone, "free");
    SKProductsRequest::setLatency(phone, 2);
    auto listener = std::make_shared<ProductsHeard>();
    phone.run([&] {
        auto request = SKProductsRequest::create({"gems", "free", "nope"});
        request->setDelegate(listener);
        request->start();
    });
    // The local request pointer has gone by now, and the answer, due after 2 seconds, is still 0.1
    // away.
    sim.advance(1.9);
    EXPECT_TRUE(listener->heard.empty()) << "the request keeps itself alive meanwhile";
    sim.advance(0.1);
    // The products are not in the order they were asked for: "free" comes before "gems". The
    // unknown identifier is reported separately, after them.
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"free - en_US", "gems 0.29 de_DE", "invalid nope"}));
    EXPECT_EQ(SKProductsRequest::requestsStarted(phone).size(), 1u);

    listener->heard.clear();
    // Both settings act on what comes next: the first creation below is refused, and the first
    // request to start after it fails.
    SKProductsRequest::failNextRequests(phone, NSError::make(SKErrorDomain, SKErrorUnknown));
    SKProductsRequest::refuseNextCreations(phone);
    phone.run([&] {
        // This uses up the refusal, so the two creations that follow succeed.
        EXPECT_FALSE(SKProductsRequest::create({"gems"}));
        auto failing = SKProductsRequest::create({"gems"});
        failing->setDelegate(listener);
        failing->start();
        auto cancelled = SKProductsRequest::create({"gems"});
        cancelled->setDelegate(listener);
        cancelled->start();
        // Cancelled after it was started but before the latency has passed, so its delegate hears
        // nothing.
        cancelled->cancel();
    });
    sim.advance(2);
    // One entry only: the failed request's, whose error code is 0. The cancelled request adds
    // neither an answer nor a failure.
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"failed 0"}));
}

}  // namespace
