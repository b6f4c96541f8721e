#pragma once

#include "ads/foundation/GADLibraryLoad.h"
#include "platform/sim/Simulator.h"

// One simulated phone with the ads library linked, kept for the whole run of
// a fuzz target (made by its LLVMFuzzerInitialize, never freed).
struct AdsFuzzWorld {
    Simulator simulator;
    Device& device = simulator.addDevice();
    AdsFuzzWorld() { GADLinkAdsLibrary(device); }
};
