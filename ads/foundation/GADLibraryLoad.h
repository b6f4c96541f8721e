#pragma once

class Device;

// Links the ads library into the program installed on the device. Its load
// entry, run in every process before the program's main, registers the
// library's classes that are looked up by name and the launch observer that
// runs the library's start-up.
void GADLinkAdsLibrary(Device& device);
