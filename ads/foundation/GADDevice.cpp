/*
 * Gathers what ad requests report about the device and hands it out as a parameter dictionary.
 * cacheStaticParameters fills plain members on the main thread, system version first, since later
 * steps branch on it. Values that change later are stored by blocks queued on lockQueue_ and read
 * by blocks that the caller waits for. parameters() takes a snapshot of the changing facts,
 * compares it with the one behind the last dictionary and writes a new dictionary only when they
 * differ. Some facts are computed on first use under a once token, and the parameter and
 * identifier caches have a mutex each.
 */
#include "ads/foundation/GADDevice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADGeometry.h"
#include "ads/foundation/GADMobileAds.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/foundation/GADStringFromValue.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/loading/GADNetwork.h"
#include "platform/adsupport/ASIdentifierManager.h"
#include "platform/avfoundation/AVAudioSession.h"
#include "platform/coretelephony/CTTelephonyNetworkInfo.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSProcessInfo.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/messageui/MFMessageComposeViewController.h"
#include "platform/posix/SystemName.h"
#include "platform/sim/Device.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {

// UIKit numbers the portrait interface orientations 1 and 2 and the landscape ones 3 and 4. An
// unknown orientation, 0, counts as portrait here.
bool isLandscape(int orientation) { return orientation == 3 || orientation == 4; }

std::string temporaryFolderPath() { return stringByAppendingPathComponent(NSTemporaryDirectory(), "ReRidTemp"); }

int currentStatusBarOrientation() {
    return static_cast<int>(UIApplication::sharedApplication()->statusBarOrientation());
}

}  // namespace

GADDevice::GADDevice()
    : lockQueue_(dispatch_queue_create("com.vozodo.rerid.device")), network_(std::make_shared<GADNetwork>()) {
    network_->enableNetworkChecking();
    // The temporary folder holds files of an earlier run only.
    dispatch_async(dispatch_get_main_queue(),
                   [] { NSFileManager::defaultManager()->removeItemAtPath(temporaryFolderPath()); });
}

GADDevice::~GADDevice() {
    // The watcher keeps itself alive while it watches.
    network_->disableNetworkChecking();
    disableRadioAccessTechnologyChecking();
}

std::shared_ptr<GADDevice> GADDevice::sharedInstance() { return Device::require("GADDevice").shared<GADDevice>(); }

// The parameter is a reference to the member, so the copy is made inside the block, in turn with
// the stores. Taking it by value would read the member on the calling thread, outside the queue.
template <class T>
T GADDevice::readLocked(const T& variable) const {
    T value{};
    dispatch_sync(lockQueue_, [&] { value = variable; });
    return value;
}

// Queued blocks hold the device weakly: a pending store does not keep it alive, and one that runs
// after it is gone does nothing. Callers capture their arguments by value because the block can
// run after they have returned.
void GADDevice::storeLocked(std::function<void(GADDevice&)> store) {
    dispatch_async(lockQueue_, [weak = weakSelf<GADDevice>(), store = std::move(store)] {
        if (auto self = weak.lock()) store(*self);
    });
}

// --- Static facts ---

void GADDevice::cacheStaticParameters() {
    if (!isMainThread() || hasCachedStaticParameters_) return;
    // Must come first: until this has run the version is 0.0.0, and the version checks below and
    // in enableRadioAccessTechnologyChecking would all answer no.
    updateOperatingSystemVersionProperties();
    enableRadioAccessTechnologyChecking();
    auto device = UIDevice::currentDevice();
    deviceModel_ = device->model();
    userInterfaceIdiomIsPhone_ = device->userInterfaceIdiom() == UIUserInterfaceIdiom::Phone;
    auto screen = UIScreen::mainScreen();
    mainScreenDensity_ = static_cast<float>(screen->scale());
    CGRect bounds = CGRectStandardize(screen->bounds());
    statusBarOrientation_ = currentStatusBarOrientation();
    // From system 8 the screen's bounds turn with the interface; before it they stay portrait. So
    // only newer systems need the swap: 1024 by 768 in landscape on system 9 is kept as 768 by
    // 1024.
    if (isLandscape(statusBarOrientation_) && isOSAtLeastMajorMinorPatch(8, 0, 0)) {
        bounds = CGRectMake(0, 0, bounds.size.height, bounds.size.width);
    }
    standardizedMainScreenPortraitBounds_ = bounds;
    updateDynamicParameters();
    // From system 9 canOpenURL says yes only for schemes listed in the Info.plist, so phone calls
    // are taken as possible and Message UI is asked about texts. Older systems are asked about the
    // two schemes directly.
    if (isOSAtLeastMajorMinorPatch(9, 0, 0)) {
        canMakePhoneCalls_ = true;
        canText_ = MFMessageComposeViewController::canSendText();
    } else {
        auto app = UIApplication::sharedApplication();
        canMakePhoneCalls_ = app->canOpenURL(NSURL::URLWithString("tel://"));
        canText_ = app->canOpenURL(NSURL::URLWithString("sms://"));
    }
    infoPlist_ = NSBundle::mainBundle().infoDictionary();
    // Set last: once it is true, parameters() may keep a dictionary, and that dictionary must have
    // been written from complete static facts.
    hasCachedStaticParameters_ = true;
}

