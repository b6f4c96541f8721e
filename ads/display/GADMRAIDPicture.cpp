/*
 * Runs a chain of callbacks that turns a picture URL into a saved photo: the alert's answer starts
 * the download, the download's answer starts the album write, and the album's answer reaches the
 * delegate. A failure at any step of the download or the write ends in fail, which is where the
 * delegate hears of it. A declined question ends the job without a word to the delegate.
 */
#include "ads/display/GADMRAIDPicture.h"

#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/foundation/NSURLConnection.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIPhotoAlbum.h"

namespace {
constexpr double kPictureDownloadTimeout = 60.0;
}  // namespace

std::shared_ptr<GADMRAIDPicture> GADMRAIDPicture::initWithURL(const std::shared_ptr<NSURL>& url) {
    auto picture = std::make_shared<GADMRAIDPicture>();
    picture->pictureURL_ = url;
    return picture;
}

void GADMRAIDPicture::storeInPhotoAlbum() {
    auto alert = std::make_shared<UIAlertView>("Permission", "The ad is requesting to save an image in your photo album.",
                                               self<GADMRAIDPicture>(), std::string("Cancel"),
                                               std::vector<std::string>{"Save"});
    asking_ = true;
    alert->show();
}

bool GADMRAIDPicture::alertViewClickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long index) {
    asking_ = false;
    // Only the first button after Cancel, here "Save", starts the download; any other index, or a
    // null alert, just clears the asking state.
    if (alert && index == alert->firstOtherButtonIndex()) downloadImageWithURL(pictureURL_);
    return true;
}

void GADMRAIDPicture::downloadImageWithURL(const std::shared_ptr<NSURL>& url) {
    // One object downloads at most once. The flag is set only after a request has gone out, so a
    // call that failed for want of a URL or request does not use up the single try.
    if (downloadStarted_) return;
    if (!url) return fail(nullptr, "No image URL to store.");
    auto request = NSURLRequest::requestWithURL(url, NSURLRequestUseProtocolCachePolicy, kPictureDownloadTimeout);
    if (!request) return fail(url, stringWithFormatArgs("Couldn't create URL request for %@", {FormatArg(url)}));
    auto self = this->self<GADMRAIDPicture>();
    // The block holds the object strongly, so the job outlives its caller until the answer is in.
    // The main queue keeps storeImage and the delegate calls on the main thread.
    NSURLConnection::sendAsynchronousRequest(
        request, NSOperationQueue::mainQueue(),
        [self](std::shared_ptr<NSURLResponse>, std::optional<Data> data, std::optional<NSError> error) {
            auto image = !error && data && !data->empty() ? UIImage::imageWithData(*data) : nullptr;
            if (image) return self->storeImage(image);
            // Data that is no image comes without an error.
            self->failToLoad(error ? error->localizedDescription() : std::string(), error.has_value());
        });
    downloadStarted_ = true;
}

void GADMRAIDPicture::storeImage(const std::shared_ptr<UIImage>& image) {
    // Success is told only once the album took the image: a full album or
    // refused access is a failure the page should hear.
    auto self = this->self<GADMRAIDPicture>();
    UIImageWriteToSavedPhotosAlbum(
        image, self,
        [self](const std::shared_ptr<UIImage>&, const NSError* error, const Value&) {
            if (error) return self->failToLoad(error->localizedDescription(), true);
            if (auto d = self->delegate()) d->MRAIDPictureDidStorePictureWithURL(self, self->pictureURL_);
        },
        Value());
}

void GADMRAIDPicture::failToLoad(const std::string& errorDescription, bool hasError) {
    // A missing error goes in as a null argument rather than as empty text, so the message can
    // tell "no error given" from an error without a description.
    fail(pictureURL_, stringWithFormatArgs("Failed to load %@. Error: %@",
                                           {FormatArg(pictureURL_), hasError ? FormatArg(errorDescription) : FormatArg(nullptr)}));
}

void GADMRAIDPicture::fail(const std::shared_ptr<NSURL>& url, const std::string& message) {
    if (auto d = delegate()) d->MRAIDPictureFailedToStorePictureWithURLMessage(self<GADMRAIDPicture>(), url, message);
}
