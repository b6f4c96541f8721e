/*
 * Tests the keychain calls of a simulated device by the status they return, the result they write
 * and the items they leave behind. The calls run inside the device, while the driver works from
 * outside it to read the stored items and logged calls, plant items or make a coming call answer a
 * chosen status. An item is identified by account and service; label and data may be absent.
 * Refused operations are followed by a look at the store, to show that nothing changed.
 */
#include <gtest/gtest.h>

#include "platform/security/SecItem.h"
#include "platform/sim/Simulator.h"

namespace {

class KeychainTest : public ::testing::Test {
protected:
    Simulator sim;
    Device& phone = sim.addDevice();

    // The smallest dictionary these tests add as an item. It also serves as a query, since the
    // same keys select what to match.
    static Dictionary item(const char* account, const char* service) {
        return {{kSecClass, kSecClassGenericPassword}, {kSecAttrAccount, account}, {kSecAttrService, service}};
    }
    // Takes the dictionary by value, so the caller's copy is untouched and calls can be nested; a
    // key that is already there is overwritten.
    static Dictionary with(Dictionary d, const char* key, Value v) {
        d[key] = std::move(v);
        return d;
    }
};

TEST_F(KeychainTest, MalformedDictionariesAreParameterErrors) {
    const Dictionary good = item("bob", "mail");
    struct Case {
        const char* what;
        Dictionary dict;
    };
    // Each row is run through all four operations, so it must break a rule they share. The flag
    // row uses the number 1, which is not accepted in place of true.
    const Case queries[] = {
        {"no class", {{kSecAttrAccount, "bob"}}},
        {"another class", with(good, kSecClass, "internet-password")},
        {"numeric account", with(good, kSecAttrAccount, 7)},
        {"unknown key", with(good, "comment", "x")},
        {"return flag as a number", with(good, kSecReturnData, 1)},
    };
    phone.run([&] {
        // A real item that matches the good part of the queries, so a call that overlooked the bad
        // part would find, change or delete it.
        ASSERT_EQ(SecItemAdd(with(good, kSecValueData, Data{1}), nullptr), errSecSuccess);
        for (const auto& q : queries) {
            // Starts with a value in it to show that a failing lookup resets the result to null
            // and does not leave an old answer behind.
            Value result = "stale";
            EXPECT_EQ(SecItemCopyMatching(with(q.dict, kSecReturnAttributes, true), &result), errSecParam) << q.what;
            EXPECT_TRUE(result.isNull()) << q.what;
            EXPECT_EQ(SecItemAdd(q.dict, nullptr), errSecParam) << q.what;
            EXPECT_EQ(SecItemUpdate(q.dict, {{kSecValueData, Data{2}}}), errSecParam) << q.what;
            EXPECT_EQ(SecItemDelete(q.dict), errSecParam) << q.what;
        }
        // What each operation does not take.
        EXPECT_EQ(SecItemCopyMatching(with(good, kSecValueData, Data{1}), nullptr), errSecParam);
        // Uses an account that is not stored yet, so the error comes from the return flag and
        // cannot be confused with a duplicate.
        EXPECT_EQ(SecItemAdd(with(item("ann", "mail"), kSecReturnData, true), nullptr), errSecParam);
        EXPECT_EQ(SecItemAdd(with(item("ann", "mail"), kSecValueData, "text"), nullptr), errSecParam);
        EXPECT_EQ(SecItemUpdate(with(good, kSecReturnAttributes, true), {{kSecValueData, Data{2}}}), errSecParam);
        // The class may appear in the query but not among the changes, even when it is the same
        // class.
        EXPECT_EQ(SecItemUpdate(good, {{kSecClass, kSecClassGenericPassword}}), errSecParam);
    });
    // Still one item with its first data: none of the refused adds, updates or deletes got
    // through.
    ASSERT_EQ(SecKeychainDriver::items(phone).size(), 1u);
    EXPECT_EQ(SecKeychainDriver::items(phone)[0].data, Data{1});
}

TEST_F(KeychainTest, ItemsAreFoundByTheirAttributesAndAnswerInTheShapeAskedFor) {
    phone.run([&] {
        ASSERT_EQ(SecItemAdd(with(with(item("bob", "mail"), kSecAttrLabel, "Mail"), kSecValueData, Data{'p', 'w'}),
                             nullptr),
                  errSecSuccess);
        // The label is not part of an item's identity, so a different label does not make this a
        // new item.
        EXPECT_EQ(SecItemAdd(with(item("bob", "mail"), kSecAttrLabel, "other"), nullptr), errSecDuplicateItem);
        ASSERT_EQ(SecItemAdd(item("ann", "mail"), nullptr), errSecSuccess);

        Value result;
        const Dictionary attributes = {{kSecAttrAccount, "bob"}, {kSecAttrService, "mail"}, {kSecAttrLabel, "Mail"}};
        // The flags decide the shape: attributes alone give a dictionary without the class, data
        // alone gives the bare bytes, and both together give that dictionary with the data added.
        EXPECT_EQ(SecItemCopyMatching(with(item("bob", "mail"), kSecReturnAttributes, true), &result), errSecSuccess);
        EXPECT_EQ(result, Value(attributes));
        EXPECT_EQ(SecItemCopyMatching(with(item("bob", "mail"), kSecReturnData, true), &result), errSecSuccess);
        EXPECT_EQ(result, Value(Data{'p', 'w'}));
        EXPECT_EQ(SecItemCopyMatching(with(with(item("bob", "mail"), kSecReturnData, true), kSecReturnAttributes, true),
                                      &result),
                  errSecSuccess);
        EXPECT_EQ(result, Value(with(attributes, kSecValueData, Data{'p', 'w'})));
        // A wrong label, account or service finds nothing; no return flag
        // answers the status alone.
        EXPECT_EQ(SecItemCopyMatching(with(item("bob", "mail"), kSecAttrLabel, "mail"), &result), errSecItemNotFound);
        EXPECT_EQ(SecItemCopyMatching(item("bob", "news"), &result), errSecItemNotFound);
        EXPECT_EQ(SecItemCopyMatching(item("ann", "mail"), &result), errSecSuccess);
        // The result held a dictionary from an earlier call, so a success that returns nothing
        // also has to clear it.
        EXPECT_TRUE(result.isNull());
        // An item without data is there for its attributes, not for its data.
        EXPECT_EQ(SecItemCopyMatching(with(item("ann", "mail"), kSecReturnAttributes, true), nullptr), errSecSuccess);
        // Asking for data that the item lacks counts as not found, although the same query without
        // that flag succeeds.
        EXPECT_EQ(SecItemCopyMatching(with(item("ann", "mail"), kSecReturnData, true), &result), errSecItemNotFound);
    });
}

TEST_F(KeychainTest, UpdatesAndDeletesTouchEveryMatchAndNeverMakeTwinItems) {
    phone.run([&] {
        for (const char* account : {"bob", "ann"}) ASSERT_EQ(SecItemAdd(item(account, "mail"), nullptr), 0);
        ASSERT_EQ(SecItemAdd(item("bob", "news"), nullptr), 0);
        // Leaving out the account makes the query match both bob and ann, while bob's news item
        // stays outside it.
        const Dictionary mail = {{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "mail"}};
        EXPECT_EQ(SecItemUpdate(mail, {{kSecValueData, Data{9}}, {kSecAttrLabel, "L"}}), errSecSuccess);
        EXPECT_EQ(SecItemUpdate(item("eve", "mail"), {{kSecValueData, Data{1}}}), errSecItemNotFound);
        // Renaming both mail items to one account, or one onto another item.
        EXPECT_EQ(SecItemUpdate(mail, {{kSecAttrAccount, "bob"}}), errSecDuplicateItem);
        EXPECT_EQ(SecItemUpdate(item("bob", "news"), {{kSecAttrService, "mail"}}), errSecDuplicateItem);
    });
    const auto items = SecKeychainDriver::items(phone);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], (SecKeychainItem{"bob", "mail", "L", Data{9}}));
    EXPECT_EQ(items[1], (SecKeychainItem{"ann", "mail", "L", Data{9}}));
    // The news item was not matched by the update of the mail items, so it still has neither label
    // nor data.
    EXPECT_EQ(items[2], (SecKeychainItem{"bob", "news", std::nullopt, std::nullopt}));

    phone.run([&] {
        // Delete accepts a return flag, unlike the add and update calls tested above, and the
        // label narrows the match here.
        EXPECT_EQ(SecItemDelete(with(with(item("bob", "mail"), kSecAttrLabel, "L"), kSecReturnAttributes, true)), 0);
        EXPECT_EQ(SecItemDelete(item("bob", "mail")), errSecItemNotFound);
        // With the class alone the query matches whatever is left, here ann's mail and bob's news.
        EXPECT_EQ(SecItemDelete({{kSecClass, kSecClassGenericPassword}}), errSecSuccess);
    });
    EXPECT_TRUE(SecKeychainDriver::items(phone).empty());
}