void GADDevice::updateOperatingSystemVersionProperties() {
    auto processInfo = NSProcessInfo::processInfo();
    // Where the process info cannot give the version, it is parsed from the UIDevice text. On this
    // path systemVersion_ has three parts, such as "9.0.0"; below it is the platform's own text,
    // such as "7.1".
    if (processInfo->respondsToOperatingSystemVersion()) {
        const NSOperatingSystemVersion v = processInfo->operatingSystemVersion();
        operatingSystemVersion_ = {static_cast<std::int32_t>(v.majorVersion), static_cast<std::int32_t>(v.minorVersion),
                                   static_cast<std::int32_t>(v.patchVersion)};
        systemVersion_ = std::to_string(v.majorVersion) + "." + std::to_string(v.minorVersion) + "." +
                         std::to_string(v.patchVersion);
        return;
    }
    const std::string text = UIDevice::currentDevice()->systemVersion();
    systemVersion_ = text;
    std::int32_t parts[3] = {0, 0, 0};
    std::size_t start = 0;
    // Walks the dotted text for at most three parts. "7.1" gives 7, then 1 with no dot after it,
    // so the loop stops and patch keeps its 0. A fourth part would be ignored.
    for (std::int32_t& part : parts) {
        const std::size_t dot = text.find('.', start);
        part = Value(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start)).intValue();
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    operatingSystemVersion_ = {parts[0], parts[1], parts[2]};
}

bool GADDevice::isOSAtLeastMajorMinorPatch(int major, int minor, int patch) const {
    const GADOperatingSystemVersion& v = operatingSystemVersion_;
    // The first part that differs decides. 7.1.2 against 8.0.0 stops at major with no, although
    // its minor and patch are larger; 9.0.0 against 8.3.0 stops there with yes.
    if (v.major != major) return v.major > major;
    if (v.minor != minor) return v.minor > minor;
    return v.patch >= patch;
}

// --- Dynamic facts ---

void GADDevice::updateBookstores() {
    const Dictionary open = canOpenURLs(Array{Value("itms-books://"), Value("kindle://home")});
    auto answer = [&open](const char* url) {
        auto it = open.find(url);
        return it != open.end() && it->second.boolValue();
    };
    std::uint32_t mask = 0;
    // The value 1 stands for itms-books, taken as present from system 8 whatever the answer, and 2
    // for kindle. System 9 gives 3 when the kindle scheme is listed and can be opened, otherwise
    // 1.
    if (isOSAtLeastMajorMinorPatch(8, 0, 0) || answer("itms-books://")) mask |= 1;
    if (answer("kindle://home")) mask |= 2;
    storeLocked([mask](GADDevice& self) { self.bookstores_ = mask; });
}

void GADDevice::updateMobileCarrierInformation() {
    // Runs on the lock queue because telephonyNetworkInfo_ is set there. The setters may be called
    // from inside it since they queue without waiting, so the codes land in a later turn. Without
    // a telephony object or carrier, both codes are cleared.
    dispatch_async(lockQueue_, [weak = weakSelf<GADDevice>()] {
        auto self = weak.lock();
        if (!self) return;
        std::optional<std::string> mcc, mnc;
        if (self->telephonyNetworkInfo_) {
            if (auto carrier = self->telephonyNetworkInfo_->subscriberCellularProvider()) {
                mcc = carrier->mobileCountryCode();
                mnc = carrier->mobileNetworkCode();
            }
        }
        self->setMobileCountryCode(mcc);
        self->setMobileNetworkCode(mnc);
    });
}

