/*
 * Runs page scripts in a Duktape heap while counting their work and memory. The engine reports
 * through the kivvel_duk_ hooks and the allocator callbacks, which reach the ScriptHeap through
 * the udata pointer given at creation. runTurn resets the counters on the outermost entry, and
 * depth_ tells the hooks whether a turn is running; outside one they charge and stop nothing.
 * Bytecode checks, native steps and collections all add up in checks_, and a set spent_ or full_
 * tells the engine to abandon the turn, which runTurn reports as an Outcome.
 */
#include "platform/webkit/ScriptHeap.h"
#include "platform/foundation/NSString.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Each block carries its size in front, so that the cap counts what the
// engine holds; 16 bytes keep the block's alignment.
constexpr std::size_t kHeader = 16;

// Carries the body through the untyped udata of duk_safe_call; it borrows the function, which
// outlives the call.
struct SafeCall {
    const std::function<void(duk_context*)>* body;
};

// Leaves exactly one result, as runTurn asks of duk_safe_call. The protected call shares the
// caller's stack, so the height is compared with the one before the body, not with zero.
duk_ret_t runBody(duk_context* ctx, void* udata) {
    auto* call = static_cast<SafeCall*>(udata);
    duk_idx_t before = duk_get_top(ctx);
    (*call->body)(ctx);
    if (duk_get_top(ctx) > before) return 1;
    duk_push_undefined(ctx);
    return 1;
}

// The value's text; undefined and null give "".
duk_ret_t valueText(duk_context* ctx, void*) {
    if (duk_is_null_or_undefined(ctx, -1)) {
        duk_push_string(ctx, "");
        return 1;
    }
    // May run the script's own toString, so it can throw or spend budget and belongs in a
    // protected call.
    duk_to_string(ctx, -1);
    return 1;
}

