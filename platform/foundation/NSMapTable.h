#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A map whose keys are held weakly and whose values are held strongly (the
// platform's weakToStrongObjectsMapTable): an entry goes away with its key,
// so the table never keeps a key alive. Keys are told apart by identity
// (the object, not an equal one). Enumeration runs in the order the keys
// were first entered, so it comes out the same on every run; setting an
// existing key's value keeps its place. Entries whose keys have gone are
// dropped as the table is next touched; until then they are neither found
// nor counted.
template <class Key, class Value>
class NSMapTable {
public:
    static std::shared_ptr<NSMapTable> weakToStrongObjectsMapTable() { return std::make_shared<NSMapTable>(); }

    void setObjectForKey(Value value, const std::shared_ptr<Key>& key) {
        if (!key) return;
        purge();
        if (auto* entry = find(key)) {
            entry->second = std::move(value);
            return;
        }
        entries_.emplace_back(std::weak_ptr<Key>(key), std::move(value));
    }
    std::optional<Value> objectForKey(const std::shared_ptr<Key>& key) const {
        if (!key) return std::nullopt;
        for (const auto& entry : entries_) {
            if (same(entry.first, key)) return entry.second;
        }
        return std::nullopt;
    }
    void removeObjectForKey(const std::shared_ptr<Key>& key) {
        if (!key) return;
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [&](const auto& entry) { return same(entry.first, key); }),
                       entries_.end());
        purge();
    }
    void removeAllObjects() { entries_.clear(); }
    // The entries whose keys are alive.
    std::size_t count() const {
        return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                      [](const auto& entry) { return !entry.first.expired(); }));
    }
    // The live keys with their values, in entry order; the keys are held
    // strongly for as long as the caller keeps the list.
    std::vector<std::pair<std::shared_ptr<Key>, Value>> entries() const {
        std::vector<std::pair<std::shared_ptr<Key>, Value>> out;
        for (const auto& entry : entries_) {
            if (auto key = entry.first.lock()) out.emplace_back(std::move(key), entry.second);
        }
        return out;
    }

private:
    // A weak key stays one object's for as long as the table holds it, so
    // an object made later at the same address is another key.
    static bool same(const std::weak_ptr<Key>& held, const std::shared_ptr<Key>& key) {
        return !held.expired() && !held.owner_before(key) && !key.owner_before(held);
    }
    std::pair<std::weak_ptr<Key>, Value>* find(const std::shared_ptr<Key>& key) {
        for (auto& entry : entries_) {
            if (same(entry.first, key)) return &entry;
        }
        return nullptr;
    }
    void purge() {
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [](const auto& entry) { return entry.first.expired(); }),
                       entries_.end());
    }

    std::vector<std::pair<std::weak_ptr<Key>, Value>> entries_;
};
