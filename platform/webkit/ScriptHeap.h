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
// bytecode instructions and one per 64 Ki native steps (property reads and
// regular-expression steps, which built-ins make without running bytecode,
// and one step per kBytesPerNativeStep bytes of every string the engine
// makes, since built-ins that build strings spend their time copying), so a
// spent budget falls on the same step on every run; it never depends on the
// clock. The engine checks every 4 Ki instructions (and every 1 Ki native
// steps), kChecksPerUnit checks a unit, so that the work of a short turn is
// known too; each entry into the engine checks at once, so a turn that runs
// any bytecode costs at least one check. A collection walks every block the
// heap holds (not the bytes in them: a large string is one block), so each
// one run inside a turn counts kStepsPerCollectedBlock native steps a block.
//
// A heap at its cap: an allocation that fails is retried after one
// collection; should it fail again the turn ends at once as out of memory
// (the script cannot catch it and go on allocating), and runs no further
// collection, so a call into a full heap costs one collection, not the
// engine's usual retries (ten, most of them compacting every object), each of
// which walks a heap of small objects for tens of milliseconds.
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
    static constexpr unsigned kChecksPerUnit = 64;
    static constexpr std::uint64_t kStepsPerCheck = 1024;
    // Bytes the engine may hold at once, its own bookkeeping included (and
    // what the host holds for the page, chargeHost).
    static constexpr std::size_t kMemoryCap = 32u << 20;
    // Bytes of a made string that cost one native step: measured, making
    // strings of this many bytes takes about the real time of as many
    // property reads (bench/web_view.cpp).
    static constexpr std::size_t kBytesPerNativeStep = 8;
    // Native steps a collection costs for each block the heap holds:
    // measured, a collection of a heap full of small objects takes about the
    // real time of three native steps a block (a unit of work's time over
    // its 64 Ki steps; bench/script_heap_cap.cpp).
    static constexpr std::uint64_t kStepsPerCollectedBlock = 3;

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
    // Blocks the engine holds now (what a collection walks).
    std::size_t blocksInUse() const { return blocks_; }
    std::size_t peakBytes() const { return peak_; }
    // Bytes the host holds on the page's behalf (its document tree) count
    // against the same cap while they live: charged, then given back.
    std::size_t roomLeft() const { return inUse_ < cap_ ? cap_ - inUse_ : 0; }
    void chargeHost(std::size_t bytes);
    void releaseHost(std::size_t bytes);
    struct HostBytes {
        HostBytes(ScriptHeap& heap, std::size_t bytes) : heap(heap), bytes(bytes) { heap.chargeHost(bytes); }
        ~HostBytes() { heap.releaseHost(bytes); }
        HostBytes(const HostBytes&) = delete;
        HostBytes& operator=(const HostBytes&) = delete;
        ScriptHeap& heap;
        std::size_t bytes;
    };
    // Ends the running turn as out of memory (inside a turn only): for what
    // the host would have held for the page past its cap.
    [[noreturn]] void refuseAllocation(duk_context* ctx, const char* why);
    // The units of work the last (outer) turn did, a spent budget included.
    double lastTurnWork() const { return lastWork_; }
    // Collections run by the last (outer) turn, and in all.
    unsigned lastTurnCollections() const { return lastCollections_; }
    std::uint64_t collections() const { return collections_; }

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
    bool nativeBytes(std::size_t bytes);
    bool nativeSteps(std::uint64_t steps);
    // For native functions whose own work grows with what the page hands
    // them: counts it as native steps, and ends the turn (as the engine's
    // check would) when that spends the budget.
    void chargeSteps(duk_context* ctx, std::uint64_t steps);
    // Called by the engine: a collection begins; may an allocation that
    // failed collect before its retry; an allocation failed after it did.
    void collecting();
    bool mayCollect() const { return depth_ == 0 || !full_; }
    void heapFull();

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
    std::size_t blocks_ = 0;
    unsigned budget_;
    unsigned checks_ = 0;
    std::uint64_t nativeSteps_ = 0;
    double lastWork_ = 0;
    int depth_ = 0;
    bool spent_ = false;
    bool allocFailed_ = false;
    // An allocation of this turn failed after its collection: the turn ends.
    bool full_ = false;
    unsigned turnCollections_ = 0;
    unsigned lastCollections_ = 0;
    std::uint64_t collections_ = 0;
};

const char* scriptOutcomeName(ScriptHeap::Outcome outcome);
