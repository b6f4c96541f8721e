/*
 * Fills a utsname structure from the current device's facts instead of the host's.
 */
#include "platform/posix/SystemName.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/sim/Device.h"

namespace {
// Copies at most size - 1 bytes, so the zero fill leaves a terminator after a value that is cut
// short. `size` must be at least 1, or size - 1 wraps around.
void copyField(char* field, std::size_t size, const std::string& value) {
    std::memset(field, 0, size);
    std::memcpy(field, value.data(), std::min(value.size(), size - 1));
}
}  // namespace

int deviceUname(struct utsname* name) {
    Device* device = Device::current();
    if (!device || !name) return -1;
    const DeviceFacts& facts = device->facts();
    copyField(name->sysname, sizeof name->sysname, "Darwin");
    copyField(name->nodename, sizeof name->nodename, facts.name);
    copyField(name->release, sizeof name->release, facts.systemVersion);
    copyField(name->version, sizeof name->version, facts.systemName + " " + facts.systemVersion);
    copyField(name->machine, sizeof name->machine, facts.hardwareModel);
    return 0;
}
