// The main screen's interface file: where everything sits and what is wired
// to what. Sizes follow the screen: a pad's parts are twice a phone's.
#include "app/BubbleQueueController.h"
#include "app/KivvelViewController.h"
#include "ads/formats/GADBannerView.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UIView.h"

namespace {

// The custom type draws no look of its own, so the background image is the whole button. Title and
// image are set for the normal state only, and the other states fall back to them. The image is
// found by file name, the name under which installKivvel adds each .png to the bundle.
std::shared_ptr<UIButton> makeButton(CGRect frame, const std::string& title, const std::string& image) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(frame);
    button->setTitle(title, UIControlStateNormal);
    button->setBackgroundImage(UIImage::imageNamed(image), UIControlStateNormal);
    return button;
}

// One piece of the animated button: a view holding an image view that fills it.
std::shared_ptr<UIView> makeAnimationPiece(CGRect frame, std::shared_ptr<UIImageView>& imageView) {
    // The caller's image view is replaced through the reference, so the screen can keep both the
    // piece and the view inside it. The piece starts hidden and ignores touches, so a tap on it
    // can still reach the button underneath.
    auto piece = std::make_shared<UIView>(frame);
    piece->setHidden(true);
    piece->setUserInteractionEnabled(false);
    imageView = std::make_shared<UIImageView>(CGRectMake(0, 0, frame.size.width, frame.size.height));
    imageView->setContentMode(UIViewContentMode::ScaleToFill);
    piece->addSubview(imageView);
    return piece;
}

}  // namespace