void GADDevice::updateDynamicParameters() {
    updateOrientation();
    updateBookstores();
    updateMobileCarrierInformation();
    updateOrientedKeyWindowSize();
}

void GADDevice::updateOrientation() {
    const int orientation = currentStatusBarOrientation();
    storeLocked([orientation](GADDevice& self) { self.statusBarOrientation_ = orientation; });
}

void GADDevice::updateOrientedKeyWindowSize() {
    CGSize size{};
    if (auto window = UIApplication::sharedApplication()->keyWindow()) size = CGRectStandardize(window->frame()).size;
    const int orientation = currentStatusBarOrientation();
    // Before system 8 the window's frame stays in portrait coordinates, so landscape needs a swap:
    // 320 by 480 is stored as 480 by 320. Without a key window the stored size is zero.
    if (isLandscape(orientation) && !isOSAtLeastMajorMinorPatch(8, 0, 0)) std::swap(size.width, size.height);
    storeLocked([size](GADDevice& self) { self.standardizedOrientedKeyWindowSize_ = size; });
}

std::string GADDevice::temporaryPathWithCreation(bool create) const {
    const std::string path = temporaryFolderPath();
    if (create) NSFileManager::defaultManager()->createDirectoryAtPath(path, true);
    return path;
}

// --- Radio and carrier ---

void GADDevice::enableRadioAccessTechnologyChecking() {
    if (!isOSAtLeastMajorMinorPatch(7, 0, 0)) return;
    // Making the telephony object is slow on the platform: off the main thread.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT),
                   [weak = weakSelf<GADDevice>(), lockQueue = lockQueue_] {
                       auto info = std::make_shared<CTTelephonyNetworkInfo>();
                       dispatch_async(lockQueue, [weak, info] {
                           auto self = weak.lock();
                           if (!self) return;
                           self->telephonyNetworkInfo_ = info;
                           self->setRadioAccessTechnology(info->currentRadioAccessTechnology());
                           if (self->radioAccessTechnologyChangeObserver_) return;
                           // The observer holds the telephony object strongly and the device
                           // weakly: the object it reads from stays alive while it is registered,
                           // and the registration does not keep the device alive.
                           self->radioAccessTechnologyChangeObserver_ =
                               NSNotificationCenter::defaultCenter().addObserverForName(
                                   CTRadioAccessTechnologyDidChangeNotification, nullptr,
                                   NSOperationQueue::mainQueue(), [weak, info](const NSNotification&) {
                                       if (auto device = weak.lock()) {
                                           device->setRadioAccessTechnology(info->currentRadioAccessTechnology());
                                       }
                                   });
                       });
                   });
}

void GADDevice::disableRadioAccessTechnologyChecking() {
    if (!radioAccessTechnologyChangeObserver_) return;
    if (Device::current()) NSNotificationCenter::defaultCenter().removeObserver(radioAccessTechnologyChangeObserver_);
    radioAccessTechnologyChangeObserver_.reset();
}

std::optional<std::string> GADDevice::radioAccessTechnology() const { return readLocked(radioAccessTechnology_); }

std::optional<std::string> GADDevice::lastKnownRadioAccessTechnology() const {
    return readLocked(lastKnownRadioAccessTechnology_);
}

void GADDevice::setRadioAccessTechnology(const std::optional<std::string>& technology) {
    // Storing nullopt clears the current value but leaves the last known one: after "LTE" and then
    // nullopt, the getters give nullopt and "LTE". Both members change in one block, so no other
    // block on the queue sees a half-made update.
    storeLocked([technology](GADDevice& self) {
        self.radioAccessTechnology_ = technology;
        if (technology) self.lastKnownRadioAccessTechnology_ = technology;
    });
}

std::optional<std::string> GADDevice::mobileCountryCode() const { return readLocked(mobileCountryCode_); }

void GADDevice::setMobileCountryCode(const std::optional<std::string>& code) {
    storeLocked([code](GADDevice& self) { self.mobileCountryCode_ = code; });
}

std::optional<std::string> GADDevice::mobileNetworkCode() const { return readLocked(mobileNetworkCode_); }

void GADDevice::setMobileNetworkCode(const std::optional<std::string>& code) {
    storeLocked([code](GADDevice& self) { self.mobileNetworkCode_ = code; });
}

// --- User agent ---

std::optional<std::string> GADDevice::userAgentString() const { return readLocked(userAgentString_); }

