#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIViewController.h"

class ADInterstitialAd;
class UIButton;

// The framework's own full-screen controller for ads it presents itself.
class ADInterstitialViewController : public UIViewController {
public:
    std::string className() const override { return "ADInterstitialViewController"; }
    void viewDidLoad() override;
    std::shared_ptr<UIButton> closeButton() const { return closeButton_; }

private:
    friend class ADInterstitialAd;
    std::weak_ptr<ADInterstitialAd> ad_;
    std::shared_ptr<UIButton> closeButton_;
};

// The framework's full screen for an action that stays in the application.
class ADActionViewController : public UIViewController {
public:
    std::string className() const override { return "ADActionViewController"; }
};