// Builds the view tree from top to bottom, each row's y derived from the row above, and fills the
// screen's fields as it goes. An owner of another type gets an empty array and nothing is built.
// The worked numbers below assume a phone area of 320 by 460, where unit is 1 and margin is 10.
Array KivvelViewController::loadInterface(const std::shared_ptr<NSObject>& owner) {
    auto screen = std::dynamic_pointer_cast<KivvelViewController>(owner);
    if (!screen) return {};
    const bool pad = UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Pad;
    const CGFloat unit = pad ? 2 : 1;
    const CGRect bounds = UIScreen::mainScreen()->applicationFrame();
    const CGFloat width = bounds.size.width;
    const CGFloat height = bounds.size.height;
    const CGFloat margin = 10 * unit;

    // Only the root uses the origin of the application frame. The parts inside are placed from its
    // width and height alone, as their coordinates start at the root's own corner.
    auto root = std::make_shared<UIView>(bounds);
    root->setBackgroundColor(UIColor::whiteColor());

    // The buttons. The connect button spans the row; once connected the
    // narrower disconnect button sits at its left and the send button at its
    // right; while not connected the send button waits off the screen.
    const CGFloat rowY = margin;
    const CGFloat rowHeight = 50 * unit;
    const CGRect connectFrame = CGRectMake(margin, rowY, width - 2 * margin, rowHeight);
    // The two widths and one margin add up to the connect button's width. For 320 points that
    // button is 300 wide, disconnect takes 180 (x 10 to 190) and send takes 300 - 180 - 10 = 110,
    // which fits x 200 to 310.
    const CGFloat disconnectWidth = (width - 2 * margin) * 0.6;
    const CGFloat sendWidth = connectFrame.size.width - disconnectWidth - margin;
    screen->connect_ = makeButton(connectFrame, "Connect", "LargeGreenButton.png");
    screen->disconnect_ = makeButton(CGRectMake(margin, rowY, disconnectWidth, rowHeight), "Disconnect",
                                     "LargeRedButton.png");
    screen->disconnect_->setHidden(true);
    // An x equal to the full width puts the button just past the right edge, already at its final
    // size, so only its x has to change to bring it in.
    screen->send_ = makeButton(CGRectMake(width, rowY, sendWidth, rowHeight), "Send", "LargeGreenButton.png");
    screen->connect_->addTarget(screen, &KivvelViewController::connectToggle, UIControlEventTouchUpInside);
    screen->disconnect_->addTarget(screen, &KivvelViewController::connectToggle, UIControlEventTouchUpInside);
    screen->send_->addTarget(screen, &KivvelViewController::sendButton, UIControlEventTouchUpInside);
    root->addSubview(screen->connect_);
    root->addSubview(screen->disconnect_);
    root->addSubview(screen->send_);

    // The animated button, drawn over the buttons while they change.
    const CGFloat cornerWidth = 25 * unit;
    // The three pieces cover the connect button's frame without gap or overlap: on the phone x 10
    // to 35, 35 to 285 and 285 to 310. The ends keep a fixed width and the middle takes the rest,
    // so a change to the corner width must reach all three frames.
    screen->buttonAnimationLeftView_ =
        makeAnimationPiece(CGRectMake(margin, rowY, cornerWidth, rowHeight), screen->buttonAnimationLeftImageView_);
    screen->buttonAnimationMiddleView_ =
        makeAnimationPiece(CGRectMake(margin + cornerWidth, rowY, connectFrame.size.width - 2 * cornerWidth, rowHeight),
                           screen->buttonAnimationMiddleImageView_);
    screen->buttonAnimationRightView_ =
        makeAnimationPiece(CGRectMake(CGRectGetMaxX(connectFrame) - cornerWidth, rowY, cornerWidth, rowHeight),
                           screen->buttonAnimationRightImageView_);
    root->addSubview(screen->buttonAnimationMiddleView_);
    root->addSubview(screen->buttonAnimationLeftView_);
    root->addSubview(screen->buttonAnimationRightView_);

    // Who is connected.
    const CGFloat labelY = rowY + rowHeight + margin;
    const CGFloat labelHeight = 21 * unit;
    const CGFloat captionWidth = 120 * unit;
    screen->connectedTo_ = std::make_shared<UILabel>(CGRectMake(margin, labelY, captionWidth, labelHeight));
    screen->connectedTo_->setText(kNotConnectedText);
    screen->soAndSosiPhone_ = std::make_shared<UILabel>(
        CGRectMake(margin + captionWidth, labelY, width - 2 * margin - captionWidth, labelHeight));
    screen->soAndSosiPhone_->setHidden(true);
    root->addSubview(screen->connectedTo_);
    root->addSubview(screen->soAndSosiPhone_);

    // The test-mode switch (off: transfers go through files) and the saving
    // indicator beside it.
    const CGFloat switchY = labelY + labelHeight + margin;
    // The zero size leaves only the position to matter here. The row's height is taken from the
    // indicator's side instead.
    screen->testModeSwitch_ = std::make_shared<UISwitch>(CGRectMake(margin, switchY, 0, 0));
    screen->testModeSwitch_->setOn(false);
    screen->testModeSwitch_->addTarget(screen, &KivvelViewController::testModeChanged, UIControlEventValueChanged);
    root->addSubview(screen->testModeSwitch_);
    const CGFloat indicatorSide = 40 * unit;
    screen->saveIndicatorView_ =
        std::make_shared<UIView>(CGRectMake(width - margin - indicatorSide, switchY, indicatorSide, indicatorSide));
    screen->saveIndicatorView_->setHidden(true);
    screen->saveIndicator_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    // The spinner keeps the size it was created with, even on a pad, and is only centred: one 20
    // points wide in a 40 point holder would start at 10.
    CGRect spinner = screen->saveIndicator_->frame();
    spinner.origin = CGPointMake((indicatorSide - spinner.size.width) / 2, (indicatorSide - spinner.size.height) / 2);
    screen->saveIndicator_->setFrame(spinner);
    screen->saveIndicatorView_->addSubview(screen->saveIndicator_);
    root->addSubview(screen->saveIndicatorView_);

    // The library's banner at the bottom, decoded with a standard banner's
    // frame: it takes its ad size from that frame and loads nothing.
    const CGSize bannerSize = pad ? CGSizeMake(728, 90) : CGSizeMake(320, 50);
    screen->bannerView_ = GADBannerView::initWithCoder(
        CGRectMake((width - bannerSize.width) / 2, height - bannerSize.height, bannerSize.width, bannerSize.height));
    // With no second item the constant alone sets the size. Both constraints are kept in fields,
    // so the banner can be resized later by changing their constants, and they sit on the banner
    // itself because they concern no other view.
    screen->bannerViewWidthConstraint_ =
        NSLayoutConstraint::constraintWithItem(screen->bannerView_, NSLayoutAttribute::Width, NSLayoutRelation::Equal,
                                               nullptr, NSLayoutAttribute::NotAnAttribute, 1, bannerSize.width);
    screen->bannerViewHeightConstraint_ =
        NSLayoutConstraint::constraintWithItem(screen->bannerView_, NSLayoutAttribute::Height, NSLayoutRelation::Equal,
                                               nullptr, NSLayoutAttribute::NotAnAttribute, 1, bannerSize.height);
    screen->bannerView_->addConstraint(screen->bannerViewWidthConstraint_);
    screen->bannerView_->addConstraint(screen->bannerViewHeightConstraint_);
    root->addSubview(screen->bannerView_);

    // The bubble queue takes the room between the switch row and the banner.
    const CGFloat roomY = switchY + indicatorSide + margin;
    const CGRect room = CGRectMake(0, roomY, width, height - bannerSize.height - roomY);
    // Needs the banner created and already added to the root, because the queue's bottom is tied
    // to it there.
    screen->embedBubbleQueue(root, room);

    screen->setView(root);
    return Array{Value(std::static_pointer_cast<NSObject>(root))};
}

// The order follows UIKit's containment rules: the child is added to the parent controller first,
// its view goes into the tree next, and only then is it told that the move is complete.
void KivvelViewController::embedBubbleQueue(const std::shared_ptr<UIView>& root, CGRect room) {
    bubbleQueueController_ = BubbleQueueController::createWithCoder();
    addChildViewController(bubbleQueueController_);
    auto queueView = bubbleQueueController_->view();
    queueView->setFrame(room);
    root->addSubview(queueView);
    bubbleQueueController_->didMoveToParentViewController(self<KivvelViewController>());
    // The queue ends where the banner starts.
    bubbleQueueConstraint_ =
        NSLayoutConstraint::constraintWithItem(queueView, NSLayoutAttribute::Bottom, NSLayoutRelation::Equal,
                                               bannerView_, NSLayoutAttribute::Top, 1, 0);
    // The constraint joins two sibling views, so it belongs to the root that holds both. Adding it
    // before either one is in the root would leave it without a common ancestor.
    root->addConstraint(bubbleQueueConstraint_);
}