void GADDevice::setUserAgentString(const std::optional<std::string>& userAgent) {
    // An absent or empty text is ignored, so a user agent once stored can be replaced but not
    // cleared.
    if (!userAgent || userAgent->empty()) return;
    storeLocked([userAgent](GADDevice& self) { self.userAgentString_ = userAgent; });
}

// --- Screen and windows ---

CGRect GADDevice::standardizedOrientedApplicationFrame() {
    updateOrientation();
    const CGRect frame = UIScreen::mainScreen()->applicationFrame();
    const int orientation = readLocked(statusBarOrientation_);
    return CGRectStandardize(GADRectForOrientation(frame, orientation, standardizedMainScreenPortraitBounds_));
}

CGSize GADDevice::standardizedOrientedKeyWindowSize() const { return readLocked(standardizedOrientedKeyWindowSize_); }

// --- Screen and windows ---

bool GADDevice::orientationLandscape() {
    // The orientation is refreshed first and then read through the queue, so a store this block
    // has already queued is part of the answer.
    GADRunOnMainThread([weak = weakSelf<GADDevice>()] {
        if (auto self = weak.lock()) self->updateOrientation();
    });
    return isLandscape(readLocked(statusBarOrientation_));
}

CGRect GADDevice::standardizedOrientedScreenBounds() {
    CGRect bounds = standardizedMainScreenPortraitBounds_;
    if (orientationLandscape()) std::swap(bounds.size.width, bounds.size.height);
    return bounds;
}

CGSize GADDevice::standardizedPortraitKeyWindowSize() {
    // The stored size is already oriented, so landscape turns it back: 480 by 320 gives 320 by
    // 480. Only the orientation is refreshed here; the size is the one updateOrientedKeyWindowSize
    // last stored.
    CGSize size = standardizedOrientedKeyWindowSize();
    if (orientationLandscape()) std::swap(size.width, size.height);
    return size;
}

// --- Capabilities ---

Dictionary GADDevice::canOpenURLs(const Array& urlStrings) const {
    Dictionary result;
    const bool onlyListedSchemes = isOSAtLeastMajorMinorPatch(9, 0, 0);
    std::vector<std::string> listed;
    if (onlyListedSchemes) {
        const Value schemes = NSBundle::mainBundle().objectForInfoDictionaryKey("LSApplicationQueriesSchemes");
        if (const Array* list = schemes.array()) {
            for (const Value& scheme : *list) {
                if (scheme.string()) listed.push_back(lowercaseString(*scheme.string()));
            }
        }
    }
    auto app = UIApplication::sharedApplication();
    for (const Value& item : urlStrings) {
        const std::string* text = item.string();
        // Entries that are not text get no key in the result, while text that makes no URL gets
        // false. updateBookstores reads a missing key as no.
        if (!text) continue;
        bool canOpen = false;
        // Text that makes no URL cannot be opened; the platform would be asked about nothing.
        if (auto url = NSURL::URLWithString(*text)) {
            const auto scheme = url->scheme();
            const bool mayAsk = !onlyListedSchemes ||
                                (scheme && std::find(listed.begin(), listed.end(), lowercaseString(*scheme)) != listed.end());
            canOpen = mayAsk && app->canOpenURL(url);
        }
        result[*text] = Value(canOpen);
    }
    return result;
}

// --- Identity ---

std::string GADDevice::deviceIdentifier() const {
    if (limitAdTracking()) return "";
    auto identifier = ASIdentifierManager::sharedManager()->advertisingIdentifier();
    if (!identifier) return "";
    std::string text = identifier->UUIDString();
    std::lock_guard<std::mutex> lock(identifierMutex_);
    // The identifier can be reset: the digest is kept for the one it was made from.
    if (!identifierDigest_ || identifierDigest_->first != text) {
        // The digest is made in its own statement because the next one moves `text` away. The
        // method then returns a copy taken while the lock is held.
        std::string digest = gad_MD5String(text);
        identifierDigest_.emplace(std::move(text), std::move(digest));
    }
    return identifierDigest_->second;
}

bool GADDevice::limitAdTracking() const { return !ASIdentifierManager::sharedManager()->isAdvertisingTrackingEnabled(); }

