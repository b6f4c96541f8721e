#include "platform/uikit/NSStringDrawing.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/UIFont.h"

namespace {

// The byte length of the character starting at text[i]: a well-formed UTF-8
// sequence as a whole, any other byte by itself.
std::size_t characterLength(std::string_view text, std::size_t i) {
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
    if (i + n > text.size()) return 1;
    for (std::size_t k = 1; k < n; ++k) {
        auto c = static_cast<unsigned char>(text[i + k]);
        if (c < 0x80 || c > 0xBF) return 1;
    }
    return n;
}

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = characterLength(text, i);
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

std::vector<std::string_view> paragraphs(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    out.push_back(text.substr(start));
    return out;
}

// How many characters fit in the width (at least one, so that breaking
// always makes progress).
std::size_t charactersPerLine(const UIFont& font, CGFloat width) {
    CGFloat advance = font.characterAdvance();
    if (advance <= 0 || width >= CGFLOAT_MAX) return static_cast<std::size_t>(-1);
    // The epsilon keeps products such as 5 × 15.4 from losing a character.
    double fit = std::floor(width / advance + 1e-9);
    if (fit < 1) return 1;
    if (fit >= 1e15) return static_cast<std::size_t>(-1);
    return static_cast<std::size_t>(fit);
}

class LineBreaker {
public:
    LineBreaker(std::size_t capacity, std::vector<std::string>& lines) : capacity_(capacity), lines_(lines) {}

    // Appends a run of characters that may be broken anywhere.
    void placeBreakable(const std::vector<std::string_view>& run) {
        for (const auto& c : run) {
            if (count_ >= capacity_) newLine();
            line_ += c;
            ++count_;
        }
    }
    // Appends a word after its gap of spaces, moving the word to a new line
    // (the gap then vanishes) when the two do not fit on this one.
    void placeWord(const std::vector<std::string_view>& gap, const std::vector<std::string_view>& word) {
        if (count_ + gap.size() + word.size() <= capacity_) {
            for (const auto& c : gap) line_ += c;
            for (const auto& c : word) line_ += c;
            count_ += gap.size() + word.size();
            return;
        }
        if (count_ > 0) {
            newLine();
            placeWord({}, word);
            return;
        }
        std::vector<std::string_view> all = gap;
        all.insert(all.end(), word.begin(), word.end());
        placeBreakable(all);
    }
    void finish() { newLine(); }

private:
    void newLine() {
        lines_.push_back(std::move(line_));
        line_.clear();
        count_ = 0;
    }

    std::size_t capacity_;
    std::vector<std::string>& lines_;
    std::string line_;
    std::size_t count_ = 0;
};

// Up to whole points; the epsilon keeps 5 × 15.4 at 77 rather than 78.
CGFloat roundUp(CGFloat x) { return std::ceil(x - 1e-9); }

CGSize sizeOfLines(const std::vector<std::string>& lines, const UIFont& font) {
    std::size_t widest = 0;
    for (const auto& line : lines) widest = std::max(widest, characterCountForMetrics(line));
    return CGSizeMake(static_cast<CGFloat>(widest) * font.characterAdvance(),
                      static_cast<CGFloat>(lines.size()) * font.lineHeight());
}

}  // namespace

std::size_t characterCountForMetrics(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += characterLength(text, i)) ++count;
    return count;
}

std::vector<std::string> linesWithFont(std::string_view text, const std::shared_ptr<UIFont>& font, CGFloat width,
                                       NSLineBreakMode lineBreakMode) {
    std::vector<std::string> lines;
    if (!font || text.empty()) return lines;
    std::size_t capacity = charactersPerLine(*font, width);
    for (std::string_view paragraph : paragraphs(text)) {
        LineBreaker breaker(capacity, lines);
        auto chars = characters(paragraph);
        if (lineBreakMode == NSLineBreakMode::ByCharWrapping) {
            breaker.placeBreakable(chars);
        } else {
            // Words and the gaps of spaces before them; spaces after the
            // last word take no room.
            std::size_t i = 0;
            while (i < chars.size()) {
                std::vector<std::string_view> gap, word;
                while (i < chars.size() && chars[i] == " ") gap.push_back(chars[i++]);
                while (i < chars.size() && chars[i] != " ") word.push_back(chars[i++]);
                if (!word.empty()) breaker.placeWord(gap, word);
            }
        }
        breaker.finish();
    }
    return lines;
}

CGSize sizeWithFont(std::string_view text, const std::shared_ptr<UIFont>& font) {
    if (!font || text.empty()) return CGSizeZero;
    std::vector<std::string> lines;
    for (auto p : paragraphs(text)) lines.emplace_back(p);
    CGSize size = sizeOfLines(lines, *font);
    return CGSizeMake(roundUp(size.width), roundUp(size.height));
}

CGSize sizeWithFontConstrainedToSizeLineBreakMode(std::string_view text, const std::shared_ptr<UIFont>& font,
                                                  CGSize size, NSLineBreakMode lineBreakMode) {
    if (!font || text.empty()) return CGSizeZero;
    auto lines = linesWithFont(text, font, size.width, lineBreakMode);
    if (font->lineHeight() > 0 && size.height < CGFLOAT_MAX) {
        double fit = std::floor(size.height / font->lineHeight() + 1e-9);
        std::size_t keep = fit < 1 ? 1 : static_cast<std::size_t>(std::min<double>(fit, 1e15));
        if (lines.size() > keep) lines.resize(keep);
    }
    CGSize measured = sizeOfLines(lines, *font);
    return CGSizeMake(roundUp(std::min(measured.width, size.width)), roundUp(measured.height));
}
