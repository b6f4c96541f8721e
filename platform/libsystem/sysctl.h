#pragma once

#include <cstddef>

// The kernel's named system values, for the running device. Only "hw.machine"
// (the hardware model, from the device's facts) is known. As on the platform:
// with no buffer the needed size (terminating zero included) is written to
// *oldlenp; a buffer too small fails with ENOMEM. 0 on success, -1 with errno
// set otherwise (ENOENT for an unknown name or a model that cannot be read).
int sysctlbyname(const char* name, void* oldp, std::size_t* oldlenp, void* newp, std::size_t newlen);
