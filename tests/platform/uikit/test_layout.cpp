#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UILayoutSupport.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

using A = NSLayoutAttribute;
using C = std::shared_ptr<NSLayoutConstraint>;

C eq(const std::shared_ptr<NSObject>& a, A aa, const std::shared_ptr<NSObject>& b, A ba, CGFloat m = 1, CGFloat c = 0) {
    return NSLayoutConstraint::constraintWithItem(a, aa, NSLayoutRelation::Equal, b, ba, m, c);
}
C size(const std::shared_ptr<UIView>& v, A attribute, CGFloat value) {
    return eq(v, attribute, nullptr, A::NotAnAttribute, 1, value);
}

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
            container->layoutIfNeeded();
        });
    }

public:
    Simulator sim;
    Device& phone = sim.addDevice();
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> container, v, w;
};

TEST_F(LayoutTest, EqualityConstraintsSetFramesInTheLayoutPass) {
    struct Case {
        const char* name;
        std::function<std::vector<C>(LayoutTest&)> make;
        CGRect v;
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
             auto h = NSLayoutConstraint::constraintsWithVisualFormat("H:|[v]|", 0, {}, {{"v", t.v}});
             auto vert = NSLayoutConstraint::constraintsWithVisualFormat("V:|[v]|", 0, {}, {{"v", t.v}});
             h.insert(h.end(), vert.begin(), vert.end());
             return h;
         },
         CGRectMake(0, 0, 320, 480)},
        {"centred at the bottom with a fixed size",
         [](LayoutTest& t) {
             return std::vector<C>{eq(t.v, A::CenterX, t.container, A::CenterX), size(t.v, A::Width, 300),
                                   size(t.v, A::Height, 50), eq(t.v, A::Bottom, t.container, A::Bottom)};
         },
         CGRectMake(10, 430, 300, 50)},
        {"multiplier and constant",
         [](LayoutTest& t) {
             return std::vector<C>{eq(t.v, A::Width, t.container, A::Width, 0.5, 10),
                                   eq(t.v, A::Leading, t.container, A::Leading, 1, 8)};
         },
         CGRectMake(8, 2, 170, 40)},
        {"one edge keeps the size",
         [](LayoutTest& t) { return std::vector<C>{eq(t.v, A::Trailing, t.container, A::Trailing, 1, -10)}; },
         CGRectMake(280, 2, 30, 40)},
        {"superview as first item",
         [](LayoutTest& t) {
             return std::vector<C>{eq(t.container, A::Bottom, t.v, A::Bottom, 1, 20),
                                   eq(t.container, A::CenterY, t.v, A::Top)};
         },
         CGRectMake(1, 240, 30, 220)},
        {"a chain of siblings",
         [](LayoutTest& t) {
             return std::vector<C>{eq(t.w, A::Top, t.v, A::Bottom, 1, 4), eq(t.v, A::Top, t.container, A::Top, 1, 10),
                                   eq(t.w, A::Left, t.v, A::Right)};
         },
         CGRectMake(1, 10, 30, 40), CGRectMake(31, 54, 70, 80)},
        {"two views flush in one format",
         [](LayoutTest& t) {
             return NSLayoutConstraint::constraintsWithVisualFormat("V:|[v][w]", 0, {}, {{"v", t.v}, {"w", t.w}});
         },
         CGRectMake(1, 0, 30, 40), CGRectMake(5, 40, 70, 80)},
        {"inequalities and baselines are data",
         [](LayoutTest& t) {
             return std::vector<C>{
                 NSLayoutConstraint::constraintWithItem(t.v, A::Top, NSLayoutRelation::GreaterThanOrEqual, t.container,
                                                        A::Top, 1, 100),
                 eq(t.v, A::Baseline, t.container, A::Bottom)};
         },
         CGRectMake(1, 2, 30, 40)},
    };
    for (const auto& c : cases) {
        phone.run([&] {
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

TEST_F(LayoutTest, ChangesLayOutAgainOnTheNextTurn) {
    C bottom;
    phone.run([&] {
        bottom = eq(v, A::Bottom, container, A::Bottom);
        container->addConstraint(bottom);
        v->addConstraint(size(v, A::Height, 50));
    });
    sim.runUntilIdle();
    phone.run([&] {
        EXPECT_EQ(v->frame(), CGRectMake(1, 430, 30, 50));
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
        EXPECT_EQ(v->frame(), CGRectMake(1, 220, 30, 50));
        bottom->setActive(false);
        EXPECT_FALSE(bottom->isActive());
        EXPECT_TRUE(container->constraints().empty());
        v->setFrame(CGRectMake(1, 2, 30, 40));
    });
    sim.runUntilIdle();
    phone.run([&] { EXPECT_EQ(v->frame(), CGRectMake(1, 2, 30, 50)) << "only the height constraint is left"; });
}

TEST_F(LayoutTest, ActivationInstallsOnTheNearestCommonAncestor) {
    phone.run([&] {
        auto inner = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
        w->addSubview(inner);
        auto across = eq(inner, A::Left, v, A::Right);
        auto own = size(inner, A::Width, 12);
        NSLayoutConstraint::activateConstraints({across, own});
        EXPECT_EQ(across->installedView(), container);
        EXPECT_EQ(own->installedView(), inner);
        container->layoutIfNeeded();
        // v's right edge (31) in w's coordinates.
        EXPECT_EQ(inner->frame(), CGRectMake(26, 0, 12, 10));

        auto apart = eq(std::make_shared<UIView>(), A::Left, v, A::Left);
        apart->setActive(true);
        EXPECT_FALSE(apart->isActive()) << "views in different trees";
        NSLayoutConstraint::deactivateConstraints({across, own});
        EXPECT_TRUE(container->constraints().empty());
        EXPECT_TRUE(inner->constraints().empty());
    });
}

TEST_F(LayoutTest, AViewPlacedByConstraintsAloneTakesItsIntrinsicSize) {
    class Sized : public UIView {
    public:
        using UIView::UIView;
        CGSize intrinsicContentSize() const override { return {100, UIViewNoIntrinsicMetric}; }
    };
    phone.run([&] {
        auto sized = std::make_shared<Sized>(CGRectMake(0, 0, 10, 10));
        auto loose = std::make_shared<Sized>(CGRectMake(0, 0, 10, 10));
        container->addSubview(sized);
        container->addSubview(loose);
        sized->setTranslatesAutoresizingMaskIntoConstraints(false);
        loose->setTranslatesAutoresizingMaskIntoConstraints(false);
        container->addConstraint(eq(sized, A::CenterX, container, A::CenterX));
        container->layoutIfNeeded();
        EXPECT_EQ(sized->frame(), CGRectMake(110, 0, 100, 10)) << "no intrinsic height: the frame's";
        EXPECT_EQ(loose->frame(), CGRectMake(0, 0, 10, 10)) << "named by no constraint";
        container->addConstraint(eq(sized, A::Width, container, A::Width, 0.5));
        container->layoutIfNeeded();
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
        view->width = 150;
        view->invalidateIntrinsicContentSize();
        container->layoutIfNeeded();
        EXPECT_EQ(view->frame(), CGRectMake(0, 0, 150, 20)) << "the superview places it, so it must lay out again";
    });
}

TEST_F(LayoutTest, MalformedVisualFormatsRaise) {
    phone.run([&] {
        auto loose = std::make_shared<UIView>();
        for (const char* format : {"", "|[v", "H:|[v]-[w]|", "[v]]", "|[nobody]|", "X:[v]"}) {
            EXPECT_THROW(NSLayoutConstraint::constraintsWithVisualFormat(format, 0, {}, {{"v", v}, {"w", w}}),
                         NSException)
                << format;
        }
        EXPECT_THROW(NSLayoutConstraint::constraintsWithVisualFormat("|[v]", 0, {}, {{"v", loose}}), NSException);
        EXPECT_EQ(NSLayoutConstraint::constraintsWithVisualFormat("[v]", 0, {}, {{"v", loose}}).size(), 0u);
    });
}

TEST_F(LayoutTest, AutoresizingMasksShareTheChangeAmongFlexibleParts) {
    struct Case {
        unsigned mask;
        CGRect after;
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
    for (const auto& c : cases) {
        phone.run([&] {
            auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
            auto child = std::make_shared<UIView>(CGRectMake(20, 40, 100, 200));
            child->setAutoresizingMask(c.mask);
            child->setTranslatesAutoresizingMaskIntoConstraints(c.translates);
            parent->addSubview(child);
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
        parent->setAutoresizesSubviews(false);
        parent->setFrame(CGRectMake(0, 0, 100, 100));
        EXPECT_EQ(child->frame(), CGRectMake(0, 0, 320, 480));
        parent->setAutoresizesSubviews(true);
        parent->setFrame(CGRectMake(0, 0, 480, 320));
        EXPECT_EQ(child->frame(), CGRectMake(0, 0, 700, 700)) << "grows with the parent from 100 x 100";
    });
}

TEST_F(LayoutTest, TopLayoutGuideCoversTheStatusBarOverTheView) {
    phone.run([&] {
        auto controller = std::make_shared<UIViewController>();
        auto guide = controller->topLayoutGuide();
        EXPECT_EQ(guide, controller->topLayoutGuide());
        EXPECT_EQ(guide->length(), 0) << "no view yet";
        auto view = controller->view();
        view->setFrame(CGRectMake(0, 0, 320, 480));
        EXPECT_EQ(guide->length(), 0) << "in no window";
        window->addSubview(view);
        EXPECT_EQ(guide->length(), 20);
        EXPECT_EQ(guide->frame(), CGRectMake(0, 0, 320, 20));

        auto banner = std::make_shared<UIView>(CGRectMake(0, 0, 320, 50));
        view->addSubview(banner);
        auto top = eq(banner, A::Top, guide, A::Bottom, 1, 0);
        top->setActive(true);
        EXPECT_EQ(top->installedView(), view);
        view->layoutIfNeeded();
        EXPECT_EQ(banner->frame(), CGRectMake(0, 20, 320, 50));

        UIApplication::sharedApplication()->setStatusBarHidden(true);
        EXPECT_EQ(guide->length(), 0);
        UIApplication::sharedApplication()->setStatusBarHidden(false);
        view->setFrame(CGRectMake(0, 20, 320, 460));
        EXPECT_EQ(guide->length(), 0) << "a view below the status bar";
        view->setFrame(CGRectMake(0, 8, 320, 460));
        EXPECT_EQ(guide->length(), 12);
    });
}

}  // namespace
