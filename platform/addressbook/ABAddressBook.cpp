/*
 * Simulates a device's address book in two layers. A database holds the user's access answer, the
 * saved people and the set failures, while each address book keeps its own list of added records
 * until a save commits them to the database. The free functions at the end check for a null handle
 * and forward to the book. Adding and saving need an authorized status, so an access request must
 * be answered first, and the answer reaches its completion through a global queue.
 */
#include "platform/addressbook/ABAddressBook.h"

#include <algorithm>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/sim/Device.h"

namespace {

// The result is false in every case, so a caller can set the error and fail in one return
// statement.
bool notPermittedByUser(NSError* error) {
    setError(error, NSError::make(ABAddressBookErrorDomain, kABOperationNotPermittedByUserError,
                                  "The user has not allowed access to the address book."));
    return false;
}

bool failWith(NSError* error, const NSError& failure) {
    setError(error, failure);
    return false;
}

}  // namespace

// ---- ABAddressBookDatabase ----

std::shared_ptr<ABAddressBookDatabase> ABAddressBookDatabase::forDevice(Device& device) {
    return device.shared<ABAddressBookDatabase>([&device] { return std::make_shared<ABAddressBookDatabase>(device); });
}

std::shared_ptr<ABAddressBookDatabase> ABAddressBookDatabase::current() {
    return forDevice(Device::require("the address book"));
}

// Null means no failure is set for the operation. Otherwise the pointer leads into failures_ and
// lasts only as long as that entry, so callers copy the error.
const NSError* ABAddressBookDatabase::simulatedFailure(ABAddressBookOperation operation) const {
    auto it = failures_.find(operation);
    return it == failures_.end() ? nullptr : &it->second;
}

// The completion runs later on the global queue, not inside the requesting call. The block owns
// the error, so the pointer it passes is good only during the completion.
void ABAddressBookDatabase::deliver(Completion completion, bool granted, std::optional<NSError> error) {
    if (!completion) return;
    device_->globalQueue(DISPATCH_QUEUE_PRIORITY_DEFAULT)
        ->async([completion = std::move(completion), granted, error = std::move(error)] {
            completion(granted, error ? &*error : nullptr);
        });
}

void ABAddressBookDatabase::requestAccess(Completion completion) {
    if (const NSError* error = simulatedFailure(ABAddressBookOperation::RequestAccess)) {
        deliver(std::move(completion), false, *error);
        return;
    }
    // Once answered, the status decides without a new prompt; anything but authorized reports
    // false with no error.
    if (status_ != kABAuthorizationStatusNotDetermined) {
        deliver(std::move(completion), status_ == kABAuthorizationStatusAuthorized, std::nullopt);
        return;
    }
    // One prompt serves every request made while it shows.
    if (waiting_.empty()) ++promptCount_;
    // Even an empty completion is queued, because a non-empty waiting_ is what marks the prompt as
    // showing.
    waiting_.push_back(std::move(completion));
    if (presetAnswer_) {
        bool granted = *presetAnswer_;
        // A preset answer serves one prompt; the value is copied first because reset destroys it.
        presetAnswer_.reset();
        simulateUserAnswersAccessPrompt(granted);
    }
}

bool ABAddressBookDatabase::simulateUserAnswersAccessPrompt(bool granted) {
    if (waiting_.empty()) return false;
    // The status changes before any completion is queued, so each one already sees the new answer.
    status_ = granted ? kABAuthorizationStatusAuthorized : kABAuthorizationStatusDenied;
    std::vector<Completion> waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& completion : waiting) deliver(std::move(completion), granted, std::nullopt);
    return true;
}

// Saves directly, without asking for access or consulting the set failures.
void ABAddressBookDatabase::simulateSavedPerson(const ABRecordRef& person) {
    if (person && !contains(person)) commit({person});
}

bool ABAddressBookDatabase::contains(const ABRecordRef& person) const {
    return std::find(saved_.begin(), saved_.end(), person) != saved_.end();
}

void ABAddressBookDatabase::commit(const std::vector<ABRecordRef>& people) {
    for (const auto& person : people) {
        // Checking inside the loop also catches repeats within the list: with next ID 5, the list
        // A, A, B gives A 5 and B 6. A record already saved keeps its ID.
        if (contains(person)) continue;
        person->recordID_ = nextRecordID_++;
        saved_.push_back(person);
    }
}

// ---- ABAddressBook ----

