#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A tolerant reader of page markup: it never refuses text, it only makes the
// best tree it can. Tag and attribute names are lower-cased; character
// references (named: amp, lt, gt, quot, apos, nbsp; numeric) are decoded in
// text and attribute values; comments and doctypes are dropped; the contents
// of script, style, textarea and title are raw text up to their end tag; an
// end tag closes the nearest open element of its name (a stray one is
// ignored); void elements (br, img, input, meta, ...) take no children;
// nesting deeper than kMaxDepth continues at that depth, so no tree is deeper.
struct HTMLNode {
    enum class Kind { Element, Text };
    Kind kind = Kind::Element;
    std::string name;  // element: tag name
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;  // text node
    std::vector<HTMLNode> children;

    const std::string* attribute(std::string_view attr) const;
};

inline constexpr std::size_t kHTMLMaxDepth = 256;

// The memory a tree may take (its nodes, their vectors' slack, names, texts
// and attributes, as estimated by the reader). Reading stops where the next
// node would pass maxBytes: the tree holds what came before, `truncated` says
// so and `bytes` is what it takes.
struct HTMLReadLimit {
    std::size_t maxBytes = SIZE_MAX;
    std::size_t bytes = 0;
    bool truncated = false;
};

// A fragment (innerHTML): the nodes as written.
std::vector<HTMLNode> readHTMLFragment(std::string_view markup, HTMLReadLimit* limit = nullptr);
// A document: always an "html" element holding one "head" and one "body"
// (a truncated one too); head-only elements (title, meta, link, base, style,
// and scripts) that come before any body content go to the head, everything
// else to the body.
HTMLNode readHTMLDocument(std::string_view markup, HTMLReadLimit* limit = nullptr);
