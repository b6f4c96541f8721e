/*
 * Turns page markup into a tree of HTMLNode in one forward pass, without reporting errors.
 * MarkupReader moves a single position through the text: a "<" is tried as markup and otherwise
 * falls back to text, and new nodes go under the innermost entry of a stack of open elements. When
 * a limit is given, a node's estimated size is charged before it joins the tree, and the first
 * refusal ends the pass with the tree built so far. readHTMLDocument then sorts the fragment's
 * nodes into a fixed html, head and body shape.
 */
#include "platform/webkit/HTMLReader.h"
#include "platform/foundation/ASCII.h"
#include "platform/foundation/NSString.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace {

// HTML's white space: no vertical tab, unlike C's isspace.
bool isHTMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool isVoid(const std::string& n) {
    static constexpr std::string_view kVoid[] = {"area", "base", "br",   "col",   "embed", "hr",    "img",
                                                  "input", "link", "meta", "param", "source", "track", "wbr"};
    return std::find(std::begin(kVoid), std::end(kVoid), n) != std::end(kVoid);
}
// Elements whose content readStartTag takes in one piece, so a "<" inside them opens nothing.
bool isRawText(const std::string& n) { return n == "script" || n == "style" || n == "textarea" || n == "title"; }

void appendCodePoint(std::string& out, std::uint32_t cp) {
    // Zero, surrogates and values past the Unicode range become U+FFFD, so a numeric reference
    // cannot put an invalid code point into the text.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    appendUTF8(out, static_cast<char32_t>(cp));
}

std::string decodeEntities(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        // A reference needs its ";" within 12 characters of the "&"; otherwise the "&" is plain
        // text and the scan goes on right after it.
        std::size_t semi = s.find(';', i + 1);
        if (semi == std::string_view::npos || semi - i > 12) {
            out += '&';
            continue;
        }
        std::string_view name = s.substr(i + 1, semi - i - 1);
        static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
            {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
        bool done = false;
        for (auto& [n, v] : kNamed) {
            if (name == n) {
                out += v;
                done = true;
            }
        }
        if (!done && name.size() >= 2 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t cp = 0;
            // "&#;" and "&#x;" have no digits, so they are not references and stay as written.
            bool valid = !digits.empty();
            for (char c : digits) {
                int d = hex ? asciiHexValue(c) : isASCIIDigit(c) ? c - '0' : -1;
                if (d < 0) {
                    valid = false;
                    break;
                }
                // Clamping one past the last code point keeps a long digit run from wrapping round
                // to a valid character; appendCodePoint then makes it U+FFFD. For "&#65;" cp goes
                // 6, then 6 * 10 + 5 = 65, which is "A".
                cp = std::min<std::uint32_t>(cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d), 0x110000);
            }
            if (valid) {
                appendCodePoint(out, cp);
                done = true;
            }
        }
        if (done) {
            // Resumes after the ";". The decoded text is not scanned again, so "&amp;lt;" gives
            // "&lt;" and not "<".
            i = semi;
        } else {
            out += '&';
        }
    }
    return out;
}

// Builds one tree for one call of read(), which moves the result out. stack_ points at root_
// inside the object, so a copied or moved reader would still point into the old one.
class MarkupReader {
public:
    MarkupReader(std::string_view s, HTMLReadLimit* limit) : s_(s), limit_(limit) { stack_.push_back(&root_); }

    std::vector<HTMLNode> read() {
        // The truncated test is needed besides the position: after a refused text, the assignment
        // at the end of the loop overwrites the end position that chargeBytes has set.
        while (pos_ < s_.size() && !(limit_ && limit_->truncated)) {
            if (s_[pos_] == '<' && readMarkup()) continue;
            // Searching from pos_ + 1 guarantees progress when the "<" itself is text. "a < b" is
            // read as "a " and "< b", which addText joins into one node.
            std::size_t next = s_.find('<', pos_ + 1);
            if (next == std::string_view::npos) next = s_.size();
            addText(s_.substr(pos_, next - pos_));
            pos_ = next;
        }
        return std::move(root_.children);
    }

private:
    HTMLNode& top() { return *stack_.back(); }

