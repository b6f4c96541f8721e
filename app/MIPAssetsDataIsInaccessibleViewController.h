/*
 * Keeps the two explanation texts apart from the views that show them, so that they can be set
 * before the interface file is loaded. The presenter sets both strings first, viewWillAppear
 * copies them into the views that exist, and dismiss answers the button.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIViewController.h"

class UILabel;
class UITextView;

// Says why the photo library cannot be read and how to let the application
// in; its button closes the whole picker. From the interface file
// "MIPAssetsDataIsInaccessibleViewController".
class MIPAssetsDataIsInaccessibleViewController : public UIViewController {
public:
    explicit MIPAssetsDataIsInaccessibleViewController(
        std::string nibName = "MIPAssetsDataIsInaccessibleViewController")
        : UIViewController(std::move(nibName)) {}
    std::string className() const override { return "MIPAssetsDataIsInaccessibleViewController"; }

    // Outlets.
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    void setTitleLabel(std::shared_ptr<UILabel> label) { titleLabel_ = std::move(label); }
    const std::shared_ptr<UITextView>& explanationTextView1() const { return explanationTextView1_; }
    void setExplanationTextView1(std::shared_ptr<UITextView> view) { explanationTextView1_ = std::move(view); }
    const std::shared_ptr<UITextView>& explanationTextView2() const { return explanationTextView2_; }
    void setExplanationTextView2(std::shared_ptr<UITextView> view) { explanationTextView2_ = std::move(view); }

    const std::string& explanation1() const { return explanation1_; }
    // Seen from the next appearance on, since viewWillAppear is what copies the text into its
    // view.
    void setExplanation1(std::string text) { explanation1_ = std::move(text); }
    const std::string& explanation2() const { return explanation2_; }
    // May be empty, which blanks the second view; errors with a single explanation use it that
    // way.
    void setExplanation2(std::string text) { explanation2_ = std::move(text); }

    void viewWillAppear(bool animated) override;
    // The interface file's button.
    void dismiss(const std::shared_ptr<NSObject>& sender);

private:
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UITextView> explanationTextView1_;
    std::shared_ptr<UITextView> explanationTextView2_;
    std::string explanation1_;
    std::string explanation2_;
};
