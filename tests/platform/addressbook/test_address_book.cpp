/*
 * Exercises access permission, adding, saving and injected failures of the address book on
 * simulated devices. Calls that act on the current device run inside Device::run, while the test
 * steers the outcome through that device's ABAddressBookDatabase: status, prompt answer, people
 * already saved, failures. Access answers arrive later, so a test makes its request, drives the
 * simulator, and only then reads the Answer that recordInto filled. Added people stay with one
 * book reference until a save moves them to the database that the device's books share.
 */
#include <gtest/gtest.h>

#include "platform/addressbook/ABAddressBook.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/sim/Device.h"
#include "platform/sim/Simulator.h"

namespace {

// What one access completion saw.
struct Answer {
    // Separates a refusal from no answer at all, since granted is false in both cases.
    bool called = false;
    bool granted = false;
    std::optional<NSError> error;
    // Starts as the opposite of what the tests expect, so a completion that never ran cannot pass
    // the thread checks.
    bool onMainThread = true;
    bool onConcurrentQueue = false;
};

// The completion captures the answer by reference, so the Answer must outlive the simulator run
// that delivers it. Thread and queue are read inside the completion because they describe where it
// runs, not where the request was made.
ABAddressBookRequestAccessCompletionHandler recordInto(Answer& answer) {
    return [&answer](bool granted, const NSError* error) {
        answer.called = true;
        answer.granted = granted;
        if (error) answer.error = *error;
        answer.onMainThread = isMainThread();
        // Code may run outside a queue, where current() is null; that counts as not concurrent.
        DispatchQueue* queue = DispatchQueue::current();
        answer.onConcurrentQueue = queue && queue->kind() == DispatchQueue::Kind::Concurrent;
    };
}

// Uses EXPECT, not ASSERT, because a fatal assertion returns void and cannot stand in a function
// with a result.
ABRecordRef personNamed(const char* first) {
    ABRecordRef person = ABPersonCreate();
    EXPECT_TRUE(ABRecordSetValue(person, kABPersonFirstNameProperty, Value(first)));
    return person;
}

class AddressBookTest : public ::testing::Test {
protected:
    // Must be declared before phone and db, which are built from it in member order.
    Simulator sim;
    Device& phone = sim.addDevice();
    std::shared_ptr<ABAddressBookDatabase> db = ABAddressBookDatabase::forDevice(phone);