    // False (and reading ends) when the tree would pass its limit. A node
    // counts twice its size: itself and the slack of its parent's vector.
    bool charge(const HTMLNode& node) {
        if (!limit_) return true;
        std::size_t bytes = 2 * sizeof(HTMLNode) + node.name.size() + node.text.size();
        // Attributes are counted at twice the pair's size too, for the spare room their vector may
        // hold.
        for (auto& [k, v] : node.attributes) bytes += 2 * sizeof(std::pair<std::string, std::string>) + k.size() + v.size();
        // At this point a node has children only when it is a raw text element, whose single child
        // is a text without attributes.
        for (auto& child : node.children) bytes += 2 * sizeof(HTMLNode) + child.text.size();
        return chargeBytes(bytes);
    }
    bool chargeBytes(std::size_t bytes) {
        // Without a limit every charge passes; once truncated every charge fails, so nothing
        // smaller slips in after the node that was refused.
        if (!limit_ || limit_->truncated) return !limit_;
        // The first test keeps maxBytes - bytes from wrapping below zero. With maxBytes 100 and 90
        // in use, a charge of 20 fails because 90 > 80.
        if (bytes > limit_->maxBytes || limit_->bytes > limit_->maxBytes - bytes) {
            limit_->truncated = true;
            // Moving to the end stops the read loop. Callers that charge a tag must therefore have
            // set pos_ before, or they would undo this.
            pos_ = s_.size();
            return false;
        }
        limit_->bytes += bytes;
        return true;
    }

    void addText(std::string_view raw) {
        std::string text = decodeEntities(raw);
        if (text.empty()) return;
        auto& kids = top().children;
        // Text split by a comment, a stray end tag or a lone "<" continues the previous text node.
        // Its node size is already charged, so just the new characters are added.
        if (!kids.empty() && kids.back().kind == HTMLNode::Kind::Text) {
            if (chargeBytes(text.size())) kids.back().text += text;
            return;
        }
        HTMLNode node;
        node.kind = HTMLNode::Kind::Text;
        node.text = std::move(text);
        if (charge(node)) kids.push_back(std::move(node));
    }

    // False when the "<" starts no markup (it is then text).
    bool readMarkup() {
        std::string_view rest = s_.substr(pos_);
        // Must come before the "<!" case, which ends at the first ">" and would cut a comment that
        // contains one. An unclosed comment swallows the rest of the input.
        if (rest.starts_with("<!--")) {
            std::size_t end = s_.find("-->", pos_ + 4);
            pos_ = end == std::string_view::npos ? s_.size() : end + 3;
            return true;
        }
        if (rest.starts_with("<!") || rest.starts_with("<?")) {
            std::size_t end = s_.find('>', pos_);
            pos_ = end == std::string_view::npos ? s_.size() : end + 1;
            return true;
        }
        if (rest.size() >= 2 && rest[1] == '/') return readEndTag();
        // A tag name has to start with a letter, so "<3" or a "<" at the very end is left to the
        // caller as text.
        if (rest.size() < 2 || !std::isalpha(static_cast<unsigned char>(rest[1]))) return false;
        readStartTag();
        return true;
    }

    bool readEndTag() {
        std::size_t i = pos_ + 2;
        std::size_t start = i;
        while (i < s_.size() && !isHTMLSpace(s_[i]) && s_[i] != '>') ++i;
        std::string name = asciiLowercase(s_.substr(start, i - start));
        std::size_t end = s_.find('>', i);
        pos_ = end == std::string_view::npos ? s_.size() : end + 1;
        // Searches from the innermost element outwards and stops before index 0, so the root stays
        // open whatever the markup closes.
        for (std::size_t k = stack_.size(); k-- > 1;) {
            if (stack_[k]->name == name) {
                // Closes the match and all that is open inside it: with root, div, p, b on the
                // stack, "</p>" matches k = 2 and leaves root and div.
                stack_.resize(k);
                break;
            }
        }
        return true;
    }

