#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UIAlertView.h"

class GADMRAIDPicture;
class UIImage;

// Hears how a picture job ended; both optional (false: not implemented).
class GADMRAIDPictureDelegate {
public:
    virtual ~GADMRAIDPictureDelegate() = default;
    virtual bool MRAIDPictureDidStorePictureWithURL(const std::shared_ptr<GADMRAIDPicture>&, const std::shared_ptr<NSURL>&) {
        return false;
    }
    // The URL is null when the job had none.
    virtual bool MRAIDPictureFailedToStorePictureWithURLMessage(const std::shared_ptr<GADMRAIDPicture>&,
                                                                const std::shared_ptr<NSURL>&, const std::string&) {
        return false;
    }
};

// One "storePicture" of a page: the person is asked, and only "Save"
// downloads the image (once) and writes it to the saved-photos album. It
// reports success only once the album has taken the image. Main thread.
class GADMRAIDPicture : public NSObject, public UIAlertViewDelegate {
public:
    static std::shared_ptr<GADMRAIDPicture> initWithURL(const std::shared_ptr<NSURL>& url);
    std::string className() const override { return "GADMRAIDPicture"; }

    std::shared_ptr<GADMRAIDPictureDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GADMRAIDPictureDelegate>& d) { delegate_ = d; }
    const std::shared_ptr<NSURL>& pictureURL() const { return pictureURL_; }
    bool downloadStarted() const { return downloadStarted_; }
    // Its question is on screen, unanswered.
    bool isAsking() const { return asking_; }

    void storeInPhotoAlbum();
    bool alertViewClickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long index) override;
    void downloadImageWithURL(const std::shared_ptr<NSURL>& url);
    void storeImage(const std::shared_ptr<UIImage>& image);

private:
    void fail(const std::shared_ptr<NSURL>& url, const std::string& message);
    void failToLoad(const std::string& errorDescription, bool hasError);

    bool downloadStarted_ = false;
    bool asking_ = false;
    std::shared_ptr<NSURL> pictureURL_;
    std::weak_ptr<GADMRAIDPictureDelegate> delegate_;
};
