#pragma once

#include <filesystem>

class Device;

// Puts the application on a device, as installing it would: the bundle's
// resources (images and sounds) are copied into the device's bundle, and the
// interface files are registered with its main bundle, the main one named in
// the information dictionary. Interface files belong to the running process,
// so a device that is relaunched needs installing again; the resources stay
// on its disk.
void installKivvel(Device& device);

// Where the application's resource files are kept in the source tree.
std::filesystem::path kivvelResourceDirectory();
