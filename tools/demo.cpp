// The demo: two simulated devices side by side, as two people would use them.
#include <cstdio>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/sim/Simulator.h"

int main() {
    Simulator sim(Scheduler::Clock::Virtual);
    DeviceFacts alice;
    alice.name = "Alice's iPhone";
    DeviceFacts bob;
    bob.name = "Bob's iPad";
    bob.model = "iPad";
    bob.idiom = UIUserInterfaceIdiom::Pad;
    Device& a = sim.addDevice(alice);
    Device& b = sim.addDevice(bob);
    for (Device* d : {&a, &b}) {
        d->run([d] {
            std::printf("[%s] booted: %s %s, screen %.0fx%.0f @%.0fx\n", d->facts().name.c_str(),
                        d->facts().systemName.c_str(), d->facts().systemVersion.c_str(), d->facts().screenWidth,
                        d->facts().screenHeight, d->facts().screenScale);
            NSTimer::scheduledTimerWithTimeInterval(1.0, false, [d](NSTimer&) {
                std::printf("[%s] one second later on the main run loop\n", d->facts().name.c_str());
            });
        });
    }
    sim.advance(1.0);
    std::printf("virtual time: %.1f s\n", sim.now());
    return 0;
}
