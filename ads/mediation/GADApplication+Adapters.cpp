/*
 * Works out which network adapters the application can use, from the built-in names and the names
 * passed in.
 */
#include <set>

#include "ads/foundation/GADApplication.h"
#include "ads/mediation/GADMAdNetworkAdapter.h"
#include "ads/mediation/GADMAdapterVozodoReRidAds.h"

namespace {

constexpr const char* kBuiltInAdapters[] = {GADMAdapterVozodoReRidAds::kClassName, "GADMAdapterCustomEvents", "GADMAdapterHTML",
                                            "GADMAdURLAdapter"};

}  // namespace

void GADApplication::updateAvailableAdapterNamesWithPotentialAdapterNames(const std::optional<Array>& names) {
    // A set drops duplicates, so a passed name that is also built in is looked up once. Without
    // names the built-in ones are still tried.
    std::set<std::string> potential(std::begin(kBuiltInAdapters), std::end(kBuiltInAdapters));
    if (names)
        for (const Value& name : *names)
            if (const std::string* s = name.string()) potential.insert(*s);
    // The new list replaces the old one as a whole.
    Array available;
    for (const auto& name : GADMAdNetworkAdapter::availableAdapterNamesInSet(potential)) available.emplace_back(name);
    setAvailableAdapterNames(std::move(available));
}