    // Creation takes no device argument, so it has to happen inside run. One test calls this from
    // within another phone.run, which means run must nest.
    ABAddressBookRef makeBook() {
        ABAddressBookRef book;
        phone.run([&] { book = ABAddressBookCreateWithOptions(); });
        return book;
    }
};

// A refusal is not an error here: denied and restricted answer false with an empty error, just as
// authorized answers true with one.
TEST_F(AddressBookTest, DecidedStatusAnswersWithoutAskingOnAGlobalQueue) {
    struct Row {
        ABAuthorizationStatus status;
        bool granted;
    };
    for (Row row : {Row{kABAuthorizationStatusAuthorized, true}, Row{kABAuthorizationStatusDenied, false},
                    Row{kABAuthorizationStatusRestricted, false}}) {
        SCOPED_TRACE(row.status);
        db->setAuthorizationStatus(row.status);
        Answer answer;
        phone.run([&] {
            EXPECT_EQ(ABAddressBookGetAuthorizationStatus(), row.status);
            ABAddressBookRequestAccessWithCompletion(makeBook(), recordInto(answer));
        });
        // Has to be checked before the simulator runs, because the queued completion then sets the
        // flag.
        EXPECT_FALSE(answer.called) << "never answered inline";
        sim.runUntilIdle();
        ASSERT_TRUE(answer.called);
        EXPECT_EQ(answer.granted, row.granted);
        EXPECT_FALSE(answer.error);
        EXPECT_FALSE(answer.onMainThread);
        EXPECT_TRUE(answer.onConcurrentQueue);
        // The count belongs to the fixture's database and is not reset between rows, so it must
        // still be 0 after the third.
        EXPECT_EQ(db->accessPromptCount(), 0);
        EXPECT_EQ(db->authorizationStatus(), row.status);
    }
}

TEST_F(AddressBookTest, UndecidedStatusAsksTheUserOnceForAllRequests) {
    for (bool granted : {true, false}) {
        SCOPED_TRACE(granted);
        // The user's answer settles a device's status for good within a pass, so each pass needs a
        // world that is still undecided and has counted no prompt.
        Simulator world;
        Device& device = world.addDevice();
        auto database = ABAddressBookDatabase::forDevice(device);
        Answer first, second;
        device.run([&] {
            ABAddressBookRef book = ABAddressBookCreateWithOptions();
            ABAddressBookRequestAccessWithCompletion(book, recordInto(first));
            ABAddressBookRequestAccessWithCompletion(book, recordInto(second));
        });
        // The simulator goes idle while the prompt is still open: waiting for the user is not
        // pending work.
        world.runUntilIdle();
        EXPECT_TRUE(database->isAccessPromptShowing());
        EXPECT_EQ(database->accessPromptCount(), 1);
        EXPECT_FALSE(first.called);
        EXPECT_EQ(database->authorizationStatus(), kABAuthorizationStatusNotDetermined);

        // The answer closes the prompt and sets the status at once; the two completions follow
        // only when the simulator runs again.
        ASSERT_TRUE(database->simulateUserAnswersAccessPrompt(granted));
        EXPECT_FALSE(database->isAccessPromptShowing());
        EXPECT_EQ(database->authorizationStatus(),
                  granted ? kABAuthorizationStatusAuthorized : kABAuthorizationStatusDenied);
        world.runUntilIdle();
        for (const Answer* answer : {&first, &second}) {
            ASSERT_TRUE(answer->called);
            EXPECT_EQ(answer->granted, granted);
            EXPECT_FALSE(answer->onMainThread);
        }
        // Passes the opposite decision, so a wrongly accepted second answer would flip the result
        // that the later request checks.
        EXPECT_FALSE(database->simulateUserAnswersAccessPrompt(!granted)) << "no prompt is showing any more";

        // A later request is answered from the decision without a new prompt.
        Answer later;
        // Asks through a new book, which shows that the decision is kept for the device and not
        // for the reference that asked.
        device.run([&] { ABAddressBookRequestAccessWithCompletion(ABAddressBookCreateWithOptions(), recordInto(later)); });
        world.runUntilIdle();
        EXPECT_TRUE(later.called);
        EXPECT_EQ(later.granted, granted);
        EXPECT_EQ(database->accessPromptCount(), 1);
    }
}

TEST_F(AddressBookTest, MainThreadWaitingForTheAnswerGetsIt) {
    // Arranged before the request, since the test is inside the run block when the prompt comes up
    // and answers nothing by hand there.
    db->simulateUserWillAnswerAccessPrompt(true);
    Answer answer;
    phone.run([&] {
        ABAddressBookRequestAccessWithCompletion(ABAddressBookCreateWithOptions(), recordInto(answer));
        // The main thread stays busy here; the answer must come anyway.
        EXPECT_TRUE(sim.runUntil([&] { return answer.called; }, 1.0));
        // runUntil runs the completion off the main thread, so the main thread has to be current
        // again once it returns.
        EXPECT_TRUE(isMainThread());
    });
    EXPECT_TRUE(answer.granted);
    EXPECT_FALSE(answer.onMainThread);
    EXPECT_EQ(db->accessPromptCount(), 1);
    EXPECT_EQ(db->authorizationStatus(), kABAuthorizationStatusAuthorized);
}

TEST_F(AddressBookTest, FailedAccessRequestGivesItsError) {
    db->simulateFailure(ABAddressBookOperation::RequestAccess, NSError::make("Store", 42, "broken"));
    Answer answer;
    phone.run([&] { ABAddressBookRequestAccessWithCompletion(makeBook(), recordInto(answer)); });
    sim.runUntilIdle();
    ASSERT_TRUE(answer.called);
    EXPECT_FALSE(answer.granted);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->code, 42);
    // The status is still undecided here, which would normally bring up the prompt; the failure
    // ends the request before that.
    EXPECT_EQ(db->accessPromptCount(), 0);
}

TEST_F(AddressBookTest, AddAndSaveNeedAccess) {
    // With one person saved, the count of 0 below proves that people are hidden and not merely
    // absent.
    db->simulateSavedPerson(personNamed("Old"));
    for (ABAuthorizationStatus status :
         {kABAuthorizationStatusNotDetermined, kABAuthorizationStatusRestricted, kABAuthorizationStatusDenied}) {
        SCOPED_TRACE(status);
        db->setAuthorizationStatus(status);
        ABAddressBookRef book = makeBook();
        ASSERT_TRUE(book);
        NSError error;
        EXPECT_FALSE(ABAddressBookAddRecord(book, personNamed("New"), &error));
        EXPECT_EQ(error.domain, ABAddressBookErrorDomain);
        EXPECT_EQ(error.code, kABOperationNotPermittedByUserError);
        EXPECT_FALSE(ABAddressBookHasUnsavedChanges(book));
        // Cleared so that the code checked next comes from the save and not from the refused add.
        error = {};
        EXPECT_FALSE(ABAddressBookSave(book, &error));
        EXPECT_EQ(error.code, kABOperationNotPermittedByUserError);
        EXPECT_EQ(ABAddressBookGetPersonCount(book), 0) << "no people are shown without access";
        EXPECT_TRUE(ABAddressBookCopyArrayOfAllPeople(book).empty());
    }
    EXPECT_EQ(db->savedPeople().size(), 1u);
}

