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
        keys_.push_back(key.get());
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
        eraseWhere([&](const auto& entry) { return same(entry.first, key); });
        purge();
    }
    void removeAllObjects() {
        entries_.clear();
        keys_.clear();
    }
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

    // Calls visit(key, value) for each live key in entry order, without
    // copying the table or taking holds on the keys: for walks over many
    // entries on the one thread that owns the keys, where neither the table
    // nor any key may go during the walk.
    template <class Visit>
    void enumerateKeysAndObjects(Visit&& visit) const {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!entries_[i].first.expired()) visit(*keys_[i], entries_[i].second);
        }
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
        eraseWhere([](const auto& entry) { return entry.first.expired(); });
    }
    template <class Pred>
    void eraseWhere(Pred pred) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (pred(entries_[i])) continue;
            if (kept != i) {
                entries_[kept] = std::move(entries_[i]);
                keys_[kept] = keys_[i];
            }
            ++kept;
        }
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
        keys_.resize(kept);
    }

    std::vector<std::pair<std::weak_ptr<Key>, Value>> entries_;
    // Each entry's key while it lives (read only after checking the entry's
    // weak key), so that a walk needs no holds.
    std::vector<Key*> keys_;
};
