#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class UIButton;
class UIImageView;
class UILabel;

// The cell of one received item, as its interface file ("Bubble" or
// "Bubble-iPad") lays it out: the thumbnail, a type text, an information
// text and the link button, whose action is the owning BubbleController's
// clickLink. The cell is that controller's view.
class Bubble : public UITableViewCell {
public:
    using UITableViewCell::UITableViewCell;
    std::string className() const override { return "Bubble"; }

    const std::shared_ptr<UIImageView>& thumbView() const;
    void setThumbView(std::shared_ptr<UIImageView> view);
    const std::shared_ptr<UILabel>& typeLabel() const;
    void setTypeLabel(std::shared_ptr<UILabel> label);
    const std::shared_ptr<UILabel>& infoLabel() const;
    void setInfoLabel(std::shared_ptr<UILabel> label);
    const std::shared_ptr<UIButton>& linkButton() const;
    void setLinkButton(std::shared_ptr<UIButton> button);
    // Part of the layout; nothing in the application writes it.
    const std::shared_ptr<UILabel>& savedInLabel() const;
    void setSavedInLabel(std::shared_ptr<UILabel> label);

private:
    std::shared_ptr<UIImageView> thumbView_;
    std::shared_ptr<UILabel> typeLabel_;
    std::shared_ptr<UILabel> infoLabel_;
    std::shared_ptr<UIButton> linkButton_;
    std::shared_ptr<UILabel> savedInLabel_;
};
