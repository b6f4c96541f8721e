/*
 * Checks the constraint solver, the visual format parser, intrinsic sizes, autoresizing masks and
 * the top layout guide by comparing the frames that a layout pass produces. LayoutTest supplies a
 * 320 x 480 container with two subviews, v and w, and short helpers build the constraints. The
 * table tests reset the views, install one case's constraints, lay out and compare, so the
 * starting frames matter: what no constraint sets keeps its old value. A pass comes either from
 * layoutIfNeeded or, where the scheduling itself is tested, from sim.runUntilIdle. Expected values
 * can be worked out from the container's size and the starting frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/coregraphics/CGImage.h"
#include "platform/foundation/NSError.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UILayoutSupport.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

using A = NSLayoutAttribute;
using C = std::shared_ptr<NSLayoutConstraint>;

// Reads as a.aa = m * b.ba + c. It builds the constraint and does not install it; the caller adds
// or activates it.
C eq(const std::shared_ptr<NSObject>& a, A aa, const std::shared_ptr<NSObject>& b, A ba, CGFloat m = 1, CGFloat c = 0) {
    return NSLayoutConstraint::constraintWithItem(a, aa, NSLayoutRelation::Equal, b, ba, m, c);
}
// A fixed length is an equality with no second item, so the value travels as the constant.
C size(const std::shared_ptr<UIView>& v, A attribute, CGFloat value) {
    return eq(v, attribute, nullptr, A::NotAnAttribute, 1, value);
}
C rel(const std::shared_ptr<NSObject>& a, A aa, NSLayoutRelation r, const std::shared_ptr<NSObject>& b, A ba,
      CGFloat c = 0) {
    return NSLayoutConstraint::constraintWithItem(a, aa, r, b, ba, 1, c);
}
// Changes the constraint it is given and hands the same one back, so the call can stand inside a
// list.
C withPriority(C c, float priority) {
    c->setPriority(priority);
    return c;
}
// Equal but for rounding: the badge's margins are 0.37 of a height.
::testing::AssertionResult near(CGRect a, CGRect b) {
    // Compares x, y, width and height with a tolerance of 1e-9 and names both rectangles on
    // failure, so one bad component shows the whole frame.
    const CGFloat da[4] = {a.origin.x, a.origin.y, a.size.width, a.size.height};
    const CGFloat db[4] = {b.origin.x, b.origin.y, b.size.width, b.size.height};
    for (int i = 0; i < 4; ++i) {
        if (std::abs(da[i] - db[i]) > 1e-9) {
            return ::testing::AssertionFailure() << "(" << da[0] << ", " << da[1] << ", " << da[2] << ", " << da[3]
                                                 << ") is not (" << db[0] << ", " << db[1] << ", " << db[2] << ", "
                                                 << db[3] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}
constexpr auto GE = NSLayoutRelation::GreaterThanOrEqual;
constexpr auto LE = NSLayoutRelation::LessThanOrEqual;

// A 320 x 480 container in a shown window, with two subviews that start
// at (1, 2, 30, 40) and (5, 6, 70, 80).
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        phone.run([&] {
            window = std::make_shared<UIWindow>();
            window->makeKeyAndVisible();
            container = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
            window->addSubview(container);
            v = std::make_shared<UIView>(CGRectMake(1, 2, 30, 40));
            w = std::make_shared<UIView>(CGRectMake(5, 6, 70, 80));
            container->addSubview(v);
            container->addSubview(w);
            // Settles the views once, so that a test starts with no layout pending from the setup.
            container->layoutIfNeeded();
        });
    }

public:
    // Public because the case tables hand the fixture to their lambdas as LayoutTest&. Test bodies
    // belong to derived classes, which cannot reach protected members through a reference to the
    // base.
    Simulator sim;
    Device& phone = sim.addDevice();
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> container, v, w;
};

TEST_F(LayoutTest, EqualityConstraintsSetFramesInTheLayoutPass) {
    struct Case {
        const char* name;
        // A function rather than a ready list, so that a case's constraints are made when its turn
        // comes, inside phone.run.
        std::function<std::vector<C>(LayoutTest&)> make;
        CGRect v;
        // Defaults to w's starting frame, so a case that does not mention w also checks that w
        // stayed put.
        CGRect w = CGRectMake(5, 6, 70, 80);
    };
    const Case cases[] = {
        {"four edges",
         [](LayoutTest& t) {
             std::vector<C> out;
             for (A a : {A::Top, A::Right, A::Bottom, A::Left}) out.push_back(eq(t.v, a, t.container, a));
             return out;
         },
         CGRectMake(0, 0, 320, 480)},
        {"visual formats",
         [](LayoutTest& t) {
             // A format describes a single axis, so pinning four edges takes two of them; the
             // lists are joined.
             auto h = NSLayoutConstraint::constraintsWithVisualFormat("H:|[v]|", 0, {}, {{"v", t.v}});
             auto vert = NSLayoutConstraint::constraintsWithVisualFormat("V:|[v]|", 0, {}, {{"v", t.v}});
             h.insert(h.end(), vert.begin(), vert.end());
             return h;
         },
         CGRectMake(0, 0, 320, 480)},
        {"centred at the bottom with a fixed size",
         [](LayoutTest& t) {
             // x is (320 - 300) / 2 = 10 and y is 480 - 50 = 430.
             return std::vector<C>{eq(t.v, A::CenterX, t.container, A::CenterX), size(t.v, A::Width, 300),
                                   size(t.v, A::Height, 50), eq(t.v, A::Bottom, t.container, A::Bottom)};
         },
         CGRectMake(10, 430, 300, 50)},
        {"multiplier and constant",
         [](LayoutTest& t) {
             // Width is 0.5 * 320 + 10 = 170. The vertical axis has no constraint and keeps y 2
             // and height 40.
             return std::vector<C>{eq(t.v, A::Width, t.container, A::Width, 0.5, 10),
                                   eq(t.v, A::Leading, t.container, A::Leading, 1, 8)};
         },
         CGRectMake(8, 2, 170, 40)},
        {"one edge keeps the size",
         [](LayoutTest& t) { return std::vector<C>{eq(t.v, A::Trailing, t.container, A::Trailing, 1, -10)}; },
         CGRectMake(280, 2, 30, 40)},
        {"superview as first item",
         [](LayoutTest& t) {
             // With the container first the equations are solved for v. Its bottom is 480 - 20 =
             // 460 and its top the container's middle, 240, which leaves a height of 220.
             return std::vector<C>{eq(t.container, A::Bottom, t.v, A::Bottom, 1, 20),
                                   eq(t.container, A::CenterY, t.v, A::Top)};
         },
         CGRectMake(1, 240, 30, 220)},
        {"a chain of siblings",
         [](LayoutTest& t) {
             // w's constraint comes before the one that places v, yet must use v's new position:
             // v's top is 10, so w's is 10 + 40 + 4 = 54. w's left is v's right edge, 1 + 30 = 31.
             return std::vector<C>{eq(t.w, A::Top, t.v, A::Bottom, 1, 4), eq(t.v, A::Top, t.container, A::Top, 1, 10),
                                   eq(t.w, A::Left, t.v, A::Right)};
         },
         CGRectMake(1, 10, 30, 40), CGRectMake(31, 54, 70, 80)},
        {"two views flush in one format",
         [](LayoutTest& t) {
             // With no bar at the end just the top of v is pinned. Both heights are kept, so w
             // starts at 40.
             return NSLayoutConstraint::constraintsWithVisualFormat("V:|[v][w]", 0, {}, {{"v", t.v}, {"w", t.w}});
         },
         CGRectMake(1, 0, 30, 40), CGRectMake(5, 40, 70, 80)},
        {"an inequality moves what no equality sets; baselines are data",
         [](LayoutTest& t) {
             // The baseline equality would put v near the container's bottom if it took part. The
             // expected top is 100, the bound itself, so baselines are stored but do not move the
             // view.
             return std::vector<C>{
                 NSLayoutConstraint::constraintWithItem(t.v, A::Top, NSLayoutRelation::GreaterThanOrEqual, t.container,
                                                        A::Top, 1, 100),
                 eq(t.v, A::Baseline, t.container, A::Bottom)};
         },
         CGRectMake(1, 100, 30, 40)},
    };
    for (const auto& c : cases) {
        phone.run([&] {
            // The cases share the container, so the last case's constraints have to go before the
            // frames are reset; otherwise they would act on the next result.
            container->removeConstraints(container->constraints());
            v->setFrame(CGRectMake(1, 2, 30, 40));
            w->setFrame(CGRectMake(5, 6, 70, 80));
            container->addConstraints(c.make(*this));
            container->layoutIfNeeded();
            EXPECT_EQ(v->frame(), c.v) << c.name;
            EXPECT_EQ(w->frame(), c.w) << c.name;
        });
    }
}

TEST_F(LayoutTest, InequalitiesAndConflictsSettleTheSameWayEachTime) {
    struct Case {
        const char* name;
        std::function<std::vector<C>(LayoutTest&)> make;
        CGRect v;
    };
    // Cases without a calculation at hand: a height of 40 under a lower bound of w's 80 grows to
    // exactly 80. With the container first, 480 >= v's bottom + 450 means that the bottom is at
    // most 30, so v, which ended at 42, moves up to y -10 and keeps its height.
    const Case cases[] = {
        {"at least as tall as a sibling", [](LayoutTest& t) { return std::vector<C>{rel(t.v, A::Height, GE, t.w, A::Height)}; },
         CGRectMake(1, 2, 30, 80)},
        {"the larger of two lower bounds",
         [](LayoutTest& t) {
             // Both bounds hold at 90: 80 from w and 90 as a constant. The tighter one decides.
             return std::vector<C>{rel(t.v, A::Height, GE, t.w, A::Height), rel(t.v, A::Height, GE, nullptr, A::NotAnAttribute, 90)};
         },
         CGRectMake(1, 2, 30, 90)},
        {"a bound already met changes nothing",
         [](LayoutTest& t) { return std::vector<C>{rel(t.v, A::Width, LE, t.w, A::Width)}; }, CGRectMake(1, 2, 30, 40)},
        {"bounds that cannot both hold: the later one",
         [](LayoutTest& t) {
             // No width is at least 25 and at most 20. The later bound is applied last, giving 20.
             return std::vector<C>{rel(t.v, A::Width, GE, nullptr, A::NotAnAttribute, 25),
                                   rel(t.v, A::Width, LE, nullptr, A::NotAnAttribute, 20)};
         },
         CGRectMake(1, 2, 20, 40)},
        {"an equality beats a bound it leaves no room for",
         [](LayoutTest& t) {
             // Left and right edges are both fixed, so the width is 320 whatever the bound of 100
             // says.
             return std::vector<C>{rel(t.v, A::Width, LE, nullptr, A::NotAnAttribute, 100), eq(t.v, A::Left, t.container, A::Left),
                                   eq(t.v, A::Right, t.container, A::Right)};
         },
         CGRectMake(0, 2, 320, 40)},
        {"a bound on the free edge stretches the view",
         [](LayoutTest& t) {
             // The left edge is fixed at 10 and the right must reach 320 - 20 = 300. The view
             // cannot move, so its width becomes 290.
             return std::vector<C>{eq(t.v, A::Left, t.container, A::Left, 1, 10), rel(t.v, A::Right, GE, t.container, A::Right, -20)};
         },
         CGRectMake(10, 2, 290, 40)},
        {"the superview as first item turns the relation round",
         [](LayoutTest& t) { return std::vector<C>{rel(t.container, A::Bottom, GE, t.v, A::Bottom, 450)}; },
         CGRectMake(1, -10, 30, 40)},
        {"a required equality beats a later optional one",
         [](LayoutTest& t) {
             // Priority counts before order: the later 60 has priority 750 and loses to the
             // required 50. In the next case both are required, and there the later one wins.
             return std::vector<C>{size(t.v, A::Width, 50), withPriority(size(t.v, A::Width, 60), 750)};
         },
         CGRectMake(1, 2, 50, 40)},
        {"of two equal priorities the later one",
         [](LayoutTest& t) { return std::vector<C>{size(t.v, A::Width, 50), size(t.v, A::Width, 60)}; },
         CGRectMake(1, 2, 60, 40)},
    };
    for (const auto& c : cases) {
        phone.run([&] {
            container->removeConstraints(container->constraints());
            v->setFrame(CGRectMake(1, 2, 30, 40));
            container->addConstraints(c.make(*this));
            // The second pass starts from the frame the first one produced. A result that depended
            // on the starting frame, or crept a little with each pass, would show up here.
            for (int pass = 0; pass < 2; ++pass) {
                // After the first pass nothing is pending, so without this mark the second
                // layoutIfNeeded would have nothing to do.
                container->setNeedsLayout();
                container->layoutIfNeeded();
                EXPECT_EQ(v->frame(), c.v) << c.name << " pass " << pass;
            }
        });
    }
}

TEST_F(LayoutTest, VisualFormatPredicatesAndAlignment) {
    phone.run([&] {
        auto x = std::make_shared<UIView>();
        container->addSubview(x);
        const std::map<std::string, std::shared_ptr<UIView>> views{{"v", v}, {"w", w}, {"x", x}};
        // One predicate list with two entries gives two constraints in the order written: v's
        // height at least w's height, and at most the metric side, 99, at priority 750. On the
        // vertical axis a view name in a predicate refers to its height.
        auto made = NSLayoutConstraint::constraintsWithVisualFormat("V:[v(>=w,<=side@750)]", 0, {{"side", 99}}, views);
        // ASSERT returns from the lambda on failure, which keeps the indexing below from reading
        // past the end.
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[0]->firstItem(), v);
        EXPECT_EQ(made[0]->firstAttribute(), A::Height);
        EXPECT_EQ(made[0]->relation(), GE);
        EXPECT_EQ(made[0]->secondItem(), w);
        EXPECT_EQ(made[0]->secondAttribute(), A::Height);
        EXPECT_EQ(made[0]->priority(), UILayoutPriorityRequired);
        EXPECT_EQ(made[1]->relation(), LE);
        EXPECT_EQ(made[1]->secondItem(), nullptr);
        EXPECT_EQ(made[1]->constant(), 99);
        EXPECT_EQ(made[1]->priority(), 750);

        // Laid out: three views in a row, sized by predicates, centred on one another.
        container->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat(
            "H:|[v(40)][w(==v)][x(2.5)]", NSLayoutFormatAlignAllCenterY, {}, views));
        container->addConstraint(eq(v, A::Top, container, A::Top, 1, 100));
        // A starting frame for x: the format replaces the width of 9 by 2.5, and the height of 10
        // is kept for the centring.
        x->setFrame(CGRectMake(0, 0, 9, 10));
        container->layoutIfNeeded();
        // v keeps its height of 40, so its middle is at 120. w is 80 high and starts at 120 - 40 =
        // 80; x is 10 high and starts at 115.
        EXPECT_EQ(v->frame(), CGRectMake(0, 100, 40, 40));
        EXPECT_EQ(w->frame(), CGRectMake(40, 80, 40, 80)) << "centred on v";
        EXPECT_EQ(x->frame(), CGRectMake(80, 115, 2.5, 10)) << "centred on w";

        // In turn: a relation with no operand, a name found in neither views nor metrics, a
        // priority of zero, an unclosed parenthesis, a trailing comma and a number followed by a
        // letter.
        for (const char* format : {"[v(>=)]", "[v(nobody)]", "[v(40@0)]", "[v(40]", "[v(40,)]", "[v(4x)]"}) {
            EXPECT_THROW(NSLayoutConstraint::constraintsWithVisualFormat(format, 0, {}, views), NSException) << format;
        }
        // Left edges cannot be lined up in a row whose views follow one another from left to
        // right. The same option is accepted below, where the views are stacked.
        EXPECT_THROW(NSLayoutConstraint::constraintsWithVisualFormat("[v][w]", NSLayoutFormatAlignAllLeft, {}, views),
                     NSException)
            << "an alignment along the axis";
        EXPECT_NO_THROW(NSLayoutConstraint::constraintsWithVisualFormat("V:[v][w]", NSLayoutFormatAlignAllLeft, {}, views));
    });
}

TEST_F(LayoutTest, LabelsAndImageViewsAskForTheSizeOfTheirContent) {
    phone.run([&] {
        auto label = std::make_shared<UILabel>();
        auto font = UIFont::systemFontOfSize(10);
        label->setFont(font);
        label->setText("Sponsored");
        EXPECT_EQ(label->intrinsicContentSize(), sizeWithFont("Sponsored", font));
        label->setText("");
        // Without text the label asks for no room at all, not for the height of an empty line.
        EXPECT_EQ(label->intrinsicContentSize(), CGSizeZero);

        auto imageView = std::make_shared<UIImageView>();
        // An image view without an image has no preference on either axis, which is different from
        // asking for a size of zero.
        EXPECT_EQ(imageView->intrinsicContentSize(), CGSizeMake(UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric));
        // The image is 4 x 6 pixels at four bytes each, hence 96 bytes. At scale 2 that makes 2 x
        // 3 points.
        imageView->setImage(UIImage::imageWithCGImageScaleOrientation(CGImage::createWithRGBA(4, 6, std::vector<uint8_t>(96, 255)),
                                                                     2.0, UIImageOrientation::Up));
        EXPECT_EQ(imageView->intrinsicContentSize(), CGSizeMake(2, 3)) << "in points";

        // A new text is taken at the next pass.
        for (auto& view : std::vector<std::shared_ptr<UIView>>{label, imageView}) {
            container->addSubview(view);
            // Intrinsic sizes apply to views that are placed by constraints alone, so the
            // translation is switched off and the view is named in at least one constraint.
            view->setTranslatesAutoresizingMaskIntoConstraints(false);
            container->addConstraint(eq(view, A::Left, container, A::Left, 1, 5));
        }
        label->setText("Ad");
        container->layoutIfNeeded();
        EXPECT_EQ(label->frame().size, sizeWithFont("Ad", font));
        EXPECT_EQ(imageView->frame().size, CGSizeMake(2, 3));
        // Nothing but the text changes between the two passes, so setText itself must make the
        // container lay out again.
        label->setText("Advertisement");
        container->layoutIfNeeded();
        EXPECT_EQ(label->frame().size, sizeWithFont("Advertisement", font));
    });
}

// A badge in the container's top right corner: a margin, a text, a margin
// and an icon, as tall as the taller of text and icon, its width and height
// fitted to its contents.
TEST_F(LayoutTest, ABadgeFitsItsContentsThroughItsOwnConstraints) {
    // The badge's height is the larger of text and icon, and a 5-point and a 30-point icon let it
    // come from either.
    for (CGFloat iconHeight : {5.0, 30.0}) {
        phone.run([&] {
            auto badge = std::make_shared<UIView>(CGRectZero);
            auto icon = std::make_shared<UIView>();
            auto label = std::make_shared<UILabel>();
            auto left = std::make_shared<UIView>();
            auto right = std::make_shared<UIView>();
            for (auto& view : std::vector<std::shared_ptr<UIView>>{icon, label, left, right}) {
                badge->addSubview(view);
                view->setTranslatesAutoresizingMaskIntoConstraints(false);
            }
            badge->setTranslatesAutoresizingMaskIntoConstraints(false);
            container->addSubview(badge);
            // Top and right edge are all that the container fixes. The badge starts from an empty
            // frame, so its width and height have to come from the constraints inside it.
            container->addConstraint(eq(badge, A::Top, container, A::Top));
            container->addConstraint(eq(badge, A::Right, container, A::Right));
            label->setFont(UIFont::systemFontOfSize(10));
            label->setText("Ad");
            const std::map<std::string, std::shared_ptr<UIView>> views{
                {"_textPaddingLeft", left}, {"_textView", label}, {"_textPaddingRight", right}, {"_iconView", icon}};
            // Chains the four views from the badge's left edge to its right edge, which ties its
            // width to the sum of theirs. The option centres the views on one another vertically.
            badge->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat(
                "H:|[_textPaddingLeft][_textView][_textPaddingRight][_iconView]|", NSLayoutFormatAlignAllCenterY, {},
                views));
            // Ties the left margin view to the badge's top and bottom, so the two have the same
            // height. It is the one subview pinned this way; the others are placed by centring.
            badge->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat("V:|[_textPaddingLeft]|", 0, {}, views));
            // Makes the left margin view at least as tall as the label and the icon. Since the
            // badge has its height, this is what makes the badge fit the taller of them.
            badge->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat(
                "V:[_textPaddingLeft(>=_textView,>=_iconView)]", 0, {}, views));
            // The margins scale with the text: their width is 0.37 of the label's height, so the
            // label must be measured before the badge's width is known.
            badge->addConstraint(eq(left, A::Width, label, A::Height, 0.37));
            badge->addConstraint(eq(right, A::Width, label, A::Height, 0.37));
            // The icon's size constraints are held by the icon itself, so the pass has to gather
            // constraints from within the badge's subtree too.
            icon->addConstraint(size(icon, A::Width, 15));
            icon->addConstraint(size(icon, A::Height, iconHeight));
            container->layoutIfNeeded();

            const CGSize text = sizeWithFont("Ad", label->font());
            const CGFloat margin = 0.37 * text.height;
            const CGFloat height = std::max(text.height, iconHeight);
            // Two margins, the text and the 15-point icon side by side. The badge's left edge is
            // then 320 - width.
            const CGFloat width = 2 * margin + text.width + 15;
            EXPECT_TRUE(near(badge->frame(), CGRectMake(320 - width, 0, width, height))) << iconHeight;
            EXPECT_TRUE(near(left->frame(), CGRectMake(0, 0, margin, height))) << iconHeight;
            EXPECT_TRUE(near(label->frame(), CGRectMake(margin, (height - text.height) / 2, text.width, text.height))) << iconHeight;
            // No constraint gives this view a height, so it stays 0 and its centre lies on the
            // badge's middle line at height / 2.
            EXPECT_TRUE(near(right->frame(), CGRectMake(margin + text.width, height / 2, margin, 0)))
                << "no height of its own: the frame's " << iconHeight;
            EXPECT_TRUE(near(icon->frame(), CGRectMake(width - 15, (height - iconHeight) / 2, 15, iconHeight))) << iconHeight;
            // Asks for the size without a layout of the container and must get the same result as
            // the pass did.
            const CGSize fitted = badge->systemLayoutSizeFittingSize(UILayoutFittingCompressedSize);
            EXPECT_TRUE(near(CGRectMake(0, 0, fitted.width, fitted.height), CGRectMake(0, 0, width, height)));
            // Takes this round's badge out of the container before the next one is built.
            badge->removeFromSuperview();
        });
    }
}

TEST_F(LayoutTest, ChangesLayOutAgainOnTheNextTurn) {
    // Declared outside the runs because the later ones change and deactivate the same constraint.
    C bottom;
    phone.run([&] {
        bottom = eq(v, A::Bottom, container, A::Bottom);
        container->addConstraint(bottom);
        v->addConstraint(size(v, A::Height, 50));
    });
    // No test code asks for layout here; the pass is expected from the turn itself, since adding a
    // constraint marks the view.
    sim.runUntilIdle();
    phone.run([&] {
        // The bottom sits at 480 and the height is 50, so y is 430.
        EXPECT_EQ(v->frame(), CGRectMake(1, 430, 30, 50));
        // Changing the constant is enough to have the constraint solved again: the bottom goes to
        // 430 and y to 380.
        bottom->setConstant(-50);
    });
    sim.runUntilIdle();
    phone.run([&] {
        EXPECT_EQ(v->frame(), CGRectMake(1, 380, 30, 50));
        // The container turns: the pinned view follows.
        container->setFrame(CGRectMake(0, 0, 480, 320));
    });
    sim.runUntilIdle();
    phone.run([&] {
        // With the container 320 high and the constant still -50, y is 320 - 50 - 50 = 220.
        EXPECT_EQ(v->frame(), CGRectMake(1, 220, 30, 50));
        // Deactivating takes the constraint out of the container, whose list is then empty. The
        // height constraint is not in that list because it was added to v.
        bottom->setActive(false);
        EXPECT_FALSE(bottom->isActive());
        EXPECT_TRUE(container->constraints().empty());
        // Asks for a height of 40, which the remaining constraint turns back into 50 on the next
        // turn; position and width stay as set.
        v->setFrame(CGRectMake(1, 2, 30, 40));
    });
    sim.runUntilIdle();
    phone.run([&] { EXPECT_EQ(v->frame(), CGRectMake(1, 2, 30, 50)) << "only the height constraint is left"; });
}

TEST_F(LayoutTest, ActivationInstallsOnTheNearestCommonAncestor) {
    phone.run([&] {
        auto inner = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
        // Puts inner one level deeper than v, so their nearest common ancestor is the container
        // and not w.
        w->addSubview(inner);
        auto across = eq(inner, A::Left, v, A::Right);
        auto own = size(inner, A::Width, 12);
        // Activation finds the view to install on: across goes to the container, while own has a
        // single item and goes to inner itself.
        NSLayoutConstraint::activateConstraints({across, own});
        EXPECT_EQ(across->installedView(), container);
        EXPECT_EQ(own->installedView(), inner);
        container->layoutIfNeeded();
        // v's right edge (31) in w's coordinates.
        EXPECT_EQ(inner->frame(), CGRectMake(26, 0, 12, 10));

        auto apart = eq(std::make_shared<UIView>(), A::Left, v, A::Left);
        apart->setActive(true);
        // With no common ancestor there is nowhere to install it. The request does not throw; the
        // constraint simply remains inactive.
        EXPECT_FALSE(apart->isActive()) << "views in different trees";
        // Removes the two from the different views that hold them, which leaves both lists empty.
        NSLayoutConstraint::deactivateConstraints({across, own});
        EXPECT_TRUE(container->constraints().empty());
        EXPECT_TRUE(inner->constraints().empty());
    });
}

TEST_F(LayoutTest, AViewPlacedByConstraintsAloneTakesItsIntrinsicSize) {
    class Sized : public UIView {
    public:
        using UIView::UIView;
        // Gives a width and no height, so one view shows both outcomes: the intrinsic size on one
        // axis and the frame's on the other.
        CGSize intrinsicContentSize() const override { return {100, UIViewNoIntrinsicMetric}; }
    };
    phone.run([&] {
        auto sized = std::make_shared<Sized>(CGRectMake(0, 0, 10, 10));
        // The same kind of view with the same setting but in no constraint, which shows that
        // switching off translation alone does not bring in the intrinsic size.
        auto loose = std::make_shared<Sized>(CGRectMake(0, 0, 10, 10));
        container->addSubview(sized);
        container->addSubview(loose);
        sized->setTranslatesAutoresizingMaskIntoConstraints(false);
        loose->setTranslatesAutoresizingMaskIntoConstraints(false);
        container->addConstraint(eq(sized, A::CenterX, container, A::CenterX));
        container->layoutIfNeeded();
        // The intrinsic width of 100 is centred on 160, so x is 160 - 50 = 110.
        EXPECT_EQ(sized->frame(), CGRectMake(110, 0, 100, 10)) << "no intrinsic height: the frame's";
        EXPECT_EQ(loose->frame(), CGRectMake(0, 0, 10, 10)) << "named by no constraint";
        container->addConstraint(eq(sized, A::Width, container, A::Width, 0.5));
        container->layoutIfNeeded();
        // Width is now 0.5 * 320 = 160 in place of the intrinsic 100, and centring moves x to 160
        // - 80 = 80.
        EXPECT_EQ(sized->frame(), CGRectMake(80, 0, 160, 10)) << "a constraint wins";
    });
}

TEST_F(LayoutTest, ANewIntrinsicSizeIsTakenAtTheNextLayoutPass) {
    class Growing : public UIView {
    public:
        using UIView::UIView;
        CGSize intrinsicContentSize() const override { return {width, 20}; }
        double width = 100;
    };
    phone.run([&] {
        auto view = std::make_shared<Growing>(CGRectMake(0, 0, 10, 10));
        container->addSubview(view);
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        container->addConstraint(eq(view, A::Left, container, A::Left));
        container->layoutIfNeeded();
        EXPECT_EQ(view->frame(), CGRectMake(0, 0, 100, 20));
        // Writing the field tells nobody. The next call is what announces the change, and it has
        // to reach the container, as layout is asked for there.
        view->width = 150;
        view->invalidateIntrinsicContentSize();
        container->layoutIfNeeded();
        EXPECT_EQ(view->frame(), CGRectMake(0, 0, 150, 20)) << "the superview places it, so it must lay out again";
    });
}

TEST_F(LayoutTest, MalformedVisualFormatsRaise) {
    phone.run([&] {
        // Has no superview, which the two checks at the end depend on.
        auto loose = std::make_shared<UIView>();
        // In turn: an empty format, an unclosed view, a dash between views, a bracket too many, an
        // unknown name and an unknown axis letter.
        for (const char* format : {"", "|[v", "H:|[v]-[w]|", "[v]]", "|[nobody]|", "X:[v]"}) {
            EXPECT_THROW(NSLayoutConstraint::constraintsWithVisualFormat(format, 0, {}, {{"v", v}, {"w", w}}),
                         NSException)
                << format;
        }
        // The bar stands for the superview, and this view has none to pin to.
        EXPECT_THROW(NSLayoutConstraint::constraintsWithVisualFormat("|[v]", 0, {}, {{"v", loose}}), NSException);
        // Without a bar, a neighbour or a predicate the format is valid but states no relation, so
        // the list is empty and no superview is needed.
        EXPECT_EQ(NSLayoutConstraint::constraintsWithVisualFormat("[v]", 0, {}, {{"v", loose}}).size(), 0u);
    });
}

TEST_F(LayoutTest, AutoresizingMasksShareTheChangeAmongFlexibleParts) {
    struct Case {
        unsigned mask;
        CGRect after;
        // When false, the mask is ignored and the child keeps its frame, as in the last case.
        bool translates = true;
    };
    // 100 x 200 at (20, 40) in 320 x 480, which becomes 480 x 320: 160
    // wider and 160 lower.
    const Case cases[] = {
        {UIViewAutoresizingNone, CGRectMake(20, 40, 100, 200)},
        {UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight, CGRectMake(20, 40, 260, 40)},
        {UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleTopMargin, CGRectMake(180, -120, 100, 200)},
        // Margins 20 and 200 share +160 as 20:200; 40 and 240 share -160 as 40:240.
        {UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
             UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin,
         CGRectMake(20 + 160.0 * 20 / 220, 40 - 160.0 * 40 / 280, 100, 200)},
        {UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleRightMargin,
         CGRectMake(20, 40, 100 + 160.0 * 100 / 300, 200)},
        {UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight, CGRectMake(20, 40, 100, 200), false},
    };
    // The space is shared in proportion to the old lengths. With a flexible width of 100 and a
    // right margin of 320 - 20 - 100 = 200, the extra 160 splits 100:200, so the width gains
    // 53.33. A sole flexible part takes the whole change: the height goes from 200 to 40, and the
    // top margin from 40 to -120.
    for (const auto& c : cases) {
        phone.run([&] {
            auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
            auto child = std::make_shared<UIView>(CGRectMake(20, 40, 100, 200));
            child->setAutoresizingMask(c.mask);
            child->setTranslatesAutoresizingMaskIntoConstraints(c.translates);
            parent->addSubview(child);
            // Changing the bounds is enough to resize the child. Its frame is read straight after,
            // with no layout pass in between.
            parent->setBounds(CGRectMake(0, 0, 480, 320));
            const CGRect f = child->frame();
            EXPECT_NEAR(f.origin.x, c.after.origin.x, 1e-9) << c.mask;
            EXPECT_NEAR(f.origin.y, c.after.origin.y, 1e-9) << c.mask;
            EXPECT_NEAR(f.size.width, c.after.size.width, 1e-9) << c.mask;
            EXPECT_NEAR(f.size.height, c.after.size.height, 1e-9) << c.mask;
        });
    }
    phone.run([&] {
        auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
        auto child = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
        child->setAutoresizingMask(18);
        parent->addSubview(child);
        // While this is off the parent's change to 100 x 100 leaves the child alone, and the
        // change is not made up for later.
        parent->setAutoresizesSubviews(false);
        parent->setFrame(CGRectMake(0, 0, 100, 100));
        EXPECT_EQ(child->frame(), CGRectMake(0, 0, 320, 480));
        parent->setAutoresizesSubviews(true);
        parent->setFrame(CGRectMake(0, 0, 480, 320));
        // The parent gains 380 and 220, and the child adds that to the size it had kept: 320 + 380
        // = 700 and 480 + 220 = 700.
        EXPECT_EQ(child->frame(), CGRectMake(0, 0, 700, 700)) << "grows with the parent from 100 x 100";
    });
}

TEST_F(LayoutTest, TopLayoutGuideCoversTheStatusBarOverTheView) {
    phone.run([&] {
        auto controller = std::make_shared<UIViewController>();
        // Can be had before the view is used. The same guide object is kept and its length is
        // worked out from where the view is now, so it changes below without being fetched again.
        auto guide = controller->topLayoutGuide();
        EXPECT_EQ(guide, controller->topLayoutGuide());
        EXPECT_EQ(guide->length(), 0) << "no view yet";
        auto view = controller->view();
        view->setFrame(CGRectMake(0, 0, 320, 480));
        EXPECT_EQ(guide->length(), 0) << "in no window";
        window->addSubview(view);
        // In the window at y 0 the view lies under the whole status bar, 20 points high.
        EXPECT_EQ(guide->length(), 20);
        EXPECT_EQ(guide->frame(), CGRectMake(0, 0, 320, 20));

        auto banner = std::make_shared<UIView>(CGRectMake(0, 0, 320, 50));
        view->addSubview(banner);
        // The guide serves as a constraint item although it is not a view. Its place in the tree
        // is that of the controller's view, so the constraint is installed there.
        auto top = eq(banner, A::Top, guide, A::Bottom, 1, 0);
        top->setActive(true);
        EXPECT_EQ(top->installedView(), view);
        view->layoutIfNeeded();
        // The banner's top moves to the guide's bottom at 20; its size is kept.
        EXPECT_EQ(banner->frame(), CGRectMake(0, 20, 320, 50));

        UIApplication::sharedApplication()->setStatusBarHidden(true);
        EXPECT_EQ(guide->length(), 0);
        // Brings the bar back, so that the next zero is due to the view's position and not to a
        // hidden bar.
        UIApplication::sharedApplication()->setStatusBarHidden(false);
        view->setFrame(CGRectMake(0, 20, 320, 460));
        EXPECT_EQ(guide->length(), 0) << "a view below the status bar";
        view->setFrame(CGRectMake(0, 8, 320, 460));
        // The view starts at 8, so 20 - 8 = 12 points of it are covered. The length is the overlap
        // and not the height of the bar.
        EXPECT_EQ(guide->length(), 12);
    });
}

}  // namespace
