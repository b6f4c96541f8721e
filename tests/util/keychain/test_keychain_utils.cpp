/*
 * Drives the keychain password utilities on a simulated phone and checks the value returned, the
 * error left behind and the calls the keychain received. KeychainPhone runs each operation inside
 * the simulated app; SecKeychainDriver then looks at the items and the call log from outside,
 * plants items or injects failing statuses. A read makes two lookups, attributes first and then
 * data, and a store begins with the same two, which the call counts and skip values below rely on.
 * Code -2000 stands for a missing argument and -1999 for a password that is not readable text;
 * other failures carry the keychain's own status.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/security/SecItem.h"
#include "platform/sim/Simulator.h"
#include "util/keychain/KVKeychainUtils.h"
#include "tests/support/DataText.h"

namespace {

using OptionalString = KVKeychainUtils::OptionalString;

// Put into the error variable before a call, so that an error the call cleared can be told from
// one it did not touch.
const NSError kStale = NSError::make("Stale", 1);

NSError keychainError(long code) { return NSError{KVKeychainUtilsErrorDomain, code, {}}; }

// A phone whose app calls the keychain utilities.
struct KeychainPhone {
    Simulator sim;
    // Must come after sim: members are initialized in the order they are declared, and this
    // reference belongs to a device that sim creates.
    Device& phone = sim.addDevice();

    // The block stores into a local by reference, which works because the result is read only
    // after run has returned.
    OptionalString get(OptionalString user, OptionalString service, std::optional<NSError>* error = nullptr) {
        OptionalString result;
        phone.run([&] { result = KVKeychainUtils::getPasswordForUsernameAndServiceName(user, service, error); });
        return result;
    }
    bool store(OptionalString user, OptionalString password, OptionalString service, bool update,
               std::optional<NSError>* error = nullptr) {
        bool ok = false;
        phone.run([&] {
            ok = KVKeychainUtils::storeUsernameAndPasswordForServiceNameUpdateExisting(user, password, service, update,
                                                                                       error);
        });
        return ok;
    }
    bool remove(OptionalString user, OptionalString service, std::optional<NSError>* error = nullptr) {
        bool ok = false;
        phone.run([&] { ok = KVKeychainUtils::deleteItemForUsernameAndServiceName(user, service, error); });
        return ok;
    }
    // Looks at the stored item itself and not through the utilities, so it sees the data even when
    // a read would fail. Missing data and a missing item both give empty bytes, but a missing item
    // also fails the test.
    Data password(const char* user, const char* service) {
        for (const auto& item : SecKeychainDriver::items(phone)) {
            if (item.account == user && item.service == service) return item.data.value_or(Data{});
        }
        ADD_FAILURE() << "no item " << user << "/" << service;
        return {};
    }
};

using testsupport::bytes;

// GoogleTest builds a new fixture for each test, so no password or logged call carries over from
// one test to another.
class KeychainUtils : public ::testing::Test, protected KeychainPhone {};

TEST_F(KeychainUtils, AMissingArgumentIsErrorMinus2000AndTouchesNothing) {
    // Each case leaves out one argument and returns whether the operation claimed success, or a
    // value in the case of a read.
    const std::function<bool(KeychainPhone&, std::optional<NSError>*)> cases[] = {
        [](auto& t, auto* e) { return t.get(std::nullopt, "s", e).has_value(); },
        [](auto& t, auto* e) { return t.get("u", std::nullopt, e).has_value(); },
        [](auto& t, auto* e) { return t.store(std::nullopt, "p", "s", true, e); },
        [](auto& t, auto* e) { return t.store("u", std::nullopt, "s", true, e); },
        [](auto& t, auto* e) { return t.store("u", "p", std::nullopt, true, e); },
        [](auto& t, auto* e) { return t.remove(std::nullopt, "s", e); },
        [](auto& t, auto* e) { return t.remove("u", std::nullopt, e); },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::optional<NSError> error = kStale;
        EXPECT_FALSE(cases[i](*this, &error)) << "case " << i;
        EXPECT_EQ(error, keychainError(-2000)) << "case " << i;
        // The same call without an error pointer must be refused as well, without writing through
        // the null.
        EXPECT_FALSE(cases[i](*this, nullptr)) << "case " << i;
    }
    // The log covers all the calls above, so the arguments are checked before the keychain is
    // asked anything.
    EXPECT_TRUE(SecKeychainDriver::calls(phone).empty());
}

TEST_F(KeychainUtils, StoresReadsAndDeletesOnePasswordPerUserAndService) {
    std::optional<NSError> error = kStale;
    EXPECT_EQ(get("bob", "mail", &error), std::nullopt);
    EXPECT_EQ(error, std::nullopt);  // never stored: no item, no error

    error = kStale;
    EXPECT_TRUE(store("bob", "s\u00e9same", "mail", false, &error));
    EXPECT_EQ(error, std::nullopt);
    // The same user under another service is a separate item; neither name is enough to identify a
    // password.
    EXPECT_TRUE(store("bob", "other", "news", false));
    EXPECT_TRUE(store("", "", "mail", false));  // empty is not missing
    const auto items = SecKeychainDriver::items(phone);
    ASSERT_EQ(items.size(), 3u);
    // The service name is stored twice, as service and as label. Updates depend on this, because
    // they search by label too.
    EXPECT_EQ(items[0], (SecKeychainItem{"bob", "mail", "mail", bytes("s\u00e9same")}));
    EXPECT_EQ(get("bob", "mail"), "s\u00e9same");
    EXPECT_EQ(get("bob", "news"), "other");
    EXPECT_EQ(get("", "mail"), "");

    error = kStale;
    EXPECT_TRUE(remove("bob", "mail", &error));
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(get("bob", "mail"), std::nullopt);
    // Only the item for both names was removed; bob's password for the other service is still
    // there.
    EXPECT_EQ(get("bob", "news"), "other");
    // Deleting what is not there is the keychain's not-found status.
    EXPECT_FALSE(remove("bob", "mail", &error));
    EXPECT_EQ(error, keychainError(errSecItemNotFound));
    EXPECT_FALSE(remove("bob", "mail"));
}

TEST_F(KeychainUtils, UpdateExistingDecidesWhetherAStoredPasswordIsReplaced) {
    ASSERT_TRUE(store("bob", "one", "mail", false));
    std::optional<NSError> error = kStale;
    // Without permission to update, the store reports success and keeps the old password, so true
    // does not mean that the new one was written.
    EXPECT_TRUE(store("bob", "two", "mail", false, &error));
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(get("bob", "mail"), "one");

    const auto before = SecKeychainDriver::calls(phone).size();
    EXPECT_TRUE(store("bob", "one", "mail", true));  // the same password: nothing to write
    EXPECT_EQ(SecKeychainDriver::calls(phone).size(), before + 2);  // the two reads only

    EXPECT_TRUE(store("bob", "two", "mail", true, &error));
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(get("bob", "mail"), "two");
    const auto calls = SecKeychainDriver::calls(phone);
    // The store ends with its update, and the get after it adds two reads, so the update is third
    // from the end.
    const SecItemCall& update = calls[calls.size() - 3];
    EXPECT_EQ(update.operation, SecItemOperation::Update);
    EXPECT_EQ(update.query, (Dictionary{{kSecClass, kSecClassGenericPassword},
                                        {kSecAttrService, "mail"},
                                        {kSecAttrLabel, "mail"},
                                        {kSecAttrAccount, "bob"}}));
    EXPECT_EQ(update.changes, (Dictionary{{kSecValueData, bytes("two")}}));
}

// Another app's item with the same account and service but its own label:
// readable, but the update looks it up by label too and so cannot find it.
TEST_F(KeychainUtils, AnItemWithAnotherLabelIsReadButNotUpdated) {
    // The fields are account, service, label and data. The utilities themselves would have written
    // mail as the label.
    SecKeychainDriver::plant(phone, {"bob", "mail", "Mail account", bytes("old")});
    EXPECT_EQ(get("bob", "mail"), "old");
    // Succeeds because the password is unchanged and nothing has to be written, so the differing
    // label does not come into play.
    EXPECT_TRUE(store("bob", "old", "mail", true));
    std::optional<NSError> error;
    EXPECT_FALSE(store("bob", "new", "mail", true, &error));
    EXPECT_EQ(error, keychainError(errSecItemNotFound));
    EXPECT_FALSE(store("bob", "new", "mail", true));
    // The failed updates leave the other app's password as it was.
    EXPECT_EQ(password("bob", "mail"), bytes("old"));
}

// An item whose data is missing or is no UTF-8 text cannot be read; storing
// over it removes it and adds the password afresh.
TEST_F(KeychainUtils, AnUnreadableItemIsReportedAndReplacedByAStore) {
    // No data at all; bytes that cannot occur in UTF-8; a two-byte lead with nothing after it; and
    // ED A0 80, the encoding of the surrogate U+D800, which UTF-8 forbids.
    const std::optional<Data> unreadable[] = {std::nullopt, Data{0xFF, 0xFE}, Data{'a', 0xC3}, Data{0xED, 0xA0, 0x80}};
    for (const auto& data : unreadable) {
        SecKeychainDriver::plant(phone, {"bob", "mail", "Mail account", data});
        std::optional<NSError> error;
        EXPECT_EQ(get("bob", "mail", &error), std::nullopt);
        EXPECT_EQ(error, keychainError(-1999));

        const auto before = SecKeychainDriver::calls(phone).size();
        error = kStale;
        // The item is replaced although update is false, since there is no readable password to
        // keep.
        EXPECT_TRUE(store("bob", "fresh", "mail", false, &error));
        EXPECT_EQ(error, std::nullopt);
        const auto calls = SecKeychainDriver::calls(phone);
        // The four calls are the two reads, the delete and the add, in that order. The delete has
        // to come first, as the old item has the same account and service.
        ASSERT_EQ(calls.size(), before + 4);
        EXPECT_EQ(calls[before + 2].operation, SecItemOperation::Delete);
        // Unlike the update, this query has no label, so it also finds an item that another app
        // labelled differently.
        EXPECT_EQ(calls[before + 2].query, (Dictionary{{kSecClass, kSecClassGenericPassword},
                                                       {kSecAttrAccount, "bob"},
                                                       {kSecAttrService, "mail"},
                                                       {kSecReturnAttributes, true}}));
        EXPECT_EQ(calls[before + 3].operation, SecItemOperation::Add);
        const auto items = SecKeychainDriver::items(phone);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0], (SecKeychainItem{"bob", "mail", "mail", bytes("fresh")}));
    }
}

// What a read would call unreadable is refused when storing, with the
// read's error, before the keychain is asked anything: over no item, over a
// readable one (update or not) and over an unreadable one.
TEST(KeychainUtilsStore, APasswordThatCouldNotBeReadBackIsRefusedWhenStored) {
    const char* const unreadable[] = {"\xFF\xFE", "a\xC3", "\xED\xA0\x80"};
    for (const char* password : unreadable) {
        for (int over = 0; over < 3; ++over) {
            SCOPED_TRACE(testing::PrintToString(std::string(password)) + " over case " + std::to_string(over));
            // A new phone for each combination keeps items and call counts from leaking between
            // cases.
            KeychainPhone t;
            if (over == 1) {
                ASSERT_TRUE(t.store("carol", "old", "mail", true));
            }
            if (over == 2) SecKeychainDriver::plant(t.phone, {"carol", "mail", "mail", Data{0xFF}});
            const auto itemsBefore = SecKeychainDriver::items(t.phone);
            const auto callsBefore = SecKeychainDriver::calls(t.phone).size();
            // An update changes nothing about the refusal: the text is judged before it matters
            // whether an old password may be replaced.
            for (bool update : {false, true}) {
                std::optional<NSError> error = kStale;
                EXPECT_FALSE(t.store("carol", password, "mail", update, &error));
                EXPECT_EQ(error, keychainError(-1999));
                EXPECT_FALSE(t.store("carol", password, "mail", update));
            }
            // An unchanged count shows that not even a read was made. Were the text checked later,
            // a store over the unreadable item could delete it before failing.
            EXPECT_EQ(SecKeychainDriver::calls(t.phone).size(), callsBefore);
            EXPECT_EQ(SecKeychainDriver::items(t.phone), itemsBefore);
        }
    }
}

// A failing keychain call: what each operation answers. `skip` is the number
// of calls of that function that run normally first.
TEST_F(KeychainUtils, KeychainStatusesBecomeErrors) {
    using Op = SecItemOperation;
    struct Case {
        const char* what;
        bool stored;  // "bob"/"mail" holds "one" beforehand
        Op op;
        // With 1, the attribute lookup runs normally and the data lookup after it gets the
        // injected status.
        int skip;
        OSStatus status;
        std::function<bool(KeychainPhone&, std::optional<NSError>*)> call;
        bool result;
        long code;  // 0: no error
        std::optional<Data> after;  // the stored password afterwards
    };
    // True only if the stored password itself comes back, so a wrong value counts as a failure
    // too.
    const auto read = [](auto& t, auto* e) { return t.get("bob", "mail", e) == OptionalString("one"); };
    const auto write = [](auto& t, auto* e) { return t.store("bob", "two", "mail", true, e); };
    const auto erase = [](auto& t, auto* e) { return t.remove("bob", "mail", e); };
    // The same status means different things at different steps. Status -25300, item not found, on
    // the attribute lookup means there is no such item and gives no error; on the data lookup it
    // means the item exists but cannot be read, which gives -1999 for a read and a replacement for
    // a store.
    const Case cases[] = {
        {"read, attributes fail", true, Op::CopyMatching, 0, -25308, read, false, -25308, bytes("one")},
        {"read, attributes not found", true, Op::CopyMatching, 0, -25300, read, false, 0, bytes("one")},
        {"read, data fails", true, Op::CopyMatching, 1, -34018, read, false, -34018, bytes("one")},
        {"read, data not found", true, Op::CopyMatching, 1, -25300, read, false, -1999, bytes("one")},
        {"read, success without data", true, Op::CopyMatching, 1, 0, read, false, -1999, bytes("one")},
        {"store, read fails", true, Op::CopyMatching, 0, -25308, write, false, -25308, bytes("one")},
        {"store, update fails", true, Op::Update, 0, -34018, write, false, -34018, bytes("one")},
        {"store, add fails", false, Op::Add, 0, -25299, write, false, -25299, std::nullopt},
        {"store, data unreadable then delete fails", true, Op::Delete, 0, -25308,
         [](auto& t, auto* e) {
             // Adds a second failure: the data lookup finds nothing, so the store goes on to
             // delete the old item, where the status injected by the loop below is waiting. The
             // old password survives because the add is not reached.
             SecKeychainDriver::injectStatus(t.phone, SecItemOperation::CopyMatching, -25300, 1);
             return t.store("bob", "two", "mail", true, e);
         },
         false, -25308, bytes("one")},
        {"store, data unreadable then replaced", true, Op::CopyMatching, 1, -25300, write, true, 0, bytes("two")},
        {"delete fails", true, Op::Delete, 0, -25308, erase, false, -25308, bytes("one")},
    };
    for (const auto& c : cases) {
        // The result and the keychain afterwards are the same without an
        // out-parameter.
        for (bool withError : {true, false}) {
            KeychainPhone t;
            if (c.stored) {
                ASSERT_TRUE(t.store("bob", "one", "mail", false)) << c.what;
            }
            // Injected after the preparing store, whose own calls would otherwise use up the skip
            // count or meet the failure.
            SecKeychainDriver::injectStatus(t.phone, c.op, c.status, c.skip);
            std::optional<NSError> error = kStale;
            EXPECT_EQ(c.call(t, withError ? &error : nullptr), c.result) << c.what;
            if (withError) {
                // Code 0 expects an empty optional and not the stale error, so success must clear
                // what the caller had there.
                EXPECT_EQ(error, c.code ? std::optional(keychainError(c.code)) : std::nullopt) << c.what;
            }
            const auto items = SecKeychainDriver::items(t.phone);
            // Gives no value both for an empty keychain and for an item without data. The failed
            // add expects the former.
            EXPECT_EQ(items.empty() ? std::nullopt : items[0].data, c.after) << c.what;
        }
    }
}

TEST_F(KeychainUtils, PasswordsOutliveTheAppAndStayOnTheirDevice) {
    ASSERT_TRUE(store("bob", "one", "mail", false));
    // Ends the running app and starts it again, so the password can only come from the phone's
    // keychain and not from the app's memory.
    phone.relaunch();
    EXPECT_EQ(get("bob", "mail"), "one");
    // A second device in the same simulator has its own keychain, where the same user and service
    // find nothing.
    Device& other = sim.addDevice();
    other.run([] { EXPECT_EQ(KVKeychainUtils::getPasswordForUsernameAndServiceName("bob", "mail"), std::nullopt); });
}

}  // namespace