// Decodes one sequence of up to 4 bytes (the engine's extended forms of 5+
// bytes are not read: they come out as U+FFFD). Surrogates are returned as
// they are; `strict` refuses them (UTF-8 input), the engine's form has them.
std::uint32_t decodeOne(std::string_view s, std::size_t& i, bool strict) {
    // The caller guarantees i < s.size(). Every failure advances i by one byte, so decoding always
    // progresses and picks up again at the next byte: E2 82 41 gives U+FFFD twice, then "A".
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (b < 0x80) {
        ++i;
        return b;
    } else if ((b & 0xE0) == 0xC0) {
        n = 1;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        n = 2;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        n = 3;
        cp = b & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // The last byte needed is at i + n; a sequence cut off by the end of the text is invalid.
    if (i + n >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k <= n; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC, the euro sign.
        cp = (cp << 6) | (c & 0x3F);
    }
    // Smallest value for each count of continuation bytes; anything lower is an overlong form,
    // such as C0 80 for zero, and is refused.
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (strict && cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += n + 1;
    return cp;
}

// How many bytes from `i` on are ASCII: they read the same in both
// encodings, so a run of them is copied whole, a word at a time.
std::size_t asciiRunAt(std::string_view s, std::size_t i) {
    const std::size_t start = i;
    while (s.size() - i >= sizeof(std::uint64_t)) {
        // Copied out with memcpy because the text may start at any address. The mask tests the top
        // bit of all eight bytes, so byte order does not matter.
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, sizeof word);
        if (word & 0x8080808080808080ull) break;
        i += sizeof word;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    // Zero when the byte at i is not ASCII, which is how both converters know to call decodeOne.
    return i - start;
}

}  // namespace

duk_bool_t kivvel_duk_exec_timeout_check(void* udata) {
    auto* heap = static_cast<ScriptHeap*>(udata);
    return heap && heap->interruptSpent() ? 1 : 0;
}

duk_bool_t kivvel_duk_native_step(void* udata) {
    auto* heap = static_cast<ScriptHeap*>(udata);
    return heap && heap->nativeStep() ? 1 : 0;
}

duk_bool_t kivvel_duk_native_bytes(void* udata, duk_size_t bytes) {
    auto* heap = static_cast<ScriptHeap*>(udata);
    return heap && heap->nativeBytes(bytes) ? 1 : 0;
}

void kivvel_duk_collection(void* udata) {
    if (auto* heap = static_cast<ScriptHeap*>(udata)) heap->collecting();
}

duk_bool_t kivvel_duk_may_collect(void* udata) {
    auto* heap = static_cast<ScriptHeap*>(udata);
    // Without a heap to ask, the answer is yes, the engine's normal behaviour.
    return !heap || heap->mayCollect() ? 1 : 0;
}

void kivvel_duk_heap_full(void* udata) {
    if (auto* heap = static_cast<ScriptHeap*>(udata)) heap->heapFull();
}

ScriptHeap::ScriptHeap(std::size_t memoryCap, unsigned budgetInterrupts) : cap_(memoryCap), budget_(budgetInterrupts) {
    // Done in the body, when all members have their values: the engine allocates while it is being
    // created, and alloc already reads cap_ and updates the counters. Null on failure, which
    // isValid reports.
    ctx_ = duk_create_heap(&ScriptHeap::alloc, &ScriptHeap::realloc, &ScriptHeap::free, this, &ScriptHeap::fatal);
}

ScriptHeap::~ScriptHeap() {
    if (ctx_) duk_destroy_heap(ctx_);
}

// Works because the constructor passes `this` as the engine's udata, so any context of the heap
// leads back here.
ScriptHeap* ScriptHeap::from(duk_context* ctx) {
    duk_memory_functions funcs;
    duk_get_memory_functions(ctx, &funcs);
    return static_cast<ScriptHeap*>(funcs.udata);
}

bool ScriptHeap::interruptSpent() {
    if (depth_ == 0) return false;
    // Sticky: once spent (or full), every later check says so, so that no
    // catch or finally of the script can go on running.
    if (!spent_ && ++checks_ > budget_ * kChecksPerUnit) spent_ = true;
    return spent_ || full_;
}

// True tells the engine to stop. Every 1024th step counts as one check; the steps between only
// look at the sticky flags.
bool ScriptHeap::nativeStep() {
    if (depth_ == 0) return false;
    if (spent_ || full_) return true;
    if ((++nativeSteps_ % kStepsPerCheck) != 0) return false;
    return interruptSpent();
}

// The 1 makes even an empty string cost something; 20 bytes cost 1 + 20 / 8 = 3 steps.
bool ScriptHeap::nativeBytes(std::size_t bytes) { return nativeSteps(1 + bytes / kBytesPerNativeStep); }

void ScriptHeap::chargeSteps(duk_context* ctx, std::uint64_t steps) {
    if (nativeSteps(steps)) duk_error(ctx, DUK_ERR_RANGE_ERROR, "execution timeout");
}

bool ScriptHeap::nativeSteps(std::uint64_t steps) {
    if (depth_ == 0) return false;
    if (spent_ || full_) return true;
    std::uint64_t before = nativeSteps_;
    nativeSteps_ += steps;
    // Makes one check for each multiple of 1024 passed, as single steps would: from 1000, adding
    // 3000 steps gives 4000 / 1024 - 1000 / 1024 = 3 checks.
    for (std::uint64_t checks = nativeSteps_ / kStepsPerCheck - before / kStepsPerCheck; checks > 0; --checks)
        if (interruptSpent()) return true;
    return false;
}

void ScriptHeap::collecting() {
    ++collections_;
    // Collections outside a turn show in the total but cost no budget.
    if (depth_ == 0) return;
    ++turnCollections_;
    // Inside the engine's allocator: only counted here; the next check ends
    // the turn should this spend its budget.
    nativeSteps(1 + blocks_ * kStepsPerCollectedBlock);
}

void ScriptHeap::heapFull() {
    // Makes the next check end the turn and mayCollect refuse further collections until the
    // outermost turn is over.
    if (depth_ > 0) full_ = true;
}

// Does not test the cap itself: going past it leaves roomLeft at 0 and makes the engine's next
// allocations fail until enough is given back.
void ScriptHeap::chargeHost(std::size_t bytes) {
    inUse_ += bytes;
    if (inUse_ > peak_) peak_ = inUse_;
}

// Stops at zero, since an unsigned count would wrap to a huge value and block every allocation.
void ScriptHeap::releaseHost(std::size_t bytes) { inUse_ -= std::min(bytes, inUse_); }

void ScriptHeap::refuseAllocation(duk_context* ctx, const char* why) {
    // Set before the error is raised, because control does not come back; runTurn reads it to tell
    // this from an ordinary error.
    allocFailed_ = true;
    duk_error(ctx, DUK_ERR_RANGE_ERROR, "out of memory: %s", why);
    std::abort();  // duk_error does not return
}

ScriptHeap::Result ScriptHeap::runTurn(const std::function<void(duk_context*)>& body) {
    Result result;
    if (!ctx_) {
        result.outcome = Outcome::Error;
        result.text = "no script engine";
        return result;
    }
    // A nested turn keeps the counters and flags it finds; resetting them would let a script renew
    // its budget by entering the engine again.
    bool outer = depth_ == 0;
    if (outer) {
        checks_ = 0;
        nativeSteps_ = 0;
        spent_ = false;
        allocFailed_ = false;
        full_ = false;
        turnCollections_ = 0;
    }
    // Raised before the engine is entered, or the hooks would take the script for work outside a
    // turn and never stop it.
    ++depth_;
    SafeCall call{&body};
    duk_idx_t top = duk_get_top(ctx_);
    duk_int_t rc = duk_safe_call(ctx_, runBody, &call, 0, 1);
    // The value (or the error) as text; the coercion runs protected as well,
    // on what is left of the budget.
    duk_int_t textRc = duk_safe_call(ctx_, valueText, nullptr, 1, 1);
    if (textRc == DUK_EXEC_SUCCESS) {
        // The pointer belongs to the engine's string, so the text is copied out before duk_set_top
        // drops the value.
        duk_size_t len = 0;
        const char* p = duk_get_lstring(ctx_, -1, &len);
        result.text = p ? engineToUTF8(std::string_view(p, len)) : std::string();
    }
    duk_set_top(ctx_, top);
    // Saved here because the outer turn clears spent_ below, before the outcome is chosen.
    bool spent = spent_;
    bool oom = allocFailed_;
    --depth_;
    if (outer) {
        // Whole groups of 1024 native steps are already in checks_, so just the remainder is
        // added: 96 checks and 512 left-over steps give 96.5 / 64, about 1.51 units.
        lastWork_ = (checks_ + static_cast<double>(nativeSteps_ % kStepsPerCheck) / kStepsPerCheck) / kChecksPerUnit;
        lastCollections_ = turnCollections_;
        spent_ = false;
        full_ = false;
        checks_ = 0;
    }
    if (rc != DUK_EXEC_SUCCESS) {
        // A spent budget takes precedence when an allocation failed in the same turn.
        result.outcome = spent ? Outcome::BudgetSpent : oom ? Outcome::OutOfMemory : Outcome::Error;
        // A spent budget can stop the coercion of the error as well; the outcome's name then
        // stands in for the missing text.
        if (textRc != DUK_EXEC_SUCCESS || result.text.empty()) result.text = scriptOutcomeName(result.outcome);
    } else if (textRc != DUK_EXEC_SUCCESS) {
        // The outcome follows the body alone: a value that cannot be turned into text leaves a
        // completed turn with empty text.
        result.text.clear();
    }
    return result;
}

ScriptHeap::Result ScriptHeap::evaluate(std::string_view source, std::string_view fileName) {
    std::string code = utf8ToEngine(source);
    std::string name(fileName);
    // Both strings are captured by reference and live until runTurn returns. duk_compile replaces
    // source and name with a function, and duk_call replaces that with its value, the one result
    // the body may leave.
    return runTurn([&](duk_context* ctx) {
        duk_push_lstring(ctx, code.data(), code.size());
        duk_push_lstring(ctx, name.data(), name.size());
        duk_compile(ctx, DUK_COMPILE_EVAL);
        duk_call(ctx, 0);
    });
}

void ScriptHeap::pushText(duk_context* ctx, std::string_view utf8) {
    std::string engine = utf8ToEngine(utf8);
    duk_push_lstring(ctx, engine.data(), engine.size());
}

// Replaces the value at idx with its string form, so a caller that still needs the original must
// pass a copy.
std::string ScriptHeap::toText(duk_context* ctx, duk_idx_t idx) {
    duk_size_t len = 0;
    const char* p = duk_to_lstring(ctx, idx, &len);
    return engineToUTF8(std::string_view(p, len));
}

std::string ScriptHeap::utf8ToEngine(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t run = asciiRunAt(s, i)) {
            out.append(s.data() + i, run);
            i += run;
            continue;
        }
        std::uint32_t cp = decodeOne(s, i, true);
        if (cp >= 0x10000) {
            // Splits the 20 bits above 0x10000 into two halves: U+1F600 leaves 0xF600, giving
            // 0xD800 + 0x3D and 0xDC00 + 0x200.
            cp -= 0x10000;
            appendUTF8(out, 0xD800 + (cp >> 10));
            appendUTF8(out, 0xDC00 + (cp & 0x3FF));
        } else {
            appendUTF8(out, cp);
        }
    }
    return out;
}

