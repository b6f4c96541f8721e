/*
 * Builds errors and their texts, boxes an error as an object so that a Value can hold it, and
 * records the call stack when an exception is made. The recorded addresses can later be passed to
 * NSLookUpCodeAddress to get an image path and symbol name.
 */
#include "platform/foundation/NSError.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <string_view>

NSError NSError::make(std::string domain, long code, std::string description) {
    NSError e{std::move(domain), code, {}};
    // An empty description adds no entry, so localizedDescription falls back to its generic text.
    if (!description.empty()) e.userInfo[NSLocalizedDescriptionKey] = Value(std::move(description));
    return e;
}

std::string NSError::localizedDescription() const {
    auto it = userInfo.find(NSLocalizedDescriptionKey);
    // An entry that is not a string is ignored. Domain "D" with code 4 then ends in "(D error
    // 4.)".
    if (it != userInfo.end() && it->second.isString()) return *it->second.string();
    return "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

std::string NSErrorObject::description() const {
    return "Error Domain=" + error_.domain + " Code=" + std::to_string(error_.code) + " \"" +
           error_.localizedDescription() + "\"";
}

Value NSErrorValue(NSError error) { return Value(std::make_shared<NSErrorObject>(std::move(error))); }

std::optional<NSError> NSErrorFromValue(const Value& value) {
    if (auto box = value.objectAs<NSErrorObject>()) return box->error();
    return std::nullopt;
}

// The base class is initialized first, so it reads both strings before they are moved into the
// members.
NSException::NSException(std::string name, std::string reason)
    : std::runtime_error(name + ": " + reason), name_(std::move(name)), reason_(std::move(reason)) {
    void* frames[128];
    int count = backtrace(frames, 128);
    // The stack starts with the frame that made the exception: the
    // constructor's own frames go (one, or two where a compiler has the
    // complete-object constructor call the base-object one).
    int first = 1;
    // Frame 0 is this constructor. Further frames are skipped while their mangled name starts like
    // an NSException constructor; a frame without a symbol ends the search and is kept.
    while (first < count) {
        Dl_info info{};
        if (!dladdr(frames[first], &info) || !info.dli_sname ||
            std::string_view(info.dli_sname).rfind("_ZN11NSExceptionC", 0) != 0)
            break;
        ++first;
    }
    for (int i = first; i < count; ++i) callStackReturnAddresses_.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
}

std::optional<NSCodeAddressInfo> NSLookUpCodeAddress(std::uintptr_t address) {
    Dl_info info{};
    if (address == 0 || dladdr(reinterpret_cast<void*>(address), &info) == 0 || !info.dli_fname) return std::nullopt;
    NSCodeAddressInfo result{info.dli_fname, std::nullopt};
    if (info.dli_sname) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        // Names that do not demangle, such as plain C functions, are kept as they are.
        result.symbolName = status == 0 && demangled ? demangled : info.dli_sname;
        // The demangler allocates its result with malloc, so it is freed here once copied; freeing
        // null is harmless.
        std::free(demangled);
    }
    return result;
}
