#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/addressbook/ABPerson.h"
#include "platform/foundation/NSError.h"

class Device;

enum ABAuthorizationStatus : long {
    kABAuthorizationStatusNotDetermined = 0,
    kABAuthorizationStatusRestricted = 1,
    kABAuthorizationStatusDenied = 2,
    kABAuthorizationStatusAuthorized = 3,
};

// The operations a test can make fail.
enum class ABAddressBookOperation { Create, RequestAccess, AddRecord, Save };

// A device's contacts and the user's decision about the app's access to them:
// one per device process (Device::shared). Address-book references made with
// ABAddressBookCreateWithOptions work on it; the driver section lets a test
// play the user and the store.
class ABAddressBookDatabase {
public:
    explicit ABAddressBookDatabase(Device& device) : device_(&device) {}
    static std::shared_ptr<ABAddressBookDatabase> forDevice(Device& device);
    // The current device's (aborts with no current device).
    static std::shared_ptr<ABAddressBookDatabase> current();

    ABAuthorizationStatus authorizationStatus() const { return status_; }
    // The saved people, in the order they were saved.
    const std::vector<ABRecordRef>& savedPeople() const { return saved_; }

    // ---- Driver ----
    void setAuthorizationStatus(ABAuthorizationStatus status) { status_ = status; }
    // Answers every access request whose prompt is showing; the status
    // becomes authorized or denied and the requests' completions are queued.
    // False when no prompt is showing.
    bool simulateUserAnswersAccessPrompt(bool granted);
    // The answer the user will give to the next prompt, at once (for code
    // that waits for the answer before a test could give it). One-shot.
    void simulateUserWillAnswerAccessPrompt(bool granted) { presetAnswer_ = granted; }
    bool isAccessPromptShowing() const { return !waiting_.empty(); }
    // How often the user was asked.
    int accessPromptCount() const { return promptCount_; }
    // The operation fails with this error until cleared.
    void simulateFailure(ABAddressBookOperation operation, NSError error) { failures_[operation] = std::move(error); }
    void clearFailure(ABAddressBookOperation operation) { failures_.erase(operation); }
    // The failure set for an operation, nullptr when it is to succeed.
    const NSError* simulatedFailure(ABAddressBookOperation operation) const;
    // A contact that was there before the app ran.
    void simulateSavedPerson(const ABRecordRef& person);

private:
    friend class ABAddressBook;
    using Completion = std::function<void(bool granted, const NSError* error)>;

    void requestAccess(Completion completion);
    void deliver(Completion completion, bool granted, std::optional<NSError> error);
    bool contains(const ABRecordRef& person) const;
    void commit(const std::vector<ABRecordRef>& people);

    Device* device_;
    ABAuthorizationStatus status_ = kABAuthorizationStatusNotDetermined;
    std::optional<bool> presetAnswer_;
    std::vector<Completion> waiting_;
    int promptCount_ = 0;
    std::map<ABAddressBookOperation, NSError> failures_;
    std::vector<ABRecordRef> saved_;
    ABRecordID nextRecordID_ = 1;
};

// One reference to the device's address book: it sees the saved people and
// its own unsaved additions. The AB... functions below are the way to use it.
class ABAddressBook final : public NSObject {
public:
    explicit ABAddressBook(std::shared_ptr<ABAddressBookDatabase> database) : database_(std::move(database)) {}
    std::string className() const override { return "ABAddressBook"; }

    const std::shared_ptr<ABAddressBookDatabase>& database() const { return database_; }

    void requestAccess(std::function<void(bool granted, const NSError* error)> completion);
    bool addRecord(const ABRecordRef& record, NSError* error);
    bool save(NSError* error);
    bool hasUnsavedChanges() const { return !unsaved_.empty(); }
    std::vector<ABRecordRef> allPeople() const;
    ABRecordRef personWithRecordID(ABRecordID recordID) const;

private:
    bool authorized() const;

    std::shared_ptr<ABAddressBookDatabase> database_;
    std::vector<ABRecordRef> unsaved_;
};

using ABAddressBookRef = std::shared_ptr<ABAddressBook>;
using ABAddressBookRequestAccessCompletionHandler = std::function<void(bool granted, const NSError* error)>;

// The app's access as the user decided it, on the current device.
ABAuthorizationStatus ABAddressBookGetAuthorizationStatus();
// A reference to the current device's address book; nullptr with the error
// only when the store fails. Without access it shows no people and refuses
// changes.
ABAddressBookRef ABAddressBookCreateWithOptions(NSError* error = nullptr);
// Asks the user once while the status is not determined (the prompt stays
// until a driver answers); otherwise answers from the status. The completion
// runs on a global queue of the device, never inline and never on the main
// queue, so a main thread that waits for it is answered.
void ABAddressBookRequestAccessWithCompletion(const ABAddressBookRef& addressBook,
                                              ABAddressBookRequestAccessCompletionHandler completion);
// Without access these fail with kABOperationNotPermittedByUserError.
bool ABAddressBookAddRecord(const ABAddressBookRef& addressBook, const ABRecordRef& record, NSError* error = nullptr);
// Saves the unsaved additions, which get their record identifiers. On failure
// they stay unsaved.
bool ABAddressBookSave(const ABAddressBookRef& addressBook, NSError* error = nullptr);
bool ABAddressBookHasUnsavedChanges(const ABAddressBookRef& addressBook);
// Saved people followed by this reference's unsaved additions; none without access.
long ABAddressBookGetPersonCount(const ABAddressBookRef& addressBook);
std::vector<ABRecordRef> ABAddressBookCopyArrayOfAllPeople(const ABAddressBookRef& addressBook);
// A saved person; nullptr when there is none with that identifier or no access.
ABRecordRef ABAddressBookGetPersonWithRecordID(const ABAddressBookRef& addressBook, ABRecordID recordID);