TEST_F(AddressBookTest, AddedPersonIsUnsavedUntilSaved) {
    db->setAuthorizationStatus(kABAuthorizationStatusAuthorized);
    ABRecordRef old = personNamed("Old");
    db->simulateSavedPerson(old);
    ABAddressBookRef book = makeBook();
    ABAddressBookRef other = makeBook();
    ABRecordRef ada = personNamed("Ada");

    ASSERT_TRUE(ABAddressBookAddRecord(book, ada));
    ASSERT_TRUE(ABAddressBookAddRecord(book, ada)) << "adding twice adds once";
    EXPECT_TRUE(ABAddressBookHasUnsavedChanges(book));
    EXPECT_EQ(ABAddressBookCopyArrayOfAllPeople(book), (std::vector<ABRecordRef>{old, ada}));
    EXPECT_EQ(ABAddressBookGetPersonCount(other), 1) << "another reference sees only what is saved";
    // A pending person has no ID yet; the save assigns one.
    EXPECT_EQ(ABRecordGetRecordID(ada), kABRecordInvalidID);

    ASSERT_TRUE(ABAddressBookSave(book));
    EXPECT_FALSE(ABAddressBookHasUnsavedChanges(book));
    EXPECT_NE(ABRecordGetRecordID(ada), kABRecordInvalidID);
    EXPECT_NE(ABRecordGetRecordID(ada), ABRecordGetRecordID(old));
    EXPECT_EQ(db->savedPeople(), (std::vector<ABRecordRef>{old, ada}));
    // This reference was made before the save and still finds Ada, so it reads the shared database
    // and not a snapshot.
    EXPECT_EQ(ABAddressBookGetPersonCount(other), 2);
    EXPECT_EQ(ABAddressBookGetPersonWithRecordID(other, ABRecordGetRecordID(ada)), ada);
    EXPECT_EQ(ABAddressBookGetPersonWithRecordID(other, kABRecordInvalidID), nullptr);
    // Counts Old and Ada once each: after the save Ada is no longer pending as well, which would
    // make 3.
    EXPECT_EQ(ABAddressBookGetPersonCount(book), 2);
}

TEST_F(AddressBookTest, InjectedFailuresFailTheirOperation) {
    db->setAuthorizationStatus(kABAuthorizationStatusAuthorized);
    const NSError storeError = NSError::make(ABAddressBookErrorDomain, kABOperationNotPermittedByStoreError, "full");

    db->simulateFailure(ABAddressBookOperation::Create, storeError);
    NSError error;
    phone.run([&] { EXPECT_EQ(ABAddressBookCreateWithOptions(&error), nullptr); });
    EXPECT_EQ(error, storeError);
    db->clearFailure(ABAddressBookOperation::Create);

    ABAddressBookRef book = makeBook();
    ASSERT_TRUE(book);
    ABRecordRef ada = personNamed("Ada");
    db->simulateFailure(ABAddressBookOperation::AddRecord, storeError);
    error = {};
    EXPECT_FALSE(ABAddressBookAddRecord(book, ada, &error));
    EXPECT_EQ(error, storeError);
    EXPECT_FALSE(ABAddressBookHasUnsavedChanges(book));
    db->clearFailure(ABAddressBookOperation::AddRecord);

    // Adds the same record to the same book again, so the refused add must have left nothing
    // behind that blocks it.
    ASSERT_TRUE(ABAddressBookAddRecord(book, ada));
    db->simulateFailure(ABAddressBookOperation::Save, storeError);
    error = {};
    EXPECT_FALSE(ABAddressBookSave(book, &error));
    EXPECT_EQ(error, storeError);
    EXPECT_TRUE(ABAddressBookHasUnsavedChanges(book)) << "a failed save keeps the changes";
    EXPECT_TRUE(db->savedPeople().empty());
    EXPECT_EQ(ABRecordGetRecordID(ada), kABRecordInvalidID);

    db->clearFailure(ABAddressBookOperation::Save);
    // Ada is not added again: the retry succeeds on the changes that the failed save kept.
    ASSERT_TRUE(ABAddressBookSave(book));
    EXPECT_EQ(db->savedPeople(), std::vector<ABRecordRef>{ada});
}

TEST_F(AddressBookTest, EachDeviceHasItsOwnAddressBook) {
    Device& pad = sim.addDevice();
    db->setAuthorizationStatus(kABAuthorizationStatusAuthorized);
    db->simulateSavedPerson(personNamed("Ada"));
    pad.run([&] { EXPECT_EQ(ABAddressBookGetAuthorizationStatus(), kABAuthorizationStatusNotDetermined); });
    EXPECT_TRUE(ABAddressBookDatabase::forDevice(pad)->savedPeople().empty());
    // Asking twice for one device yields the same database, which is what lets the test and the
    // API see the same state.
    EXPECT_EQ(ABAddressBookDatabase::forDevice(phone), db);
}

}  // namespace
