/*
 * Answers a read of the hardware model in the usual two calls, first for the size, then for the
 * bytes.
 */
#include "platform/libsystem/sysctl.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/sim/Device.h"

int sysctlbyname(const char* name, void* oldp, std::size_t* oldlenp, void* newp, std::size_t newlen) {
    Device* device = Device::current();
    if (!name || !oldlenp || newp || newlen || !device || std::strcmp(name, "hw.machine") != 0 ||
        device->facts().hardwareModel.empty()) {
        errno = ENOENT;
        return -1;
    }
    const std::string& value = device->facts().hardwareModel;
    // A nine-character model needs 10 bytes. A smaller buffer is left untouched, and so is
    // *oldlenp.
    std::size_t needed = value.size() + 1;
    if (!oldp) {
        *oldlenp = needed;
        return 0;
    }
    if (*oldlenp < needed) {
        errno = ENOMEM;
        return -1;
    }
    std::memcpy(oldp, value.c_str(), needed);
    *oldlenp = needed;
    return 0;
}
