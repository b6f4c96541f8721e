#include <gtest/gtest.h>

#include <string>

#include "platform/webkit/ScriptHeap.h"

namespace {

TEST(ScriptHeap, ResultsLeaveAsUTF8Text) {
    ScriptHeap heap;
    struct Case {
        const char* source;
        const char* text;
    } cases[] = {
        {"1 + 1", "2"},
        {"undefined", ""},
        {"null", ""},
        {"'a' + 'b'", "ab"},
        {"[1, 2]", "1,2"},
        {"({ toString: function () { return 'me'; } })", "me"},
        // Characters outside the basic plane are one pair inside, one character outside.
        {"'\xF0\x9F\x98\x80'.length", "2"},
        {"'\\ud83d\\ude00\\u00e9'", "\xF0\x9F\x98\x80\xC3\xA9"},
        // A lone surrogate cannot leave as UTF-8.
        {"'a\\ud800b'", "a\xEF\xBF\xBD" "b"},
        // Bytes that are not UTF-8 come in as U+FFFD.
        {"'\xFF'.charCodeAt(0)", "65533"},
        // Long runs of ASCII with other characters between them, either way.
        {"'0123456789abcdef\xC3\xA9ghijklmnopqrstuvwxyz\xF0\x9F\x98\x80' + 'end'",
         "0123456789abcdef\xC3\xA9ghijklmnopqrstuvwxyz\xF0\x9F\x98\x80" "end"},
        {"'abcdefghi\\u00e9jklmnopqrstuvw\\ud83d\\ude00xyz0123456789'",
         "abcdefghi\xC3\xA9jklmnopqrstuvw\xF0\x9F\x98\x80xyz0123456789"},
    };
    for (auto& c : cases) {
        auto r = heap.evaluate(c.source);
        EXPECT_TRUE(r.ok()) << c.source << ": " << r.text;
        EXPECT_EQ(r.text, c.text) << c.source;
    }
}

TEST(ScriptHeap, AnErrorEndsTheScriptWithItsText) {
    ScriptHeap heap;
    auto r = heap.evaluate("var kept = 1; null.x");
    EXPECT_EQ(r.outcome, ScriptHeap::Outcome::Error);
    EXPECT_NE(r.text.find("TypeError"), std::string::npos) << r.text;
    EXPECT_EQ(heap.evaluate("kept").text, "1");
    EXPECT_EQ(heap.evaluate("throw { toString: function () { for (;;) {} } }").outcome,
              ScriptHeap::Outcome::BudgetSpent);
}

// Each of these would hang, exhaust or crash a host that ran it unguarded.
// Every one ends its own script, and the heap goes on.
TEST(ScriptHeap, HostileScriptsEndWhileTheHeapGoesOn) {
    std::string deepSource(100000, '(');
    deepSource += "1" + std::string(100000, ')');
    struct Case {
        const char* name;
        std::string source;
        ScriptHeap::Outcome outcome;
    } cases[] = {
        {"endless loop", "while (true) {}", ScriptHeap::Outcome::BudgetSpent},
        {"loop that catches the stop",
         "for (;;) { try { while (true) {} } catch (e) {} finally { while (true) {} } }",
         ScriptHeap::Outcome::BudgetSpent},
        {"growing list of buffers", "var a = []; for (;;) a.push(new ArrayBuffer(1 << 20));",
         ScriptHeap::Outcome::OutOfMemory},
        {"doubling string", "var s = 'x'; for (;;) s = s + s;", ScriptHeap::Outcome::OutOfMemory},
        {"one huge buffer", "new ArrayBuffer(1e9)", ScriptHeap::Outcome::OutOfMemory},
        {"built-in walking 2^32 indices", "Array.prototype.indexOf.call({ length: 2147483647 }, 1)",
         ScriptHeap::Outcome::BudgetSpent},
        {"sparse join", "new Array(1e9).join('x')", ScriptHeap::Outcome::BudgetSpent},
        {"deep recursion", "function f(n) { return f(n + 1) + 1; } f(0);", ScriptHeap::Outcome::Error},
        {"recursion through natives", "function g() { return [1].map(g); } g();", ScriptHeap::Outcome::Error},
        {"deeply nested source", deepSource, ScriptHeap::Outcome::Error},
        {"backtracking expression", "/(a+)+$/.test(new Array(40).join('a') + '!')",
         ScriptHeap::Outcome::BudgetSpent},
    };
    for (auto& c : cases) {
        ScriptHeap heap;
        auto r = heap.evaluate(c.source);
        EXPECT_STREQ(scriptOutcomeName(r.outcome), scriptOutcomeName(c.outcome)) << c.name << ": " << r.text;
        EXPECT_EQ(heap.evaluate("6 * 7").text, "42") << "after " << c.name;
        EXPECT_LE(heap.peakBytes(), ScriptHeap::kMemoryCap) << c.name;
    }
}

TEST(ScriptHeap, TheBudgetIsCountedInInstructionsNotTime) {
    // Two heaps stop the same loop on the same iteration; a later turn gets a
    // whole budget again (give or take the engine's interrupt interval, which
    // runs on across turns).
    auto stopAt = [] {
        ScriptHeap heap;
        EXPECT_EQ(heap.evaluate("var n = 0; for (;;) n++;").outcome, ScriptHeap::Outcome::BudgetSpent);
        double first = std::stod(heap.evaluate("n").text);
        heap.evaluate("n = 0; for (;;) n++;");
        EXPECT_NEAR(std::stod(heap.evaluate("n").text), first, first / ScriptHeap::kTurnBudgetInterrupts);
        return first;
    };
    double a = stopAt();
    EXPECT_EQ(stopAt(), a);
    EXPECT_GT(a, 1e6);
    // A smaller budget stops sooner.
    ScriptHeap small(ScriptHeap::kMemoryCap, 4);
    small.evaluate("var n = 0; for (;;) n++;");
    EXPECT_LT(std::stod(small.evaluate("n").text), a / 4);
}

TEST(ScriptHeap, MemoryIsGivenBackAndTheCapHolds) {
    ScriptHeap heap(4u << 20);
    auto base = heap.bytesInUse();
    heap.evaluate("var big = new Array(200000).join('y');");
    EXPECT_GT(heap.bytesInUse(), base + 100000);
    heap.evaluate("big = null; Duktape.gc();");
    EXPECT_LT(heap.bytesInUse(), base + 100000);
    // (Not a join: joining millions of items is work past the budget before it is memory.)
    EXPECT_EQ(heap.evaluate("var s = 'z'; for (;;) s += s;").outcome, ScriptHeap::Outcome::OutOfMemory);
    EXPECT_LE(heap.peakBytes(), 4u << 20);
}

// A heap at its cap, filled with small objects (a collection walks each) or
// with large strings: a call that cannot allocate is retried after one
// collection, not the engine's usual ten, and then ends at once, caught or
// not; the collection is work of the turn.
TEST(ScriptHeap, AFullHeapCostsACallOneCollection) {
    constexpr std::size_t kCap = 1u << 20;
    struct Case {
        const char* name;
        const char* fill;
    } cases[] = {
        {"small objects", "keep = { n: ++n, next: keep };"},
        {"large strings", "keep = { s: big + ++n, next: keep };"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptHeap heap(kCap);
        int caught = 0;
        heap.setOwner(&caught);
        heap.runTurn([](duk_context* ctx) {
            duk_push_global_object(ctx);
            duk_push_c_function(ctx, [](duk_context* c) -> duk_ret_t {
                ++*static_cast<int*>(ScriptHeap::from(c)->owner());
                return 0;
            }, 0);
            duk_put_prop_string(ctx, -2, "caught");
            duk_pop(ctx);
        });
        ASSERT_TRUE(heap.evaluate("var keep = null, n = 0, big = 'x'; while (big.length < 16384) big += big;").ok());
        auto filled = heap.evaluate(std::string("try { for (;;) ") + c.fill + " } catch (e) { caught(); }");
        EXPECT_EQ(filled.outcome, ScriptHeap::Outcome::OutOfMemory) << filled.text;
        EXPECT_EQ(caught, 0);
        for (int call = 0; call < 3; ++call) {
            auto r = heap.evaluate(std::string("try { ") + c.fill + " } catch (e) { caught(); }");
            EXPECT_EQ(r.outcome, ScriptHeap::Outcome::OutOfMemory) << call << ": " << r.text;
            EXPECT_EQ(heap.lastTurnCollections(), 1u) << call;
            // The collection walked every block the heap holds (a unit is 64 Ki native steps).
            const double walked = static_cast<double>(heap.blocksInUse() * ScriptHeap::kStepsPerCollectedBlock) /
                                  (ScriptHeap::kStepsPerCheck * ScriptHeap::kChecksPerUnit);
            EXPECT_GE(heap.lastTurnWork(), walked) << call;
        }
        EXPECT_EQ(caught, 0);
        EXPECT_LE(heap.peakBytes(), kCap);
        // Let go of, the memory serves again.
        heap.runTurn([](duk_context* ctx) {
            duk_push_global_object(ctx);
            duk_del_prop_string(ctx, -1, "keep");
            duk_pop(ctx);
        });
        EXPECT_EQ(heap.evaluate("6 * 7").text, "42");
    }
}

}  // namespace
