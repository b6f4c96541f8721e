#pragma once

#include <sys/utsname.h>

// The running device's uname(): sysname "Darwin", nodename the device's name,
// machine its hardware model ("iPhone5,1"). The host's own uname() describes
// the host, so system code asks this one. 0 on success, -1 without a device
// or an out-structure.
int deviceUname(struct utsname* name);
