#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/messageui/MFMailComposeViewController.h"
#include "platform/messageui/MFMessageComposeViewController.h"

// A compose sheet holds its delegate weakly. Its proxy stands in as that
// delegate and keeps itself alive while attached to a sheet, so the sheet's
// result finds someone even when the real delegate (weak) has gone: the
// proxy then takes the sheet off the screen itself and lets go.
template <class Sheet, class Delegate>
class GADComposeDelegateProxy : public NSObject, public Delegate {
public:
    const std::shared_ptr<Sheet>& sheet() const { return sheet_; }
    std::shared_ptr<Delegate> realDelegate() const { return realDelegate_.lock(); }
    void setRealDelegate(const std::shared_ptr<Delegate>& d) { realDelegate_ = d; }

    // A different sheet: the previous one (if any) loses the proxy as its
    // delegate and the proxy stops holding itself; a new one gets the proxy
    // as its delegate, and the proxy holds itself. Null detaches.
    void attachSheet(const std::shared_ptr<Sheet>& sheet) {
        if (sheet == sheet_) return;
        auto keep = shared_from_this();
        if (sheet_) {
            if (isDelegateOf(*sheet_)) setDelegateOf(*sheet_, {});
            strongSelf_.reset();
        }
        sheet_ = sheet;
        if (sheet_) {
            setDelegateOf(*sheet_, std::dynamic_pointer_cast<Delegate>(keep));
            strongSelf_ = keep;
        }
    }
    void stopProxying() {
        attachSheet(nullptr);
        realDelegate_.reset();
    }

protected:
    // Without the real delegate: off the screen on the next main-queue turn,
    // then the proxy lets go.
    void finishWithoutRealDelegate(const std::shared_ptr<Sheet>& sheet);
    virtual void setDelegateOf(Sheet& sheet, const std::shared_ptr<Delegate>& delegate) = 0;
    virtual bool isDelegateOf(const Sheet& sheet) const = 0;

private:
    std::shared_ptr<NSObject> strongSelf_;
    std::weak_ptr<Delegate> realDelegate_;
    std::shared_ptr<Sheet> sheet_;
};

class GADMailComposeDelegateProxy
    : public GADComposeDelegateProxy<MFMailComposeViewController, MFMailComposeViewControllerDelegate> {
public:
    // A new proxy attached to the sheet.
    static std::shared_ptr<GADMailComposeDelegateProxy> associatedDelegateProxyForController(
        const std::shared_ptr<MFMailComposeViewController>& sheet);
    std::string className() const override { return "GADMailComposeDelegateProxy"; }

    const std::shared_ptr<MFMailComposeViewController>& mailComposeViewController() const { return sheet(); }
    void setMailComposeViewController(const std::shared_ptr<MFMailComposeViewController>& s) { attachSheet(s); }
    std::shared_ptr<MFMailComposeViewControllerDelegate> mailComposeDelegate() const { return realDelegate(); }
    void setMailComposeDelegate(const std::shared_ptr<MFMailComposeViewControllerDelegate>& d) { setRealDelegate(d); }

    bool mailComposeControllerDidFinishWithResultError(const std::shared_ptr<MFMailComposeViewController>& sheet,
                                                       MFMailComposeResult result, const NSError* error) override;

protected:
    void setDelegateOf(MFMailComposeViewController& sheet,
                       const std::shared_ptr<MFMailComposeViewControllerDelegate>& delegate) override {
        sheet.setMailComposeDelegate(delegate);
    }
    bool isDelegateOf(const MFMailComposeViewController& sheet) const override {
        return sheet.mailComposeDelegate().get() == this;
    }
};

class GADMessageComposeDelegateProxy
    : public GADComposeDelegateProxy<MFMessageComposeViewController, MFMessageComposeViewControllerDelegate> {
public:
    static std::shared_ptr<GADMessageComposeDelegateProxy> associatedDelegateProxyForController(
        const std::shared_ptr<MFMessageComposeViewController>& sheet);
    std::string className() const override { return "GADMessageComposeDelegateProxy"; }

    const std::shared_ptr<MFMessageComposeViewController>& messageComposeViewController() const { return sheet(); }
    void setMessageComposeViewController(const std::shared_ptr<MFMessageComposeViewController>& s) { attachSheet(s); }
    std::shared_ptr<MFMessageComposeViewControllerDelegate> messageComposeDelegate() const { return realDelegate(); }
    void setMessageComposeDelegate(const std::shared_ptr<MFMessageComposeViewControllerDelegate>& d) { setRealDelegate(d); }

    void messageComposeViewControllerDidFinishWithResult(const std::shared_ptr<MFMessageComposeViewController>& sheet,
                                                         MessageComposeResult result) override;

protected:
    void setDelegateOf(MFMessageComposeViewController& sheet,
                       const std::shared_ptr<MFMessageComposeViewControllerDelegate>& delegate) override {
        sheet.setMessageComposeDelegate(delegate);
    }
    bool isDelegateOf(const MFMessageComposeViewController& sheet) const override {
        return sheet.messageComposeDelegate().get() == this;
    }
};