std::string ScriptHeap::engineToUTF8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t run = asciiRunAt(s, i)) {
            out.append(s.data() + i, run);
            i += run;
            continue;
        }
        std::uint32_t cp = decodeOne(s, i, false);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Reads ahead on a copy of the index. Without a low surrogate, i stays and the next
            // character is decoded again on its own. D83D and DE00 join to 0x10000 + 0xF400 +
            // 0x200 = U+1F600.
            std::size_t j = i;
            std::uint32_t low = j < s.size() ? decodeOne(s, j, false) : 0;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i = j;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
                cp = 0xFFFD;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        appendUTF8(out, cp);
    }
    return out;
}

void* ScriptHeap::alloc(void* udata, duk_size_t size) {
    auto* heap = static_cast<ScriptHeap*>(udata);
    if (size == 0) return nullptr;
    // Testing size alone first keeps the sum from overflowing on a huge request. Sizes are counted
    // without the header.
    if (size > heap->cap_ || heap->inUse_ + size > heap->cap_) {
        heap->allocFailed_ = true;
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) {
        heap->allocFailed_ = true;
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    heap->inUse_ += size;
    ++heap->blocks_;
    if (heap->inUse_ > heap->peak_) heap->peak_ = heap->inUse_;
    return block + kHeader;
}

void* ScriptHeap::realloc(void* udata, void* ptr, duk_size_t size) {
    auto* heap = static_cast<ScriptHeap*>(udata);
    if (!ptr) return alloc(udata, size);
    if (size == 0) {
        free(udata, ptr);
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(ptr) - kHeader;
    std::size_t old;
    std::memcpy(&old, block, sizeof old);
    // Shrinking is allowed even past the cap. With a cap of 100 and 90 in use, growing a block
    // from 30 to 45 would reach 105 and is refused.
    if (size > old && (size > heap->cap_ || heap->inUse_ - old + size > heap->cap_)) {
        heap->allocFailed_ = true;
        return nullptr;
    }
    auto* moved = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    // A failed std::realloc leaves the old block and its header intact, so the engine still owns
    // ptr and the counts stay right.
    if (!moved) {
        heap->allocFailed_ = true;
        return nullptr;
    }
    // The block may have moved, so the new size goes into the new header, where the next realloc
    // or free reads it; blocks_ stays the same.
    std::memcpy(moved, &size, sizeof size);
    heap->inUse_ = heap->inUse_ - old + size;
    if (heap->inUse_ > heap->peak_) heap->peak_ = heap->inUse_;
    return moved + kHeader;
}

void ScriptHeap::free(void* udata, void* ptr) {
    if (!ptr) return;
    auto* heap = static_cast<ScriptHeap*>(udata);
    auto* block = static_cast<unsigned char*>(ptr) - kHeader;
    std::size_t size;
    // Read before the block is released; the size has to match what alloc or realloc last added to
    // inUse_.
    std::memcpy(&size, block, sizeof size);
    heap->inUse_ -= size;
    --heap->blocks_;
    std::free(block);
}

void ScriptHeap::fatal(void*, const char* msg) {
    // Only an error outside any protected call gets here, and every entry is
    // protected: this is a fault of ours, not of a page.
    std::fprintf(stderr, "script engine: fatal error: %s\n", msg ? msg : "(none)");
    std::abort();
}

// Returns string literals, so the caller never frees them; runTurn also uses them as error text.
const char* scriptOutcomeName(ScriptHeap::Outcome outcome) {
    switch (outcome) {
        case ScriptHeap::Outcome::Completed: return "completed";
        case ScriptHeap::Outcome::Error: return "error";
        case ScriptHeap::Outcome::BudgetSpent: return "budget spent";
        case ScriptHeap::Outcome::OutOfMemory: return "out of memory";
    }
    return "error";
}
