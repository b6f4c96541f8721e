/*
 * Adds a search query and the look of the resulting ad to GADRequest. The setters store what they
 * are given without checking it, and numbers outside the known names are dropped only when the
 * parameters are written. copy, persistentParameters and readParameters each go through the fields
 * one by one, so a new field has to be added to all three.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ads/loading/GADRequest.h"

// A declaration suffices, as colours are only held by shared_ptr or passed by reference here.
class UIColor;

// A request for search ads: its styling travels as one "search" dictionary.
class GADSearchRequest : public GADRequest {
public:
    // The result has the base type, so a caller that wants the search setters has to cast it. The
    // same goes for copy.
    static std::shared_ptr<GADRequest> initWithParameters(const Dictionary& parameters);
    std::string className() const override { return "GADSearchRequest"; }
    std::shared_ptr<GADRequest> copy() const override;
    Dictionary persistentParameters() override;
    // Answers false whatever the styling, so code asking through the base class learns that search
    // requests are not to be cached.
    bool cacheable() const override { return false; }

    // Use these two to change the background, since each clears the other form. The single setters
    // below leave the other fields alone, which copy relies on to carry them over exactly.
    void setBackgroundSolid(const std::shared_ptr<UIColor>& color);
    void setBackgroundGradientFromToColor(const std::shared_ptr<UIColor>& from, const std::shared_ptr<UIColor>& to);

    const std::optional<std::string>& query() const { return query_; }
    // Passing an empty optional removes the query again.
    void setQuery(std::optional<std::string> q) { query_ = std::move(q); }
    const std::shared_ptr<UIColor>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::shared_ptr<UIColor> c) { backgroundColor_ = std::move(c); }
    const std::shared_ptr<UIColor>& gradientFrom() const { return gradientFrom_; }
    void setGradientFrom(std::shared_ptr<UIColor> c) { gradientFrom_ = std::move(c); }
    const std::shared_ptr<UIColor>& gradientTo() const { return gradientTo_; }
    void setGradientTo(std::shared_ptr<UIColor> c) { gradientTo_ = std::move(c); }
    const std::shared_ptr<UIColor>& headerColor() const { return headerColor_; }
    void setHeaderColor(std::shared_ptr<UIColor> c) { headerColor_ = std::move(c); }
    const std::shared_ptr<UIColor>& descriptionTextColor() const { return descriptionTextColor_; }
    void setDescriptionTextColor(std::shared_ptr<UIColor> c) { descriptionTextColor_ = std::move(c); }
    const std::shared_ptr<UIColor>& anchorTextColor() const { return anchorTextColor_; }
    void setAnchorTextColor(std::shared_ptr<UIColor> c) { anchorTextColor_ = std::move(c); }
    const std::optional<std::string>& fontFamily() const { return fontFamily_; }
    void setFontFamily(std::optional<std::string> f) { fontFamily_ = std::move(f); }
    std::uint32_t headerTextSize() const { return headerTextSize_; }
    void setHeaderTextSize(std::uint32_t size) { headerTextSize_ = size; }
    const std::shared_ptr<UIColor>& borderColor() const { return borderColor_; }
    void setBorderColor(std::shared_ptr<UIColor> c) { borderColor_ = std::move(c); }
    std::uint32_t borderType() const { return borderType_; }
    // 0 is none, 1 dashed, 2 dotted and 3 solid. Larger values are kept here but not sent.
    void setBorderType(std::uint32_t type) { borderType_ = type; }
    std::uint32_t borderThickness() const { return borderThickness_; }
    void setBorderThickness(std::uint32_t thickness) { borderThickness_ = thickness; }
    const std::optional<std::string>& customChannels() const { return customChannels_; }
    void setCustomChannels(std::optional<std::string> c) { customChannels_ = std::move(c); }
    std::uint32_t callButtonColor() const { return callButtonColor_; }
    // 0 is light, 1 medium and 2 dark, with larger values again stored but not sent.
    void setCallButtonColor(std::uint32_t color) { callButtonColor_ = color; }

protected:
    void readParameters(const Dictionary& parameters) override;

private:
    // An unset query leaves its key out of the dictionary, while an empty string is sent as empty
    // text.
    std::optional<std::string> query_;
    std::shared_ptr<UIColor> backgroundColor_;
    std::shared_ptr<UIColor> gradientFrom_;
    std::shared_ptr<UIColor> gradientTo_;
    std::shared_ptr<UIColor> headerColor_;
    std::shared_ptr<UIColor> descriptionTextColor_;
    std::shared_ptr<UIColor> anchorTextColor_;
    std::optional<std::string> fontFamily_;
    // Unlike an unset text or colour, the default 0 is sent, as "0". The border thickness behaves
    // the same way.
    std::uint32_t headerTextSize_ = 0;
    std::shared_ptr<UIColor> borderColor_;
    std::uint32_t borderType_ = 0;
    std::uint32_t borderThickness_ = 0;
    std::optional<std::string> customChannels_;
    std::uint32_t callButtonColor_ = 0;
};

// "#rrggbb" of the colour's components (each times 255, truncated).
std::string GADSearchColorText(const UIColor& color);
// The colour of "#rrggbb" (the "#" optional), alpha 1.
std::shared_ptr<UIColor> GADSearchColorFromText(const std::string& text);
