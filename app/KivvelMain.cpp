#include "app/KivvelMain.h"

#include <optional>

#include "platform/uikit/UIApplication.h"

int kivvelMain(int argc, char* argv[]) {
    // No principal class and no delegate class: the main interface file makes both.
    return UIApplicationMain(argc, argv, std::nullopt, std::nullopt);
}
