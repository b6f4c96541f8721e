/*
 * Compares the trees that readHTMLFragment and readHTMLDocument build with expected strings. The
 * form helpers flatten a tree recursively, so a table row needs only markup and text, and a
 * failing row prints its markup. The nesting test walks the nodes directly instead, since what
 * matters there is the number of levels and siblings.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/webkit/HTMLReader.h"

namespace {

// A compact form of a tree: <name k=v>children</name>, text as it is.
std::string form(const HTMLNode& n) {
    // Text is not escaped again, so a decoded less-than sign looks like the start of a tag: the
    // textarea case cannot tell text from child elements.
    if (n.kind == HTMLNode::Kind::Text) return n.text;
    std::string out = "<" + n.name;
    // The equals sign is written even for an empty value, so a bare hidden attribute shows as
    // "hidden=".
    for (auto& [k, v] : n.attributes) out += " " + k + "=" + v;
    out += ">";
    for (auto& c : n.children) out += form(c);
    // An end tag is written for childless elements too, which is why br is expected with one.
    return out + "</" + n.name + ">";
}

std::string form(const std::vector<HTMLNode>& nodes) {
    std::string out;
    for (auto& n : nodes) out += form(n);
    return out;
}

TEST(HTMLReader, ReadsWhatPagesWriteWithoutRefusingAnything) {
    struct Case {
        const char* markup;
        const char* tree;
    } cases[] = {
        {"<DIV ID=a Class='b c' data-x=\"1\" hidden>x</div>", "<div id=a class=b c data-x=1 hidden=>x</div>"},
        {"<p>one<p>two", "<p>one<p>two</p></p>"},
        {"<b>bold</i> still</b> after", "<b>bold still</b> after"},
        {"a &amp; b &lt;c&gt; &#65;&#x42; &nbsp;| &bogus; &", "a & b <c> AB \xC2\xA0| &bogus; &"},
        {"<a href='?a=1&amp;b=2'>", "<a href=?a=1&b=2></a>"},
        {"<!-- hidden <b>x</b> -->shown<!DOCTYPE html>", "shown"},
        {"<script>if (a < b && c > d) document.write('</div>');</script>",
         "<script>if (a < b && c > d) document.write('</div>');</script>"},
        {"<script>x = '</SCRIPT>'", "<script>x = '</script>'"},
        {"<br><img src=x.png/><input type=text>text", "<br></br><img src=x.png/></img><input type=text></input>text"},
        {"<div/>after", "<div></div>after"},
        {"1 < 2 and <3", "1 < 2 and <3"},
        {"<a b='unclosed>text", "<a b=unclosed>text></a>"},
        {"<p a=1 a=2>", "<p a=1></p>"},
        {"<textarea><b>&lt;</b></textarea>", "<textarea><b><</b></textarea>"},
        {"", ""},
    };
    for (auto& c : cases) EXPECT_EQ(form(readHTMLFragment(c.markup)), c.tree) << c.markup;
}

TEST(HTMLReader, DocumentsAlwaysHaveHeadAndBody) {
    struct Case {
        const char* markup;
        const char* tree;
    } cases[] = {
        {"", "<html><head></head><body></body></html>"},
        {"<title>t</title><script>1</script><p>x</p><script>2</script>",
         "<html><head><title>t</title><script>1</script></head><body><p>x</p><script>2</script></body></html>"},
        {"<html lang=en><head><meta charset=utf-8></head><body bgcolor=red>b</body></html>",
         "<html lang=en><head><meta charset=utf-8></meta></head><body bgcolor=red>b</body></html>"},
        {"  \n<div>x</div>", "<html><head></head><body><div>x</div></body></html>"},
    };
    for (auto& c : cases) EXPECT_EQ(form(readHTMLDocument(c.markup)), c.tree) << c.markup;
}

TEST(HTMLReader, NestingIsBounded) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<div>";
    auto nodes = readHTMLFragment(deep);
    std::size_t depth = 0;
    // Following first children is enough: the elements past the limit are siblings, and the first
    // of them has no children.
    for (const std::vector<HTMLNode>* level = &nodes; !level->empty(); level = &level->front().children) ++depth;
    EXPECT_EQ(depth, kHTMLMaxDepth + 1);
    // The rest is kept, side by side at the deepest level.
    const std::vector<HTMLNode>* level = &nodes;
    // Starts at 1 because level already points at the top list; depth - 1 steps reach the last
    // list that is not empty.
    for (std::size_t i = 1; i < depth; ++i) level = &level->front().children;
    // The kHTMLMaxDepth levels above hold one div each. With a limit of 256, the 257th level holds
    // the other 99744.
    EXPECT_EQ(level->size(), 100000 - kHTMLMaxDepth);
}

}  // namespace