    // Reads the tag and its attributes, then adds the element under top() and opens it if it can
    // have children. Input that ends inside the tag still yields the element with what was read.
    void readStartTag() {
        std::size_t i = pos_ + 1;
        std::size_t start = i;
        while (i < s_.size() && !isHTMLSpace(s_[i]) && s_[i] != '>' && s_[i] != '/') ++i;
        HTMLNode node;
        node.name = asciiLowercase(s_.substr(start, i - start));
        bool selfClosing = false;
        while (i < s_.size()) {
            while (i < s_.size() && (isHTMLSpace(s_[i]) || s_[i] == '/')) {
                if (s_[i] == '/') selfClosing = true;
                ++i;
            }
            if (i >= s_.size()) break;
            if (s_[i] == '>') {
                ++i;
                break;
            }
            // Any attribute after a slash cancels it, so "<br / id=x>" is not self-closing but
            // "<br id=x />" is.
            selfClosing = false;
            std::size_t ns = i;
            while (i < s_.size() && !isHTMLSpace(s_[i]) && s_[i] != '>' && s_[i] != '=' && s_[i] != '/') ++i;
            if (i == ns) ++i;  // a lone "=": skip it
            std::string attr = asciiLowercase(s_.substr(ns, i - ns));
            std::string value;
            // Looks ahead on a separate index: "a = b" is one attribute with a value, while in "a
            // b" i stays put and b is read as the next name.
            std::size_t j = i;
            while (j < s_.size() && isHTMLSpace(s_[j])) ++j;
            if (j < s_.size() && s_[j] == '=') {
                i = j + 1;
                while (i < s_.size() && isHTMLSpace(s_[i])) ++i;
                if (i < s_.size() && (s_[i] == '"' || s_[i] == '\'')) {
                    char q = s_[i];
                    // A quote that is never closed takes everything up to the end of the input as
                    // the value.
                    std::size_t close = s_.find(q, i + 1);
                    if (close == std::string_view::npos) close = s_.size();
                    value = decodeEntities(s_.substr(i + 1, close - i - 1));
                    i = std::min(close + 1, s_.size());
                } else {
                    // An unquoted value may contain slashes: "<a href=x/>" gives "x/" and the
                    // element stays open.
                    std::size_t vs = i;
                    while (i < s_.size() && !isHTMLSpace(s_[i]) && s_[i] != '>') ++i;
                    value = decodeEntities(s_.substr(vs, i - vs));
                }
            }
            if (attr.empty() || attr == "=") continue;
            // The first of a repeated attribute counts.
            if (!node.attribute(attr)) node.attributes.emplace_back(std::move(attr), std::move(value));
        }
        pos_ = i;
        // A copy, because node is moved into the tree before isVoid looks at the name.
        std::string name = node.name;
        if (isRawText(name)) {
            std::size_t close = pos_;
            std::string endTag = "</" + name;
            // Tries each "</" in turn, ignoring case, so other end tags inside a script or style
            // stay part of its body.
            for (;;) {
                close = s_.find("</", close);
                if (close == std::string_view::npos) break;
                if (asciiLowercase(s_.substr(close, endTag.size())) == endTag) break;
                close += 2;
            }
            if (close == std::string_view::npos) close = s_.size();
            std::string_view body = s_.substr(pos_, close - pos_);
            if (!body.empty()) {
                HTMLNode text;
                text.kind = HTMLNode::Kind::Text;
                // Script and style text must reach its consumer unchanged, so "&lt;" stays as
                // written there; in textarea and title it becomes "<".
                text.text = name == "script" || name == "style" ? std::string(body) : decodeEntities(body);
                node.children.push_back(std::move(text));
            }
            // Skips the end tag as well. The element was never put on stack_, so readEndTag would
            // have nothing to close, or would close a wrong one.
            std::size_t end = close == s_.size() ? close : s_.find('>', close);
            pos_ = end == std::string_view::npos ? s_.size() : end + 1;
            if (charge(node)) top().children.push_back(std::move(node));
            return;
        }
        if (!charge(node)) return;
        top().children.push_back(std::move(node));
        // stack_ includes the root, so at most kHTMLMaxDepth elements are open. An element beyond
        // that is added but not opened, and its content lands beside it.
        if (!selfClosing && !isVoid(name) && stack_.size() <= kHTMLMaxDepth) stack_.push_back(&top().children.back());
    }

