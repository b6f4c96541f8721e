/*
 * Supplies the close button picture for full-screen ads from PNG data embedded as Base64 text.
 * closeButton picks the text that suits the screen, decodes it on first use and keeps the image
 * for later calls. The screen scale from GADMAdapterIAdUtilities is used twice, to choose the
 * artwork and to set the image's scale, and the two uses together decide the size in points.
 */
#include "ads/mediation/iad/GADMAdapterIAdIntrinsicImages.h"

#include "ads/foundation/GAD_GTMStringEncoding.h"
#include "ads/mediation/iad/GADMAdapterIAdUtilities.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIImage.h"

namespace {

// Drawn by tools/iad_close_button.py; run it again to change the artwork.
// 25 x 25 pixels, 496 characters
const char* const kAdapterCloseButton =
    "iVBORw0KGgoAAAANSUhEUgAAABkAAAAZCAYAAADE6YVjAAABO0lEQVR42r1WuxGDMAx1QUlBQcEAFCkpKVNQUjIKW1AwQEZgFAag"
    "oKDMEC4UP07OOTmFTy6R7t5xtj7PkmUbYw4KEaUOpcOVv6n5hbhAuUPnMJMsM+vzb4InDjcHO44jtW1LRVFQHMcENb4YYx562LF9"
    "cpTg4rBM00RVVa1B9wA72MMP/kcI7sMwPFd9FLCHH/w/EnGJFhhGUXSKwAN+TLSIpUNNkfLZDKSMuHQ3qYustAdZllFd12JAzEMv"
    "7RE3Qx6SdOgSiQCrstZS0zQvOowxD71ExF3XhSQz2lFaKQKtywqIPIGflzJFPMQNT/La91JJ3gP2fS8SvwPxWFLDV8TmhodEXrYI"
    "fAOwlIbvot2uQQahYLznw3JVy+T/e6LSXZrn5P8nXuXuUruFVd4TtZdR7Y1X+1v59X/XA5Zk5cqGil+cAAAAAElFTkSuQmCC"
    ;
// 50 x 50 pixels, 892 characters
const char* const kAdapterCloseButton2x =
    "iVBORw0KGgoAAAANSUhEUgAAADIAAAAyCAYAAAAeP4ixAAACZElEQVR42u1aLbLCMBBGVCAQPQaCIyAqkBwCgUQgERXcgiMgOAKS"
    "AyArERVIBAKB2JevL8vs6wSakPIzO29nvhkm7Wb3I9mfpu10/sUtRJQaDA0mBguDpcXCjuFa+o2OJwYjg5VBQf5SWB3oJp/+53OD"
    "kuKltHOl7yTQtVvlJD25XC603W4pz3Maj8fU7/ep1+sRVAD8xhiu4R7cC52anOzc3VeTyAwO0vJ+v6fpdPrHaV9AB7qYoyawkb2K"
    "BP6pqySQZVmw8/eAuWqEYGvZdjCvefbz+Uyz2YySJGmNBANzYm7YELKOTgaWxOaWZoqCBoNB6wTqgA3YErKJIiNXYrfbUZqmLyfB"
    "gC3YlCsTExM3Es8Ecyxgs0Zm+Ux2uvJ2eudKuFZGbLOrdzazdeLAgf2OmPCJGZEADl51Rm4pZJBPk2DAF+8tZtuOE9eJkBT7zPYL"
    "0YEvos6cHrYztt+pJKTYzedzOh6PVQviq4N7oQPdkKIpJH9UM0pejRASLL5kmARLCBmxKqWztth2uhL0P6EkfMnUSYSSgW9CRi4i"
    "K+5ifWoG9rfLoUdk7pFgHZ+YgW+ia165iFTJGu116D73IRNybxPgI3dNrmz1G0HmWSEk8/g42CYJAD4KSSWRIY/iwSc0jTY52iYJ"
    "AD4KGUoiEx59ZuImMm2SYFtCJpLIgkdjmkNfMjEkOOCFLJxtSWwr0UQmlgTD2a5oIqJma6kJdjXpV0dBVNOiaGsa1bTxOh6s1Dzq"
    "qjp8UHMcpOqATs2RqapDbFWvFVS96FHz6k3Vy1B1r6dVfTCg6hMOdR/VqPvM6VvkBzMAb9/DrbaRAAAAAElFTkSuQmCC"
    ;

}  // namespace

std::shared_ptr<GADMAdapterIAdIntrinsicImages> GADMAdapterIAdIntrinsicImages::sharedInstance() {
    // The instance is held by the simulated device under this name, so the cached image lives and
    // dies with that entry.
    return Device::require("GADMAdapterIAdIntrinsicImages").shared<GADMAdapterIAdIntrinsicImages>();
}

std::shared_ptr<UIImage> GADMAdapterIAdIntrinsicImages::closeButton() {
    // A failed decode leaves the member null, so the next call tries again; a successful one is
    // never repeated.
    if (!closeButton_) {
        closeButton_ = imageWithBase64EncodedString(chooseImageOrDoubleDensityImage(kAdapterCloseButton, kAdapterCloseButton2x));
    }
    return closeButton_;
}

const char* GADMAdapterIAdIntrinsicImages::chooseImageOrDoubleDensityImage(const char* single,
                                                                          const char* doubleDensity) {
    // An exact comparison works because 1.0 is represented exactly in a float. Scales 2.0 and 3.0
    // both take the second text.
    return GADMAdapterIAdUtilities::sharedInstance()->screenScale() == 1.0f ? single : doubleDensity;
}

std::shared_ptr<UIImage> GADMAdapterIAdIntrinsicImages::imageWithBase64EncodedString(const std::string& text) {
    auto bytes = GAD_GTMStringEncoding::rfc4648Base64StringEncoding()->decode(text);
    // Text that does not decode skips the image step, so both kinds of failure meet in the single
    // null check below.
    auto image = bytes ? UIImage::imageWithData(*bytes) : nullptr;
    if (!image) return nullptr;
    // Wraps the same pixels again with the screen's scale, because an image made from plain data
    // counts one pixel as one point. 25 pixels at scale 1 and 50 pixels at scale 2 both give 25
    // points; 50 pixels at scale 3 give about 16.7. Without this the double-density artwork would
    // be drawn at 50 points.
    return UIImage::imageWithCGImageScaleOrientation(image->CGImage(),
                                                     GADMAdapterIAdUtilities::sharedInstance()->screenScale(),
                                                     UIImageOrientation::Up);
}
