#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIView.h"

class UILabel;
class UIImageView;

enum class UITableViewCellStyle : int { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };

enum class UITableViewCellSelectionStyle : int { None = 0, Blue = 1, Gray = 2 };

enum class UITableViewCellAccessoryType : int {
    None = 0,
    DisclosureIndicator = 1,
    DetailDisclosureButton = 2,
    Checkmark = 3,
};

// The platform's default size of a cell before its table places it.
inline constexpr CGFloat UITableViewCellDefaultWidth = 320;
inline constexpr CGFloat UITableViewCellDefaultHeight = 44;

// One row of a table. What a cell shows goes into its content view, which
// fills the cell; the standard text label and image view are made on first
// use, inside the content view. A cell with a reuse identifier goes back to
// its table's reuse pool when it scrolls out of sight or the table reloads,
// and prepareForReuse is called when the data source takes it out again.
class UITableViewCell : public UIView {
public:
    UITableViewCell();
    UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);
    // The form an interface file uses: a frame, the identifier set afterwards.
    explicit UITableViewCell(CGRect frame);
    std::string className() const override { return "UITableViewCell"; }

    UITableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // What an interface file sets; code passes the identifier at construction.
    void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }

    const std::shared_ptr<UIView>& contentView();
    const std::shared_ptr<UILabel>& textLabel();
    const std::shared_ptr<UIImageView>& imageView();

    UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(UITableViewCellSelectionStyle style) { selectionStyle_ = style; }
    // The mark at the row's right end; kept as data.
    UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(UITableViewCellAccessoryType type) { accessoryType_ = type; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    // Called as the table hands the cell out again; the base clears the
    // selection and highlight (content is the data source's to reset).
    virtual void prepareForReuse();

    void layoutSubviews() override;

private:
    UITableViewCellStyle style_ = UITableViewCellStyle::Default;
    std::string reuseIdentifier_;
    UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyle::Blue;
    UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryType::None;
    bool selected_ = false;
    bool highlighted_ = false;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UILabel> textLabel_;
    std::shared_ptr<UIImageView> imageView_;
};
