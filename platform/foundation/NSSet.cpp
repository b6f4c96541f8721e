/*
 * Keeps distinct values in a plain array, in the order of their first addition. Building a set
 * from an array buckets the values by hash and compares only those whose hashes agree, while later
 * lookups, additions and removals scan the array. The bulk path can charge its hashing and
 * comparing to a caller's budget and gives up once that is spent.
 */
#include "platform/foundation/NSSet.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// A hash that agrees with Value's ==: numbers of every kind by their value as
// a double, strings and data by their bytes, collections by their elements one
// level down (deeper ones by kind and size).
std::size_t hashOf(const Value& v, bool outer) {
    using T = Value::Type;
    if (v.isNumber()) {
        const double d = v.doubleValue();
        if (std::isnan(d)) return 0x7ff8;
        // -0.0 and 0.0 compare equal, so both are hashed as 0.0.
        return std::hash<double>{}(d == 0 ? 0.0 : d);
    }
    // Type and count are all that a nested collection adds: [[1, 2]] and [[3, 4]] hash alike and
    // are told apart by equalWithin.
    std::size_t h = static_cast<std::size_t>(v.type()) * 0x9e3779b97f4a7c15u ^ v.count();
    auto mix = [&](std::size_t x) { h = (h ^ x) * 0x100000001b3u; };
    switch (v.type()) {
    case T::String: mix(std::hash<std::string_view>{}(*v.string())); break;
    case T::Data: {
        const Data& d = *v.data();
        mix(std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())));
        break;
    }
    case T::Date: {
        const double t = v.date()->sinceReferenceDate;
        mix(std::hash<double>{}(t == 0 ? 0.0 : t));
        break;
    }
    case T::Object: mix(std::hash<NSObject*>{}(v.object().get())); break;
    case T::Array:
        if (outer) {
            for (const Value& e : *v.array()) mix(hashOf(e, false));
        }
        break;
    case T::Dictionary:
        if (outer) {
            for (const auto& [k, e] : *v.dictionary()) {
                mix(std::hash<std::string_view>{}(k));
                mix(hashOf(e, false));
            }
        }
        break;
    default: break;
    }
    return h;
}

// What hashing a member looks at: its bytes, or its elements and theirs.
std::size_t hashWork(const Value& v, bool outer) {
    // Must stay in step with what hashOf reads. The array ["ab", "cde"] costs (1 + 2) + (1 + 3) =
    // 7.
    if (const std::string* s = v.string()) return s->size();
    if (const Data* d = v.data()) return d->size();
    std::size_t n = 0;
    if (const Array* a = v.array(); a && outer) {
        for (const Value& e : *a) n += 1 + hashWork(e, false);
    } else if (const Dictionary* d = v.dictionary(); d && outer) {
        for (const auto& [k, e] : *d) n += 1 + k.size() + hashWork(e, false);
    }
    return n;
}

// Value's ==, charging each element and byte looked at to the budget;
// nothing once it is spent.
std::optional<bool> equalWithin(const Value& a, const Value& b, std::size_t& budget) {
    auto charge = [&](std::size_t n) {
        // Takes n + 1 units, and refuses before the subtraction could wrap: with a budget of 5, n
        // = 4 leaves 0 and n = 5 is refused.
        if (n >= budget) return false;
        budget -= n + 1;
        return true;
    };
    if (!charge(0)) return std::nullopt;
    // Unequal types go to == as well, since numbers of different kinds can be equal.
    if (a.type() != b.type() || (!a.isArray() && !a.isDictionary())) {
        if (a.isString() && b.isString() && !charge(std::min(a.string()->size(), b.string()->size())))
            return std::nullopt;
        if (a.isData() && b.isData() && !charge(std::min(a.data()->size(), b.data()->size()))) return std::nullopt;
        return a == b;
    }
    if (a.count() != b.count()) return false;
    if (const Array* x = a.array()) {
        const Array& y = *b.array();
        for (std::size_t i = 0; i < x->size(); ++i) {
            std::optional<bool> same = equalWithin((*x)[i], y[i], budget);
            // An empty result means the budget ran out and false means a difference; either one
            // ends the whole comparison.
            if (!same || !*same) return same;
        }
        return true;
    }
    // Walks both dictionaries in step, which needs equal key sets to iterate in the same order.
    // The counts were found equal, so i stays in range.
    auto i = a.dictionary()->begin();
    for (const auto& [key, value] : *b.dictionary()) {
        if (!charge(std::min(key.size(), i->first.size()))) return std::nullopt;
        if (key != i->first) return false;
        std::optional<bool> same = equalWithin(i->second, value, budget);
        if (!same || !*same) return same;
        ++i;
    }
    return true;
}

bool hasMember(const Array& members, const Value& object) {
    return std::find(members.begin(), members.end(), object) != members.end();
}

}  // namespace

namespace setdetail {

std::optional<Array> distinct(const Array& objects, std::size_t* budget) {
    std::size_t unlimited = static_cast<std::size_t>(-1);
    // Without a caller's budget, the local maximum serves as the counter, so the code below has
    // one path.
    std::size_t& work = budget ? *budget : unlimited;
    std::unordered_multimap<std::size_t, std::size_t> seen;  // hash to index in `out`
    Array out;
    for (const Value& v : objects) {
        const std::size_t cost = hashWork(v, true);
        // The cost is charged before the hashing is done, so an oversized member is turned down
        // without being read through.
        if (cost >= work) return std::nullopt;
        work -= cost;
        const std::size_t h = hashOf(v, true);
        bool duplicate = false;
        for (auto [it, end] = seen.equal_range(h); it != end && !duplicate; ++it) {
            // Equal hashes prove nothing by themselves, so each candidate is compared until one
            // matches.
            std::optional<bool> same = equalWithin(out[it->second], v, work);
            if (!same) return std::nullopt;
            duplicate = *same;
        }
        if (duplicate) continue;
        seen.emplace(h, out.size());
        out.push_back(v);
    }
    return out;
}

}  // namespace setdetail

// distinct gives nothing only when its budget runs out; none is passed here, so the result is
// dereferenced directly.
NSSet::NSSet(const Array& objects) : members_(*setdetail::distinct(objects)) {}

bool NSSet::containsObject(const Value& object) const { return hasMember(members_, object); }

void NSMutableSet::addObject(const Value& object) {
    if (!containsObject(object)) members_.push_back(object);
}

void NSMutableSet::removeObject(const Value& object) {
    auto it = std::find(members_.begin(), members_.end(), object);
    // Members are distinct, so one erase is enough, and it keeps the order of the rest. An absent
    // object changes nothing.
    if (it != members_.end()) members_.erase(it);
}

NSOrderedSet::NSOrderedSet(const Array& objects) : members_(*setdetail::distinct(objects)) {}

bool NSOrderedSet::containsObject(const Value& object) const { return hasMember(members_, object); }
