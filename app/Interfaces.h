#pragma once

#include <memory>

#include "platform/foundation/Value.h"

class NSBundle;
class NSObject;

// The interface files of the received-items bubbles, "Bubble" and
// "Bubble-iPad": each makes a BubbleController (its first top-level object)
// whose view is the Bubble cell, reuse identifier "Bubble", with the
// thumbnail, the type, information and "saved in" texts and the link button
// wired to the controller's clickLink.
void registerBubbleInterfaces(NSBundle& bundle);

// The two files' contents, for a given owner.
Array loadBubbleInterface(const std::shared_ptr<NSObject>& owner);
Array loadBubbleInterfacePad(const std::shared_ptr<NSObject>& owner);