    std::string_view s_;
    HTMLReadLimit* limit_;
    std::size_t pos_ = 0;
    HTMLNode root_;
    // Pointers into the tree stay valid: only the innermost open element's
    // children grow, and no open element is a later sibling of another.
    std::vector<HTMLNode*> stack_;
};

bool isHeadElement(const HTMLNode& n) {
    if (n.kind != HTMLNode::Kind::Element) return false;
    static constexpr std::string_view kHead[] = {"title", "meta", "link", "base", "style", "script"};
    return std::find(std::begin(kHead), std::end(kHead), n.name) != std::end(kHead);
}

// Tests decoded bytes, so a no-break space is not blank and starts the body.
bool isBlank(const HTMLNode& n) {
    return n.kind == HTMLNode::Kind::Text && std::all_of(n.text.begin(), n.text.end(), isHTMLSpace);
}

}  // namespace

// Expects a lower-case name, as the reader stores them. The pointer lasts until the attributes
// change; an attribute written without a value gives an empty string, not null.
const std::string* HTMLNode::attribute(std::string_view attr) const {
    for (auto& [k, v] : attributes)
        if (k == attr) return &v;
    return nullptr;
}

std::vector<HTMLNode> readHTMLFragment(std::string_view markup, HTMLReadLimit* limit) {
    return MarkupReader(markup, limit).read();
}

HTMLNode readHTMLDocument(std::string_view markup, HTMLReadLimit* limit) {
    std::vector<HTMLNode> top = readHTMLFragment(markup, limit);
    HTMLNode html;
    html.name = "html";
    HTMLNode head;
    head.name = "head";
    HTMLNode body;
    body.name = "body";
    // Goes from false to true once and never back: in "<title>T</title><p>x</p><meta>" the title
    // goes to the head, p starts the body, and the meta stays in the body after it.
    bool inBody = false;
    // Flatten the written html/head/body wrappers (their attributes are
    // kept) and sort their contents into head and body.
    auto place = [&](auto& self, std::vector<HTMLNode>& nodes) -> void {
        for (auto& n : nodes) {
            if (n.kind == HTMLNode::Kind::Element && (n.name == "html" || n.name == "head" || n.name == "body")) {
                HTMLNode& target = n.name == "html" ? html : n.name == "head" ? head : body;
                for (auto& a : n.attributes)
                    if (!target.attribute(a.first)) target.attributes.push_back(a);
                // Set before the children are placed, so that white space and scripts written
                // inside body are kept there.
                if (n.name == "body") inBody = true;
                self(self, n.children);
                continue;
            }
            if (!inBody && isBlank(n)) continue;
            if (!inBody && isHeadElement(n)) {
                head.children.push_back(std::move(n));
                continue;
            }
            // Anything else, even inside a written head, starts the body.
            inBody = true;
            body.children.push_back(std::move(n));
        }
    };
    place(place, top);
    // Moved in after sorting is done, since place fills head and body through references to these
    // locals.
    html.children.push_back(std::move(head));
    html.children.push_back(std::move(body));
    return html;
}