std::optional<std::string> GADDevice::deviceSubmodel() {
    // The block runs once for this object, so a failed call or a name that is not ASCII leaves
    // nullopt for later calls too.
    dispatch_once(submodelOnce_, [this] {
        utsname name{};
        if (deviceUname(&name) != 0) return;
        std::string machine(name.machine, strnlen(name.machine, sizeof name.machine));
        // ASCII only: the hardware model is a plain identifier.
        if (std::all_of(machine.begin(), machine.end(), [](unsigned char c) { return c < 0x80; })) submodel_ = machine;
    });
    return submodel_;
}

std::optional<std::string> GADDevice::locale() {
    dispatch_once(localeOnce_, [this] {
        // An exception here ends as nullopt instead of reaching the caller, and the read is not
        // tried again. A first entry of "en-US" is kept as "en-us".
        try {
            const Value languages = NSUserDefaults::standardUserDefaults()->objectForKey("AppleLanguages");
            // Outside the library's control: only a list whose first entry is text counts.
            if (languages.array() && languages.count() > 0 && languages.at(0).string()) {
                locale_ = lowercaseString(*languages.at(0).string());
            }
        } catch (...) {
            locale_.reset();
        }
    });
    return locale_;
}

bool GADDevice::jailbroken() {
    dispatch_once(jailbrokenOnce_, [this] {
        jailbroken_ = !isSimulator() && NSFileManager::defaultManager()->fileExistsAtPath("/Applications/Cydia.app");
    });
    return jailbroken_;
}

std::optional<std::string> GADDevice::baseSDKVersion() {
    dispatch_once(baseSDKOnce_, [this] {
        if (!infoPlist_) return;
        auto sdk = infoPlist_->find("DTSDKName");
        if (sdk == infoPlist_->end() || !sdk->second.string()) return;
        std::string version = *sdk->second.string();
        auto platform = infoPlist_->find("DTPlatformName");
        // An empty platform name removes nothing (searching for "" would never end).
        if (platform != infoPlist_->end() && platform->second.string() && !platform->second.string()->empty()) {
            const std::string& name = *platform->second.string();
            // Each removal pulls the rest of the text down to `at`, so the search goes on from
            // there. "iphoneos8.1" with the platform name "iphoneos" matches at 0, loses eight
            // characters and leaves "8.1".
            for (std::size_t at = version.find(name); at != std::string::npos; at = version.find(name, at)) {
                version.erase(at, name.size());
            }
        }
        baseSDKVersion_ = version;
    });
    return baseSDKVersion_;
}

// --- Audio ---

Array GADDevice::audioRoutePortNames() const {
    static const std::pair<const std::string*, const char*> kCodes[] = {
        {&AVAudioSessionPortLineOut, "gma_lo"},
        {&AVAudioSessionPortHeadphones, "gma_h"},
        {&AVAudioSessionPortBluetoothA2DP, "gma_ba2dp"},
        {&AVAudioSessionPortBuiltInReceiver, "gma_bir"},
        {&AVAudioSessionPortBuiltInSpeaker, "gma_bis"},
        {&AVAudioSessionPortHDMI, "gma_hdmi"},
        {&AVAudioSessionPortAirPlay, "gma_ap"},
    };
    Array codes;
    const auto route = AVAudioSession::sharedInstance()->currentRoute();
    for (const auto& output : route->outputs()) {
        // Looked up by the port's name, not its type.
        const std::string name = output->portName() ? *output->portName() : "gma_invalid";
        // A name found in the table is replaced by its code and another is passed on as it is.
        // Each output gives one entry, in route order, so repeated names stay repeated.
        std::string code = name;
        for (const auto& [key, value] : kCodes) {
            if (*key == name) code = value;
        }
        codes.push_back(Value(code));
    }
    return codes;
}

// --- Request parameters ---

GADDevice::ChangingFacts GADDevice::changingFacts() {
    ChangingFacts facts;
    facts.audioPorts = audioRoutePortNames();
    facts.outputVolume = AVAudioSession::sharedInstance()->outputVolume();
    GADRunOnMainThread([weak = weakSelf<GADDevice>()] {
        if (auto self = weak.lock()) self->updateOrientation();
    });
    // One wait on the lock queue for all of them.
    CGSize keyWindow{};
    // Members are read directly: readLocked or a getter would wait on the queue from inside its
    // own block and deadlock. Using one block also makes the values belong to the same moment.
    dispatch_sync(lockQueue_, [&] {
        facts.landscape = isLandscape(statusBarOrientation_);
        facts.radio = radioAccessTechnology_;
        facts.lastRadio = lastKnownRadioAccessTechnology_;
        facts.countryCode = mobileCountryCode_;
        facts.networkCode = mobileNetworkCode_;
        keyWindow = standardizedOrientedKeyWindowSize_;
        facts.bookstores = bookstores_;
    });
    if (facts.landscape) std::swap(keyWindow.width, keyWindow.height);
    facts.portraitKeyWindow = keyWindow;
    facts.canMakePayments = SKPaymentQueue::canMakePayments();
    facts.applicationVolume = GADMobileAds::sharedInstance()->clampedApplicationVolume();
    return facts;
}

