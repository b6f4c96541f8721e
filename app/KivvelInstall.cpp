#include "app/KivvelInstall.h"

#include <memory>
#include <system_error>

#include "ads/foundation/GADLibraryLoad.h"
#include "app/KivvelAppDelegate.h"
#include "app/Interfaces.h"
#include "app/KivvelViewController.h"
#include "app/MyImagePickerInterfaces.h"
#include "platform/foundation/NSBundle.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"

namespace {

inline constexpr const char* kMainInterface = "MainWindow";

// The main interface file: the application's delegate (connected to the
// application, its owner), the window and the main screen.
Array loadMainWindow(const std::shared_ptr<NSObject>& owner) {
    auto delegate = std::make_shared<KivvelAppDelegate>();
    if (auto application = std::dynamic_pointer_cast<UIApplication>(owner)) application->setDelegate(delegate);
    auto window = std::make_shared<UIWindow>();
    delegate->setWindow(window);
    auto screen = KivvelViewController::createFromInterface();
    delegate->setViewController(screen);
    return Array{Value(std::static_pointer_cast<NSObject>(delegate)), Value(std::static_pointer_cast<NSObject>(window)),
                 Value(std::static_pointer_cast<NSObject>(screen))};
}

bool isResource(const std::filesystem::path& file) {
    const auto extension = file.extension().string();
    return extension == ".png" || extension == ".jpg" || extension == ".aiff";
}

}  // namespace

std::filesystem::path kivvelResourceDirectory() {
    // The build names the folder: __FILE__ can be relative (compiler caches rewrite paths), and the tests run
    // from another directory.
    return std::filesystem::path(KIVVEL_APP_RESOURCES);
}

void installKivvel(Device& device) {
    NSBundle& bundle = device.mainBundle();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(kivvelResourceDirectory(), ec)) {
        if (entry.is_regular_file() && isResource(entry.path())) {
            bundle.addResource(entry.path(), entry.path().filename().string());
        }
    }
    bundle.registerInterface(kMainInterface, loadMainWindow);
    bundle.registerInterface("KivvelViewController", KivvelViewController::loadInterface);
    registerBubbleInterfaces(bundle);
    registerImagePickerInterfaces(bundle);
    bundle.setObjectForInfoDictionaryKey(Value(std::string(kMainInterface)), "NSMainNibFile");
    // The program links the ads library: its start-up runs after the launch.
    GADLinkAdsLibrary(device);
}
