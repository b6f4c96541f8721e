/*
 * Turns the styling of a search ad into the "search" dictionary of a request's parameters and
 * reads it back. persistentParameters and readParameters mirror each other: keys, colour format
 * and the names in the two tables have to change on both sides together. Colours travel as
 * "#rrggbb", sizes as decimal text, and border and button kinds as names. A field added to the
 * class needs a line in copy as well as in those two methods.
 */
#include "ads/loading/GADSearchRequest.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "platform/foundation/NSStringFormat.h"
#include "platform/uikit/UIColor.h"

namespace {

// The position in the table is the stored value, so 2 means "dotted". Reordering would change the
// meaning of numbers callers already set, and entry 0 is also what an unknown name reads as.
constexpr std::array<const char*, 4> kBorderTypes{"none", "dashed", "dotted", "solid"};
constexpr std::array<const char*, 3> kCallButtonColors{"light", "medium", "dark"};

// Truncates and does not round: 0.5 gives 127.5, hence 127, written as 7f.
int component(double c) {
    // Components outside 0...1 (or not numbers) would write more than two digits.
    if (!(c > 0)) return 0;
    // Takes infinity too, whose conversion to int would be undefined.
    if (c >= 1) return 255;
    return static_cast<int>(c * 255);
}

// Compares whole text with case: "solid" gives 3 in the border table, while "Solid" matches
// nothing and gives 0.
template <std::size_t N>
std::uint32_t indexOf(const std::array<const char*, N>& names, const std::string& name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (name == names[i]) return static_cast<std::uint32_t>(i);
    }
    return 0;
}

}  // namespace

std::string GADSearchColorText(const UIColor& color) {
    // Alpha is not written, so a translucent colour reads back opaque. Red 1, green 0.5, blue 0
    // gives "#ff7f00".
    return stringWithFormat("#%02x%02x%02x", component(color.red()), component(color.green()), component(color.blue()));
}

std::shared_ptr<UIColor> GADSearchColorFromText(const std::string& text) {
    std::size_t start = text.find_first_not_of(" \t\n");
    if (start != std::string::npos && text[start] == '#') ++start;
    // Blank text gives 0, which is black, and so does text that starts with no hex digit. Parsing
    // stops at the first other character, and short text fills the low digits: "#ff" is pure blue,
    // while "#ff8000" splits into 255, 128 and 0.
    const unsigned long rgb = start == std::string::npos ? 0 : std::strtoul(text.c_str() + start, nullptr, 16);
    return UIColor::colorWithRedGreenBlueAlpha(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                                               (rgb & 0xff) / 255.0, 1.0);
}

std::shared_ptr<GADRequest> GADSearchRequest::initWithParameters(const Dictionary& parameters) {
    // The lambda creates an object of this class, so a virtual readParameters called on it reaches
    // the override below.
    return rebuild(parameters, "GADSearchRequest", [] { return std::make_shared<GADSearchRequest>(); });
}

std::shared_ptr<GADRequest> GADSearchRequest::copy() const {
    auto request = std::make_shared<GADSearchRequest>();
    copyInto(*request);
    // Plain setters are used on purpose: setBackgroundSolid would wipe the gradient. The colour
    // objects are shared between both requests, not duplicated.
    request->setQuery(query_);
    request->setBackgroundColor(backgroundColor_);
    request->setGradientFrom(gradientFrom_);
    request->setGradientTo(gradientTo_);
    request->setHeaderColor(headerColor_);
    request->setDescriptionTextColor(descriptionTextColor_);
    request->setAnchorTextColor(anchorTextColor_);
    request->setFontFamily(fontFamily_);
    request->setHeaderTextSize(headerTextSize_);
    request->setBorderColor(borderColor_);
    request->setBorderType(borderType_);
    request->setBorderThickness(borderThickness_);
    request->setCustomChannels(customChannels_);
    request->setCallButtonColor(callButtonColor_);
    return request;
}

// Solid colour and gradient exclude each other here. Passing null therefore clears the background
// altogether.
void GADSearchRequest::setBackgroundSolid(const std::shared_ptr<UIColor>& color) {
    backgroundColor_ = color;
    gradientFrom_ = nullptr;
    gradientTo_ = nullptr;
}