TEST_F(KeychainTest, InjectedStatusesComeDueAfterTheirSkipsAndChangeNothing) {
    // The last argument is the number of matching calls to let pass first. Waiting statuses count
    // down together, and when two are due the one injected earlier goes first. Adds therefore
    // answer success, -34018 and -25308, and the fourth runs for real.
    SecKeychainDriver::injectStatus(phone, SecItemOperation::Add, -34018, 1);
    SecKeychainDriver::injectStatus(phone, SecItemOperation::Add, errSecSuccess);
    SecKeychainDriver::injectStatus(phone, SecItemOperation::Add, -25308, 1);
    SecKeychainDriver::injectStatus(phone, SecItemOperation::Delete, -25308);
    phone.run([&] {
        EXPECT_EQ(SecItemAdd(item("a", "s"), nullptr), errSecSuccess);  // injected: nothing added
        EXPECT_EQ(SecItemAdd(item("b", "s"), nullptr), -34018);
        // Due on the call before too, so it waited for this one.
        EXPECT_EQ(SecItemAdd(item("b", "s"), nullptr), -25308);
        // Success here and a duplicate on the next call prove that this add really stored its
        // item, unlike the injected success above.
        EXPECT_EQ(SecItemAdd(item("c", "s"), nullptr), errSecSuccess);
        EXPECT_EQ(SecItemAdd(item("c", "s"), nullptr), errSecDuplicateItem);
        // The delete status sat through five adds untouched, because statuses are kept apart by
        // operation.
        EXPECT_EQ(SecItemDelete(item("c", "s")), -25308);
    });
    const auto items = SecKeychainDriver::items(phone);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].account, "c");
    const auto calls = SecKeychainDriver::calls(phone);
    // Five adds and one delete: calls answered by an injected status are logged with that status
    // too.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[1].operation, SecItemOperation::Add);
    EXPECT_EQ(calls[1].query, item("b", "s"));
    EXPECT_EQ(calls[1].status, -34018);
}

TEST_F(KeychainTest, EachDeviceKeepsItsOwnItemsAcrossRelaunches) {
    Device& tablet = sim.addDevice();
    SecKeychainDriver::plant(phone, {"bob", "mail", "Mail", Data{0xC3}});
    // Same account and service as the line before, so the lookup must answer with the later data,
    // 0xFF.
    SecKeychainDriver::plant(phone, {"bob", "mail", "Mail", Data{0xFF}});
    // Items belong to the device and not to the running app, so they have to survive this.
    phone.relaunch();
    Value result;
    phone.run([&] {
        EXPECT_EQ(SecItemCopyMatching(with(item("bob", "mail"), kSecReturnData, true), &result), errSecSuccess);
    });
    EXPECT_EQ(result, Value(Data{0xFF}));
    tablet.run([&] { EXPECT_EQ(SecItemCopyMatching(item("bob", "mail"), nullptr), errSecItemNotFound); });
    EXPECT_TRUE(SecKeychainDriver::items(tablet).empty());
}

}  // namespace