Dictionary GADDevice::parameters() {
    ChangingFacts facts = changingFacts();
    // Before the static facts are cached the rest may still change too.
    if (!hasCachedStaticParameters_) return writeParameters(facts);
    {
        std::lock_guard<std::mutex> lock(parametersMutex_);
        // Equality covers every member of ChangingFacts, so a volume step or a rotation is enough
        // to miss. The caller receives a copy, taken under the lock.
        if (parameters_ && parameters_->first == facts) return parameters_->second;
    }
    // Written without holding the mutex, so other callers do not wait for it. Two threads may both
    // write; each returns its own dictionary, and the later emplace replaces the earlier pair.
    Dictionary p = writeParameters(facts);
    std::lock_guard<std::mutex> lock(parametersMutex_);
    parameters_.emplace(std::move(facts), p);
    return p;
}

Dictionary GADDevice::writeParameters(const ChangingFacts& facts) {
    // Everything written here must come from `facts` or stay fixed once the static facts are
    // cached. A changing value that is not a member of ChangingFacts would go stale, because
    // parameters() would keep returning the old dictionary.
    Dictionary p;
    auto application = GADApplication::sharedInstance();
    if (deviceModel_ == "iPad" && userInterfaceIdiomIsPhone_) p["ios_ipadc"] = Value("1");
    p["ios_metadata"] = Value(application->iTunesMetadata());
    if (infoPlist_) p["ios_info_plist"] = Value(*infoPlist_);
    if (auto sdk = baseSDKVersion()) p["ios_base_sdk"] = Value(*sdk);
    std::string appName;
    // Version "1.2" and bundle identifier "a.b" give "1.2.iphone.a.b"; an empty version gives
    // "iphone.a.b", without a leading dot.
    if (!application->version().empty()) appName = application->version() + ".";
    p["app_name"] = Value(appName + "iphone." + application->mainBundleIdentifier());
    if (jailbroken()) p["ios_jb"] = Value("1");
    if (deviceModel_) p["platform"] = Value(*deviceModel_);
    if (auto submodel = deviceSubmodel()) p["submodel"] = Value(*submodel);
    if (auto language = locale()) p["hl"] = Value(*language);
    p["ios_audio_ports"] = Value(facts.audioPorts);
    p["ios_output_volume"] = Value(GADStringFromFloat(facts.outputVolume));
    p["u_so"] = Value(facts.landscape ? "l" : "p");
    // Unknown values leave their key out. After the radio technology becomes nullopt, "ios_radio"
    // is missing while "ios_radio_last" can still be there.
    if (facts.radio) p["ios_radio"] = Value(*facts.radio);
    if (facts.lastRadio) p["ios_radio_last"] = Value(*facts.lastRadio);
    if (facts.countryCode) p["cellular_country_code"] = Value(*facts.countryCode);
    if (facts.networkCode) p["cellular_network_code"] = Value(*facts.networkCode);
    p["u_sd"] = Value(GADStringFromFloat(mainScreenDensity_));
    const CGRect screen = standardizedPortraitScreenBounds();
    p["u_w"] = Value(GADStringFromFloat(static_cast<float>(screen.size.width)));
    p["u_h"] = Value(GADStringFromFloat(static_cast<float>(screen.size.height)));
    p["ios_key_window_w"] = Value(GADStringFromFloat(static_cast<float>(facts.portraitKeyWindow.width)));
    p["ios_key_window_h"] = Value(GADStringFromFloat(static_cast<float>(facts.portraitKeyWindow.height)));
    if (facts.bookstores != 0) p["cap_bs"] = Value(facts.bookstores);
    // The flag is inverted: "1" says that payments cannot be made.
    p["cap_noiap"] = Value(facts.canMakePayments ? "0" : "1");
    p["ios_app_volume"] = Value(facts.applicationVolume);
    return p;
}
