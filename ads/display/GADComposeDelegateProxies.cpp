#include "ads/display/GADComposeDelegateProxies.h"

#include "platform/dispatch/DispatchQueue.h"

template <class Sheet, class Delegate>
void GADComposeDelegateProxy<Sheet, Delegate>::finishWithoutRealDelegate(const std::shared_ptr<Sheet>& sheet) {
    auto self = std::static_pointer_cast<GADComposeDelegateProxy>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [self, sheet] {
        // The lambda holds proxy and sheet until this turn runs. With no presenter there is
        // nothing to dismiss, so the proxy detaches at once; otherwise it stays attached until the
        // dismissal completes.
        auto presenting = sheet ? sheet->presentingViewController() : nullptr;
        if (!presenting) return self->stopProxying();
        presenting->dismissViewControllerAnimated(true, [self] { self->stopProxying(); });
    });
}

// The template's body is in this source file, so both sheet types are instantiated here for other
// files to link against.
template class GADComposeDelegateProxy<MFMailComposeViewController, MFMailComposeViewControllerDelegate>;
template class GADComposeDelegateProxy<MFMessageComposeViewController, MFMessageComposeViewControllerDelegate>;

std::shared_ptr<GADMailComposeDelegateProxy> GADMailComposeDelegateProxy::associatedDelegateProxyForController(
    const std::shared_ptr<MFMailComposeViewController>& sheet) {
    auto proxy = std::make_shared<GADMailComposeDelegateProxy>();
    // Attaching uses shared_from_this, so it cannot move into the constructor. From here the proxy
    // holds itself, even if the caller drops the result.
    proxy->setMailComposeViewController(sheet);
    return proxy;
}

bool GADMailComposeDelegateProxy::mailComposeControllerDidFinishWithResultError(
    const std::shared_ptr<MFMailComposeViewController>& sheet, MFMailComposeResult result, const NSError* error) {
    if (auto d = realDelegate()) return d->mailComposeControllerDidFinishWithResultError(sheet, result, error);
    finishWithoutRealDelegate(sheet);
    return true;
}

std::shared_ptr<GADMessageComposeDelegateProxy> GADMessageComposeDelegateProxy::associatedDelegateProxyForController(
    const std::shared_ptr<MFMessageComposeViewController>& sheet) {
    auto proxy = std::make_shared<GADMessageComposeDelegateProxy>();
    proxy->setMessageComposeViewController(sheet);
    return proxy;
}

void GADMessageComposeDelegateProxy::messageComposeViewControllerDidFinishWithResult(
    const std::shared_ptr<MFMessageComposeViewController>& sheet, MessageComposeResult result) {
    if (auto d = realDelegate()) return d->messageComposeViewControllerDidFinishWithResult(sheet, result);
    finishWithoutRealDelegate(sheet);
}