void GADSearchRequest::setBackgroundGradientFromToColor(const std::shared_ptr<UIColor>& from,
                                                        const std::shared_ptr<UIColor>& to) {
    // With either end missing, the earlier background stays as it was, so half a gradient cannot
    // be set this way.
    if (!from || !to) return;
    backgroundColor_ = nullptr;
    gradientFrom_ = from;
    gradientTo_ = to;
}

Dictionary GADSearchRequest::persistentParameters() {
    Dictionary p = GADRequest::persistentParameters();
    Dictionary search;
    // An unset colour leaves its key out, which readParameters turns back into null.
    auto color = [&](const char* key, const std::shared_ptr<UIColor>& c) {
        if (c) search[key] = Value(GADSearchColorText(*c));
    };
    if (query_) search["q"] = Value(*query_);
    color("bgcolor", backgroundColor_);
    color("gradientfrom", gradientFrom_);
    color("gradientto", gradientTo_);
    color("hcolor", headerColor_);
    color("dcolor", descriptionTextColor_);
    color("acolor", anchorTextColor_);
    if (fontFamily_) search["font"] = Value(*fontFamily_);
    // Written even when 0. The cast is needed because %lu expects unsigned long, which may be
    // wider than the 32-bit field.
    search["headersize"] = Value(stringWithFormat("%lu", static_cast<unsigned long>(headerTextSize_)));
    color("bcolor", borderColor_);
    // The setter takes any number, so the bound guards the table access. A type of 4 or more is
    // simply left out.
    if (borderType_ < kBorderTypes.size()) search["btype"] = Value(kBorderTypes[borderType_]);
    search["bthick"] = Value(stringWithFormat("%lu", static_cast<unsigned long>(borderThickness_)));
    if (customChannels_) search["channel"] = Value(*customChannels_);
    if (callButtonColor_ < kCallButtonColors.size()) search["callbuttoncolor"] = Value(kCallButtonColors[callButtonColor_]);
    p["search"] = Value(std::move(search));
    return p;
}

void GADSearchRequest::readParameters(const Dictionary& parameters) {
    GADRequest::readParameters(parameters);
    auto it = parameters.find("search");
    // Without a "search" dictionary, the styling fields keep the values they had.
    if (it == parameters.end() || !it->second.dictionary()) return;
    const Dictionary& s = *it->second.dictionary();
    auto text = [&](const char* key) -> const std::string* {
        auto found = s.find(key);
        return found == s.end() ? nullptr : found->second.string();
    };
    // A missing key yields null, and the assignments below then clear that colour. Missing texts
    // are treated differently: they leave their field untouched.
    auto color = [&](const char* key) -> std::shared_ptr<UIColor> {
        const std::string* t = text(key);
        return t ? GADSearchColorFromText(*t) : nullptr;
    };
    // Counts arrive as text; anything that is no number in range reads 0.
    auto count = [&](const char* key) -> std::uint32_t {
        auto found = s.find(key);
        if (found == s.end()) return 0;
        const std::int64_t n = found->second.integerValue();
        // The range is checked in 64 bits before narrowing. Otherwise 4294967301 would wrap round
        // to 5 where it now reads 0.
        return n < 0 || n > 0xffffffffLL ? 0 : static_cast<std::uint32_t>(n);
    };
    if (const std::string* q = text("q")) query_ = *q;
    backgroundColor_ = color("bgcolor");
    gradientFrom_ = color("gradientfrom");
    gradientTo_ = color("gradientto");
    headerColor_ = color("hcolor");
    descriptionTextColor_ = color("dcolor");
    anchorTextColor_ = color("acolor");
    if (const std::string* f = text("font")) fontFamily_ = *f;
    headerTextSize_ = count("headersize");
    borderColor_ = color("bcolor");
    if (const std::string* b = text("btype")) borderType_ = indexOf(kBorderTypes, *b);
    borderThickness_ = count("bthick");
    if (const std::string* c = text("channel")) customChannels_ = *c;
    if (const std::string* c = text("callbuttoncolor")) callButtonColor_ = indexOf(kCallButtonColors, *c);
}