bool ABAddressBook::authorized() const {
    return database_->authorizationStatus() == kABAuthorizationStatusAuthorized;
}

void ABAddressBook::requestAccess(std::function<void(bool granted, const NSError* error)> completion) {
    database_->requestAccess(std::move(completion));
}

bool ABAddressBook::addRecord(const ABRecordRef& record, NSError* error) {
    if (!record) {
        return failWith(error, NSError::make(ABAddressBookErrorDomain, kABOperationNotPermittedByStoreError, "No record."));
    }
    if (const NSError* failure = database_->simulatedFailure(ABAddressBookOperation::AddRecord)) return failWith(error, *failure);
    if (!authorized()) return notPermittedByUser(error);
    // Adding a record that is already saved or pending succeeds without a second entry.
    if (!database_->contains(record) && std::find(unsaved_.begin(), unsaved_.end(), record) == unsaved_.end()) {
        unsaved_.push_back(record);
    }
    return true;
}

// A failed save leaves unsaved_ as it was, so the same records can be saved by a later call.
bool ABAddressBook::save(NSError* error) {
    if (const NSError* failure = database_->simulatedFailure(ABAddressBookOperation::Save)) return failWith(error, *failure);
    if (!authorized()) return notPermittedByUser(error);
    database_->commit(unsaved_);
    unsaved_.clear();
    return true;
}

std::vector<ABRecordRef> ABAddressBook::allPeople() const {
    std::vector<ABRecordRef> people;
    if (!authorized()) return people;
    people = database_->savedPeople();
    for (const auto& person : unsaved_) {
        // A pending record may since have been saved through another book on this database;
        // skipping it keeps it from being listed twice.
        if (!database_->contains(person)) people.push_back(person);
    }
    return people;
}

// Searches saved people only, since a record gets its ID at commit.
ABRecordRef ABAddressBook::personWithRecordID(ABRecordID recordID) const {
    if (recordID == kABRecordInvalidID || !authorized()) return nullptr;
    for (const auto& person : database_->savedPeople()) {
        if (ABRecordGetRecordID(person) == recordID) return person;
    }
    return nullptr;
}

// ---- Functions ----

ABAuthorizationStatus ABAddressBookGetAuthorizationStatus() {
    return ABAddressBookDatabase::current()->authorizationStatus();
}

// Access is not checked here, so a book can exist before the user is asked.
ABAddressBookRef ABAddressBookCreateWithOptions(NSError* error) {
    auto database = ABAddressBookDatabase::current();
    if (const NSError* failure = database->simulatedFailure(ABAddressBookOperation::Create)) {
        setError(error, *failure);
        return nullptr;
    }
    return std::make_shared<ABAddressBook>(std::move(database));
}

void ABAddressBookRequestAccessWithCompletion(const ABAddressBookRef& addressBook,
                                              ABAddressBookRequestAccessCompletionHandler completion) {
    // With a null book the completion is dropped and not called.
    if (addressBook) addressBook->requestAccess(std::move(completion));
}

bool ABAddressBookAddRecord(const ABAddressBookRef& addressBook, const ABRecordRef& record, NSError* error) {
    if (!addressBook) return failWith(error, NSError::make(ABAddressBookErrorDomain, kABOperationNotPermittedByStoreError,
                                                       "No address book."));
    return addressBook->addRecord(record, error);
}

bool ABAddressBookSave(const ABAddressBookRef& addressBook, NSError* error) {
    if (!addressBook) return failWith(error, NSError::make(ABAddressBookErrorDomain, kABOperationNotPermittedByStoreError,
                                                       "No address book."));
    return addressBook->save(error);
}

bool ABAddressBookHasUnsavedChanges(const ABAddressBookRef& addressBook) {
    return addressBook && addressBook->hasUnsavedChanges();
}

// Counts pending records too, and gives 0 without access.
long ABAddressBookGetPersonCount(const ABAddressBookRef& addressBook) {
    return addressBook ? static_cast<long>(addressBook->allPeople().size()) : 0;
}

std::vector<ABRecordRef> ABAddressBookCopyArrayOfAllPeople(const ABAddressBookRef& addressBook) {
    return addressBook ? addressBook->allPeople() : std::vector<ABRecordRef>{};
}

ABRecordRef ABAddressBookGetPersonWithRecordID(const ABAddressBookRef& addressBook, ABRecordID recordID) {
    return addressBook ? addressBook->personWithRecordID(recordID) : nullptr;
}
