#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <duktape.h>

// One script engine heap (a page's), made safe to run untrusted scripts in.
//
// Every entry into the engine is a *turn* (runTurn): the work runs inside a
// protected call, with a fresh instruction budget, and whatever the script
// does — an endless loop, an allocation past the heap's cap, recursion past
// the engine's limits, a thrown value — the turn ends with an Outcome and the
// host goes on. The budget is counted in units of work: one per 256 Ki
// bytecode instructions (the engine's interrupt) and one per 64 Ki native
// steps (property reads and regular-expression steps, which built-ins make
// without running bytecode), so a spent budget falls on the same step on
// every run; it never depends on the clock.
//
// Text crosses the boundary as UTF-8: what goes in is turned into the
// engine's own form (characters outside the basic plane as surrogate pairs,
// invalid bytes as U+FFFD) and what comes out is turned back (pairs joined,
// lone surrogates as U+FFFD).
class ScriptHeap {
public:
    // 48 units: about 12.6 million bytecode instructions, or 3.1 million
    // native steps, per turn.
    static constexpr unsigned kTurnBudgetInterrupts = 48;
    // Bytes the engine may hold at once, its own bookkeeping included.
    static constexpr std::size_t kMemoryCap = 32u << 20;

    enum class Outcome { Completed, Error, BudgetSpent, OutOfMemory };
    struct Result {
        Outcome outcome = Outcome::Completed;
        // The turn's value as text (evaluate: "" for undefined and null);
        // for an ended script, the error's text.
        std::string text;
        bool ok() const { return outcome == Outcome::Completed; }
    };

    explicit ScriptHeap(std::size_t memoryCap = kMemoryCap, unsigned budgetInterrupts = kTurnBudgetInterrupts);
    ~ScriptHeap();
    ScriptHeap(const ScriptHeap&) = delete;
    ScriptHeap& operator=(const ScriptHeap&) = delete;

    // False when the heap could not be made (the page then runs no script).
    bool isValid() const { return ctx_ != nullptr; }
    duk_context* context() const { return ctx_; }

    // Runs `body` as one turn. The body may leave one value on the stack: it
    // becomes the result's text. Nested turns (a native function entering
    // the engine again) share the outer turn's budget.
    Result runTurn(const std::function<void(duk_context*)>& body);
    // Compiles and runs source text as a global program, as one turn.
    Result evaluate(std::string_view source, std::string_view fileName = "script");

    // Bytes held now and the most ever held.
    std::size_t bytesInUse() const { return inUse_; }
    std::size_t peakBytes() const { return peak_; }

    // The heap of the engine context a native function is called with.
    static ScriptHeap* from(duk_context* ctx);

    // Pushes UTF-8 text as an engine string.
    static void pushText(duk_context* ctx, std::string_view utf8);
    // The value at idx coerced to text, as UTF-8 (inside a turn: the
    // coercion may run script and may raise an engine error).
    static std::string toText(duk_context* ctx, duk_idx_t idx);
    // The engine's internal text (CESU-8 like) as UTF-8.
    static std::string engineToUTF8(std::string_view engine);
    static std::string utf8ToEngine(std::string_view utf8);

    // What the heap belongs to (the page), for native functions.
    void setOwner(void* owner) { owner_ = owner; }
    void* owner() const { return owner_; }

    // Called by the engine's execution check, and on every native step.
    bool interruptSpent();
    bool nativeStep();

private:
    static void* alloc(void* udata, duk_size_t size);
    static void* realloc(void* udata, void* ptr, duk_size_t size);
    static void free(void* udata, void* ptr);
    static void fatal(void* udata, const char* msg);

    duk_context* ctx_ = nullptr;
    void* owner_ = nullptr;
    std::size_t cap_;
    std::size_t inUse_ = 0;
    std::size_t peak_ = 0;
    unsigned budget_;
    unsigned interrupts_ = 0;
    std::uint32_t nativeSteps_ = 0;
    int depth_ = 0;
    bool spent_ = false;
    bool allocFailed_ = false;
};

const char* scriptOutcomeName(ScriptHeap::Outcome outcome);
