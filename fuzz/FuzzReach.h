#pragma once

// What the fuzz targets that hand their input to the code under test through
// a world they set up (a launched app and its pairing, a relaunch reading the
// defaults, a page's message handler and its delegate, an ad view and its
// video handler) let a test see of the last input. A set-up that drops every
// input still passes a smoke run; tests/fuzz feeds seeds of each target's
// corpus through its entry point and checks what only the code under test
// does with them. The fuzzer itself never calls these.

#include <cstddef>
#include <limits>

#include "fuzz/AdsFuzzWorld.h"
#include "platform/sim/Simulator.h"

// The packet handler's current world, launched if no input made one yet:
// device 0 runs the app, device 1 is the phone it is paired with. The nearby
// medium's transcript holds the packets of the last input and of what the
// app answered.
Simulator& packetHandlerFuzzWorld();

// The token cache's device, as the last input left it.
AdsFuzzWorld& tokenCacheFuzzWorld();

// How many answers the SDK-core page's handler gave the slot's route (ads,
// ad URLs, invalid requests, constants, updates) for the last message.
int sdkCoreMessagesFuzzAnswers();

// The video messages' last input: the duration of the ad view's player's
// item, which is finite only once a clip's header was read (seconds; NaN
// while none was), and the furthest its media time got (seconds; 0 without
// a player).
struct VideoMessagesFuzzReach {
    double clipDuration = std::numeric_limits<double>::quiet_NaN();
    double furthestTime = 0;
};
VideoMessagesFuzzReach videoMessagesFuzzReach();

// How many kinds of request the interstitial cache restored from the last input.
std::size_t interstitialCacheFuzzRestoredKinds();
