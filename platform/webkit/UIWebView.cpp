/*
 * Runs web pages inside a view: a document gets its own script heap, and script code runs on it in
 * bounded turns. A host load passes through startLoad, offer and begin to commit, directly or by
 * way of fetch. commit replaces the page, sets up its heap and hands over the parsed tree, and
 * continueScripts then runs the scripts in document order until finish tells the delegate. What a
 * page asks for during a turn is gathered by the natives and acted on in afterTurn. load_ and
 * page_ name the current load and page, and delayed work compares its own load or page with them
 * before it goes on.
 */
#include "platform/webkit/UIWebView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLConnection.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSURLResponse.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UITouchDriver.h"
#include "platform/uikit/UIWindow.h"
#include "platform/webkit/HTMLReader.h"
#include "platform/webkit/WebColor.h"
#include "platform/webkit/WebURL.h"

// JavaScript source of the shim. It is pushed with duk_push_string, so it must end with a null
// character and hold none before that.
extern const char* const kWebPageShim;

namespace {
// The stash key that install writes the shim's entry points under and call reads them back from,
// so both must use the same one.
constexpr const char* kInternals = "kivvel.page";

// The scheduler's time in seconds, or 0 without a device. At a constant 0 no time passes, so
// chargeWork lets none of the page's work drain away.
double virtualNow() {
    Device* device = Device::current();
    return device ? device->scheduler().now() : 0;
}
}  // namespace

// A navigation the page asked for during a turn.
struct PendingNavigation {
    // Text as collect received it. It is parsed in afterTurn, where an entry that gives no URL is
    // skipped.
    std::string url;
    UIWebViewNavigationType type;
    // False for a frame's navigation, which is offered to the delegate and journaled but starts no
    // load.
    bool mainFrame;
};

// The state of one document. It is replaced as a whole, not reused: delayed work holds it weakly
// and compares it with page_, so work meant for an old document falls away.
struct UIWebView::Page {
    UIWebView* view = nullptr;  // the owner; natives run only inside its turns
    // Its owner is set to this Page as a raw pointer, which the natives follow back. The Page owns
    // the heap, so the pointer holds for as long as scripts can run.
    std::unique_ptr<ScriptHeap> heap;
    std::shared_ptr<NSURL> url;
    // Keyed by the id that the script side passes to setTimer. The run loop is given the same
    // timers, so dropping an entry here does not by itself stop one.
    std::map<int, std::shared_ptr<NSTimer>> timers;
    // Filled by collect while a script runs and emptied by afterTurn once the turn is over.
    std::vector<PendingNavigation> pending;
    std::size_t droppedNavigations = 0;
    // Read from the body's style at the end of a turn. When empty, updateContentSize uses the
    // view's own size on that axis.
    std::optional<double> bodyWidth, bodyHeight;
    bool ready = false;
    // Virtual time it was made at, and the work it owes (UIWebView.h).
    double bornAt = 0;
    // Work still owed as of workAt. It drains with virtual time and is brought up to date only
    // when chargeWork adds to it.
    double work = 0;
    double workAt = 0;
    // Never goes back to false. A stopped page stays in place, answering turns without running
    // them, until a load commits a new one.
    bool stopped = false;
    // How it was stopped, for the turns asked of it since.
    ScriptHeap::Outcome stoppedAs = ScriptHeap::Outcome::BudgetSpent;
    // Counted over the page's whole life, not in a row: a good turn in between does not reset it.
    unsigned outOfMemoryTurns = 0;

    // The main run loop has these timers too, so they must be invalidated here or they would go on
    // firing for a page that is gone.
    ~Page() {
        for (auto& [id, t] : timers) t->invalidate();
    }
    std::string urlText() const { return url ? url->absoluteString() : "about:blank"; }
};

// One load from the request to its end. It counts as current only while load_ points to it, and
// callbacks for any other load do nothing.
struct UIWebView::Load {
    // Taken from a rising counter, so that stopLoading can drop every load asked for before it by
    // comparing numbers.
    std::uint64_t id = 0;
    std::shared_ptr<NSURLRequest> request;
    // Set when the host supplied the markup itself. begin then commits it without a connection.
    std::optional<std::string> html;
    std::shared_ptr<NSURL> baseURL;
    UIWebViewNavigationType type = UIWebViewNavigationTypeOther;
    long historyTarget = -1;  // back, forward, reload: the entry shown; else a new entry
    std::shared_ptr<NSURLConnection> connection;
    std::shared_ptr<NSURLConnectionDataDelegate> connectionDelegate;
    std::shared_ptr<NSURLResponse> response;
    std::string body;
    // The page that commit made for this load. continueScripts gives up once the view shows
    // another one.
    std::shared_ptr<Page> page;
    std::size_t scripts = 0;  // met so far
    std::size_t skippedScripts = 0;
    bool started = false;
};

// --- Natives: the page's bridge to the view -------------------------------

struct WebViewNatives {
    // Relies on setOwner having been called before the first turn, as ensurePage and commit both
    // do.
    static UIWebView::Page& page(duk_context* ctx) {
        return *static_cast<UIWebView::Page*>(ScriptHeap::from(ctx)->owner());
    }

    // Reading markup, resolving a URL, and later offering a navigation (its
    // URL parsed again, journaled) cost the host some 60 to 140 ns a byte,
    // measured, against some 30 ns a native step: counted against the
    // page's turn, so a script that hands over long texts again and again
    // spends its budget, not the host's time.
    static constexpr std::uint64_t kStepsPerHostByte = 4;
    // The extra step makes an empty text cost something too: 0 bytes are 1 step, 1000 bytes are
    // 4001.
    static void chargeHostWork(duk_context* ctx, std::size_t bytes) {
        ScriptHeap::from(ctx)->chargeSteps(ctx, 1 + bytes * kStepsPerHostByte);
    }

    // Recursion is bounded by the reader's depth (kHTMLMaxDepth); each level
    // reserves the value stack slots it uses, which the engine does not give
    // a native function beyond its first few.
    static void pushForm(duk_context* ctx, const HTMLNode& node) {
        // Four is the deepest this level goes: the node's array, the attribute list, one pair and
        // the string being put into it. A child reserves its own four on entry.
        duk_require_stack(ctx, 4);
        if (node.kind == HTMLNode::Kind::Text) {
            ScriptHeap::pushText(ctx, node.text);
            return;
        }
        // An element becomes [name, attributes, children] and a text node a plain string, so <p
        // id="a">hi</p> arrives as ["p", [["id", "a"]], ["hi"]]. The shim's begin receives the
        // same form, so a change here must be matched there.
        duk_push_array(ctx);
        ScriptHeap::pushText(ctx, node.name);
        duk_put_prop_index(ctx, -2, 0);
        duk_push_array(ctx);
        duk_uarridx_t i = 0;
        for (auto& [k, v] : node.attributes) {
            duk_push_array(ctx);
            ScriptHeap::pushText(ctx, k);
            duk_put_prop_index(ctx, -2, 0);
            ScriptHeap::pushText(ctx, v);
            duk_put_prop_index(ctx, -2, 1);
            duk_put_prop_index(ctx, -2, i++);
        }
        duk_put_prop_index(ctx, -2, 1);
        duk_push_array(ctx);
        i = 0;
        for (auto& child : node.children) {
            pushForm(ctx, child);
            duk_put_prop_index(ctx, -2, i++);
        }
        duk_put_prop_index(ctx, -2, 2);
    }

    // Gives the script an array of top-level nodes in pushForm's form. The text is charged before
    // it is read, so a costly call is paid for even if it is refused afterwards.
    static duk_ret_t parse(duk_context* ctx) {
        std::string markup = ScriptHeap::toText(ctx, 0);
        chargeHostWork(ctx, markup.size());
        auto* heap = ScriptHeap::from(ctx);
        // The markup's own host copy is taken off the room first. The comparison keeps the
        // unsigned subtraction from wrapping round: with 5 bytes left and 8 of markup, the limit
        // is 0 and not a huge number.
        HTMLReadLimit limit{(heap->roomLeft() > markup.size() ? heap->roomLeft() - markup.size() : 0) /
                            UIWebView::kTreeShareOfRoom};
        auto nodes = readHTMLFragment(markup, &limit);
        ScriptHeap::HostBytes charge(*heap, markup.size() + limit.bytes);
        // A script is refused outright and not handed part of a tree. commit chooses differently
        // for a whole document: it keeps the part that was read.
        if (limit.truncated) heap->refuseAllocation(ctx, "markup tree past the page's memory cap");
        duk_push_array(ctx);
        duk_uarridx_t i = 0;
        for (auto& n : nodes) {
            pushForm(ctx, n);
            duk_put_prop_index(ctx, -2, i++);
        }
        return 1;
    }

    // The one way into the pending list, shared by navigate and follow. An empty URL is ignored at
    // no cost. Anything else is charged before the limits are tested, so navigations that get
    // dropped still use up the turn's budget.
    static void collect(duk_context* ctx, std::string url, UIWebViewNavigationType type, bool mainFrame) {
        if (url.empty()) return;
        auto& p = page(ctx);
        chargeHostWork(ctx, url.size());
        // Tested before an earlier main-frame entry is removed, so on a full list even a
        // navigation that would have replaced one is dropped and counted.
        if (url.size() > UIWebView::kMaxURLLength || p.pending.size() >= UIWebView::kMaxNavigationsPerTurn) {
            ++p.droppedNavigations;
            return;
        }
        if (mainFrame) {
            // Only the last main-frame navigation of a turn counts.
            std::erase_if(p.pending, [](const PendingNavigation& n) { return n.mainFrame; });
        }
        // Goes to the end, so order among the kept ones is the order of asking: main A, frame B,
        // then main C leaves B, C.
        p.pending.push_back({std::move(url), type, mainFrame});
    }

    // The second argument is true for a navigation inside a frame, hence the negation when it is
    // passed on as mainFrame.
    static duk_ret_t navigate(duk_context* ctx) {
        std::string url = ScriptHeap::toText(ctx, 0);
        bool frame = duk_to_boolean(ctx, 1);
        collect(ctx, std::move(url), UIWebViewNavigationTypeOther, !frame);
        return 0;
    }

    // The second argument decides the type the delegate is told: link clicked when true, other
    // when false. The navigation is for the main frame in both cases.
    static duk_ret_t follow(duk_context* ctx) {
        std::string url = ScriptHeap::toText(ctx, 0);
        bool trusted = duk_to_boolean(ctx, 1);
        // Such a link names code, not a place to go, so it leaves before collect and is neither
        // charged, queued nor offered.
        if (url.starts_with("javascript:")) return 0;
        collect(ctx, std::move(url),
                trusted ? UIWebViewNavigationTypeLinkClicked : UIWebViewNavigationTypeOther, true);
        return 0;
    }

    // Text that does not resolve against the page's URL comes back as an empty string, so the
    // script side needs no separate error path.
    static duk_ret_t resolve(duk_context* ctx) {
        std::string text = ScriptHeap::toText(ctx, 0);
        chargeHostWork(ctx, text.size());
        auto& p = page(ctx);
        auto url = webURLFromPageText(text, p.url);
        ScriptHeap::pushText(ctx, url ? url->absoluteString() : std::string());
        return 1;
    }

    // An error that ends no turn (a handler attribute that does not
    // compile), journaled as a script's error is.
    static duk_ret_t report(duk_context* ctx) {
        std::string what = ScriptHeap::toText(ctx, 0);
        std::string text = ScriptHeap::toText(ctx, 1);
        chargeHostWork(ctx, what.size() + text.size());
        page(ctx).view->record({WebJournalEntry::Kind::Evaluation, std::move(what), ScriptHeap::Outcome::Error,
                                std::move(text), {}, {}, true, false});
        return 0;
    }

    static duk_ret_t documentURL(duk_context* ctx) {
        ScriptHeap::pushText(ctx, page(ctx).urlText());
        return 1;
    }

    // Returns [width, height] from the bounds at the moment of the call, so a script sees a resize
    // the next time it asks.
    static duk_ret_t viewSize(duk_context* ctx) {
        auto b = page(ctx).view->bounds();
        duk_push_array(ctx);
        duk_push_number(ctx, b.size.width);
        duk_put_prop_index(ctx, -2, 0);
        duk_push_number(ctx, b.size.height);
        duk_put_prop_index(ctx, -2, 1);
        return 1;
    }

    // The script side chooses the id and learns from the result whether the timer was made. When
    // it fires, the closure goes to fireTimer, which passes the id back into the page.
    static duk_ret_t setTimer(duk_context* ctx) {
        int id = duk_to_int(ctx, 0);
        double ms = duk_to_number(ctx, 1);
        bool repeats = duk_to_boolean(ctx, 2);
        auto& p = page(ctx);
        // At the cap nothing is made and false is returned. One-shot timers that have fired do not
        // count, because fireTimer removes them first.
        if (p.timers.size() >= UIWebView::kMaxTimers) {
            duk_push_false(ctx);
            return 1;
        }
        // At least a millisecond of (virtual) time, so that a page that keeps
        // re-arming a zero timeout cannot keep the main queue from idling.
        if (!std::isfinite(ms) || ms < 1 || ms > 2147483647.0) ms = 1;
        // Held weakly because the page owns the timer and the timer owns this closure: a strong
        // pointer would close a ring and keep the page and its heap alive.
        std::weak_ptr<UIWebView> view = p.view->selfPtr();
        std::weak_ptr<UIWebView::Page> weakPage;
        // A Page has no shared pointer to itself, so one is borrowed from the view. This works
        // during install as well, since page_ is assigned before the first turn.
        if (p.view->page_.get() == &p) weakPage = p.view->page_;
        auto timer = NSTimer::timerWithTimeInterval(ms / 1000.0, repeats, [view, weakPage, id](NSTimer&) {
            auto v = view.lock();
            auto pg = weakPage.lock();
            // A replaced page can still be alive for a moment through someone else's pointer, so
            // being alive is not enough: it must also be the page on show.
            if (v && pg && v->page_ == pg) v->fireTimer(pg, id);
        });
        p.timers[id] = timer;
        // The common modes keep page timers firing while the run loop is tracking a touch, when
        // the default mode is not being served.
        NSRunLoop::mainRunLoop().addTimer(timer, NSRunLoopCommonModes);
        duk_push_true(ctx);
        return 1;
    }

    // An unknown id is ignored. That is an ordinary case: a one-shot timer is already gone from
    // the map by the time its own handler clears it.
    static duk_ret_t clearTimer(duk_context* ctx) {
        int id = duk_to_int(ctx, 0);
        auto& p = page(ctx);
        auto it = p.timers.find(id);
        if (it != p.timers.end()) {
            it->second->invalidate();
            p.timers.erase(it);
        }
        return 0;
    }

    // Every page runs the same shim: it is compiled once per simulator and each
    // new page heap loads its bytecode, which costs a fraction of compiling it.
    struct ShimBytecode {
        // Empty until the first page has compiled the shim, which is how pushShim tells the two
        // cases apart.
        std::vector<unsigned char> bytes;
    };

    // Leaves one function on the stack, either loaded or freshly compiled. Without a device there
    // is nowhere to keep the bytecode, so the shim is compiled each time.
    static void pushShim(duk_context* ctx) {
        Device* device = Device::current();
        auto code = device ? device->simulator().shared<ShimBytecode>([] { return new ShimBytecode; }) : nullptr;
        if (code && !code->bytes.empty()) {
            // duk_load_function takes the bytecode from a buffer on top of the stack and puts the
            // function in its place, so the stored bytes are copied into this heap first.
            void* buffer = duk_push_fixed_buffer(ctx, code->bytes.size());
            std::memcpy(buffer, code->bytes.data(), code->bytes.size());
            duk_load_function(ctx);
            return;
        }
        duk_push_string(ctx, kWebPageShim);
        duk_push_string(ctx, "shim");
        duk_compile(ctx, DUK_COMPILE_EVAL);
        if (!code) return;
        // duk_dump_function replaces the function it dumps, so a duplicate is given up and the
        // original stays for the caller. The bytes are copied out before the pop, because the
        // buffer belongs to the heap.
        duk_dup_top(ctx);
        duk_dump_function(ctx);
        duk_size_t size = 0;
        auto* bytes = static_cast<const unsigned char*>(duk_get_buffer(ctx, -1, &size));
        code->bytes.assign(bytes, bytes + size);
        duk_pop(ctx);
    }

    // Makes the page's document model (the shim) and keeps its entry points
    // in the heap's stash, out of the page's reach.
    static void install(duk_context* ctx) {
        pushShim(ctx);
        // The first call evaluates the shim's source, whose value must be a function. The second
        // call below gives that function the global object and the natives, and its result is what
        // call looks names up on.
        duk_call(ctx, 0);
        duk_push_global_object(ctx);
        duk_push_object(ctx);
        // The number is the argument count the engine guarantees: it pads a short call with
        // undefined and cuts a long one, so natives may read their indexes without checking how
        // many came.
        static constexpr duk_function_list_entry kNatives[] = {
            {"parse", parse, 1},          {"navigate", navigate, 2},       {"follow", follow, 2},
            {"resolve", resolve, 1},      {"documentURL", documentURL, 0}, {"viewSize", viewSize, 0},
            {"setTimer", setTimer, 3},    {"clearTimer", clearTimer, 1},   {"report", report, 2},
            {nullptr, nullptr, 0}};
        duk_put_function_list(ctx, -1, kNatives);
        duk_push_string(ctx, UIWebView::kUserAgent);
        duk_put_prop_string(ctx, -2, "userAgent");
        duk_call(ctx, 2);
        // The stash cannot be reached from script code. The two pops remove the stash and the
        // shim's object, so install leaves the stack as it found it.
        duk_push_heap_stash(ctx);
        duk_dup(ctx, -2);
        duk_put_prop_string(ctx, -2, kInternals);
        duk_pop_2(ctx);
    }

    // Calls internals[name](args pushed by `push`); leaves the result.
    static void call(duk_context* ctx, const char* name, const std::function<duk_idx_t(duk_context*)>& push) {
        // An empty `push` means no arguments. Otherwise it must return exactly how many values it
        // pushed, because the position of the object is worked out from that.
        duk_push_heap_stash(ctx);
        duk_get_prop_string(ctx, -1, kInternals);
        duk_remove(ctx, -2);
        duk_push_string(ctx, name);
        duk_idx_t n = push ? push(ctx) : 0;
        // The object lies below the name and the n arguments: with one argument the stack is
        // object, name, argument, and the object is at -3. The object is bound as `this`, and
        // removing it afterwards leaves just the result.
        duk_call_prop(ctx, -2 - n, n);
        duk_remove(ctx, -2);
    }
};

// --- The load's connection ------------------------------------------------

namespace {

// Passes connection events on to closures and holds nothing about the load itself. fetch supplies
// the closures, and they decide whether the load is still current.
class LoadConnection : public NSURLConnectionDataDelegate {
public:
    LoadConnection(std::function<bool(const std::shared_ptr<NSURLRequest>&)> offerRedirect,
                   std::function<void(std::shared_ptr<NSURLResponse>)> onResponse, std::function<bool(const Data&)> onData,
                   std::function<void()> onFinish, std::function<void(const NSError&)> onFail)
        : offerRedirect_(std::move(offerRedirect)),
          onResponse_(std::move(onResponse)),
          onData_(std::move(onData)),
          onFinish_(std::move(onFinish)),
          onFail_(std::move(onFail)) {}

    std::optional<std::shared_ptr<NSURLRequest>> connectionWillSendRequest(
        const std::shared_ptr<NSURLConnection>& connection, const std::shared_ptr<NSURLRequest>& request,
        const std::shared_ptr<NSURLResponse>& redirectResponse) override {
        // Without a redirect response this is the first request, which was offered before the
        // connection was made, so only redirects are offered here. A refusal ends the load with a
        // cancelled error that names the redirect's URL.
        if (redirectResponse && !offerRedirect_(request)) {
            connection->cancel();
            onFail_(URLError(NSURLErrorCancelled, request->URL()));
            return std::shared_ptr<NSURLRequest>();
        }
        return request;
    }
    bool connectionDidReceiveResponse(const std::shared_ptr<NSURLConnection>&,
                                      const std::shared_ptr<NSURLResponse>& response) override {
        onResponse_(response);
        return true;
    }
    bool connectionDidReceiveData(const std::shared_ptr<NSURLConnection>& connection, const Data& data) override {
        // False means the load is no longer current or has passed its size limit. In both cases
        // the rest of the download is useless.
        if (!onData_(data)) connection->cancel();
        return true;
    }
    bool connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) override {
        onFinish_();
        return true;
    }
    bool connectionDidFailWithError(const std::shared_ptr<NSURLConnection>&, const NSError& error) override {
        onFail_(error);
        return true;
    }

private:
    std::function<bool(const std::shared_ptr<NSURLRequest>&)> offerRedirect_;
    std::function<void(std::shared_ptr<NSURLResponse>)> onResponse_;
    std::function<bool(const Data&)> onData_;
    std::function<void()> onFinish_;
    std::function<void(const NSError&)> onFail_;
};

// Changes a copy, so the request seen by the delegate and kept in the history stays as the host
// made it. A User-Agent the host set is kept, while a given referer replaces any the request had.
std::shared_ptr<NSURLRequest> withUserAgent(const std::shared_ptr<NSURLRequest>& request,
                                            const std::optional<std::string>& referer = std::nullopt) {
    auto copy = request->mutableCopy();
    if (!copy->valueForHTTPHeaderField("User-Agent")) copy->setValueForHTTPHeaderField(UIWebView::kUserAgent, "User-Agent");
    if (referer) copy->setValueForHTTPHeaderField(*referer, "Referer");
    return copy;
}

// A response that is not HTTP has no status to judge and counts as a success, and so does a null
// one. For HTTP, 200 to 299 pass and 304 does not.
bool isSuccess(const std::shared_ptr<NSURLResponse>& response) {
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    return !http || (http->statusCode() >= 200 && http->statusCode() < 300);
}

}  // namespace

// --- The view ---------------------------------------------------------------

std::shared_ptr<UIWebView> UIWebView::create(CGRect frame) {
    // The scroll view is added here, after construction, so scrollView_ is null until then. That
    // is why the geometry methods test it.
    auto view = std::make_shared<UIWebView>(frame);
    view->scrollView_ = std::make_shared<UIScrollView>(CGRectMake(0, 0, frame.size.width, frame.size.height));
    view->addSubview(view->scrollView_);
    view->updateContentSize();
    return view;
}

UIWebView::UIWebView(CGRect frame) : UIView(frame) {}

Value UIWebView::valueForKey(const std::string& key) const {
    return key == "scrollView" ? Value(scrollView_) : Value();
}

// Cancels without telling the delegate. Blocks still queued hold the view weakly and find it gone.
UIWebView::~UIWebView() {
    if (load_ && load_->connection) load_->connection->cancel();
}

// The scroll view fills the bounds from the origin, whatever the frame's position. The base class
// must run first, because bounds() is read afterwards.
void UIWebView::setFrame(CGRect frame) {
    UIView::setFrame(frame);
    if (scrollView_) scrollView_->setFrame(CGRectMake(0, 0, bounds().size.width, bounds().size.height));
    updateContentSize();
}

void UIWebView::setBounds(CGRect b) {
    UIView::setBounds(b);
    if (scrollView_) scrollView_->setFrame(CGRectMake(0, 0, b.size.width, b.size.height));
    updateContentSize();
}

void UIWebView::layoutSubviews() {
    UIView::layoutSubviews();
    if (scrollView_) scrollView_->setFrame(CGRectMake(0, 0, bounds().size.width, bounds().size.height));
}

namespace {
// Texts and URLs come from the page: the journal keeps their start, on a
// character boundary, and how much was left out. The start is copied into a
// string of its own: cut in place, the string would keep the whole text's
// storage (a page that throws a 4 MB string every turn held 4 MB a turn).
void cutForJournal(std::string& text) {
    if (text.size() <= UIWebView::kJournalTextBytes) return;
    // Leaves 64 bytes for the note appended below. The loop steps back over UTF-8 continuation
    // bytes: if keep is 1000 and that byte is the second of an é, keep becomes 999 and the é is
    // left out whole.
    std::size_t keep = UIWebView::kJournalTextBytes - 64;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    std::string cut = text.substr(0, keep);
    cut += "… (" + std::to_string(text.size() - keep) + " bytes cut)";
    text = std::move(cut);
}
// Used both when an entry is added and when it is dropped. The texts must not change in between,
// or journalBytes_ would drift from what the journal holds.
std::size_t journalSize(const WebJournalEntry& e) { return e.what.size() + e.text.size() + e.url.size(); }
}  // namespace

// Texts are cut before they are counted, so the total covers what is really kept. The oldest
// entries then go until both the number and the bytes are within bounds.
void UIWebView::record(WebJournalEntry entry) {
    cutForJournal(entry.what);
    cutForJournal(entry.text);
    cutForJournal(entry.url);
    journalBytes_ += journalSize(entry);
    journal_.push_back(std::move(entry));
    while (journal_.size() > kJournalCapacity || journalBytes_ > kJournalBytes) {
        journalBytes_ -= journalSize(journal_.front());
        journal_.pop_front();
    }
}

// Returns copies, oldest first, so the result stays as it is while later turns push entries out of
// the journal.
std::vector<WebJournalEntry> UIWebView::evaluations() const {
    std::vector<WebJournalEntry> out;
    for (auto& e : journal_)
        if (e.kind == WebJournalEntry::Kind::Evaluation) out.push_back(e);
    return out;
}

std::vector<WebJournalEntry> UIWebView::navigations() const {
    std::vector<WebJournalEntry> out;
    for (auto& e : journal_)
        if (e.kind == WebJournalEntry::Kind::Navigation) out.push_back(e);
    return out;
}

const ScriptHeap* UIWebView::pageHeap() const { return page_ ? page_->heap.get() : nullptr; }

// Gives scripts and taps a blank page to work on before any load has committed. It adds nothing to
// the history and calls no delegate.
std::shared_ptr<UIWebView::Page> UIWebView::ensurePage() {
    if (page_) return page_;
    auto page = std::make_shared<Page>();
    page->view = this;
    page->url = NSURL::URLWithString("about:blank");
    page->bornAt = page->workAt = virtualNow();
    // Assigned before install, since setTimer and afterTurn accept only the page that page_ points
    // to.
    page_ = page;
    page->heap = std::make_unique<ScriptHeap>(pageMemoryCap_);
    page->heap->setOwner(page.get());
    auto r = page->heap->runTurn([](duk_context* ctx) { WebViewNatives::install(ctx); });
    page->ready = r.ok();
    // If the shim could not be set up, the page is kept with ready false, and later turns answer
    // "no script engine" without trying again.
    if (page->ready) {
        HTMLNode empty = readHTMLDocument("");
        turn(page, "document", [&](duk_context* ctx) {
            WebViewNatives::call(ctx, "begin", [&](duk_context* c) {
                WebViewNatives::pushForm(c, empty);
                return 1;
            });
            duk_pop(ctx);
            WebViewNatives::call(ctx, "advance", nullptr);
        }, false);
    }
    return page;
}

// The common path for page turns: run the body, read the body element's size, journal if asked,
// charge the work, then let afterTurn act on what the page requested. `body` should leave at most
// one value, which becomes the result. `what` names the turn in the journal and also decides how
// it is charged.
ScriptHeap::Result UIWebView::turn(const std::shared_ptr<Page>& page, const std::string& what,
                                   const std::function<void(duk_context*)>& body, bool journal) {
    auto self = selfPtr();
    ScriptHeap::Result result;
    // Answers with the reason the page was stopped, so a caller sees the same outcome however
    // often it asks, and no script runs.
    if (page->stopped) {
        result.outcome = page->stoppedAs;
        result.text = "page stopped";
    } else if (!page->ready) {
        result.outcome = ScriptHeap::Outcome::Error;
        result.text = "no script engine";
    } else {
        result = page->heap->runTurn([&](duk_context* ctx) {
            // The height before the body tells whether it left a value. With 0 before and 1 after,
            // the value is at index 0, and cutting back to 1 at the end drops what the size
            // reading pushed on top of it.
            duk_idx_t before = duk_get_top(ctx);
            body(ctx);
            bool hasValue = duk_get_top(ctx) > before;
            // The body's size, read in the same turn so that it costs no turn of its own.
            duk_push_global_object(ctx);
            duk_get_prop_string(ctx, -1, "document");
            duk_get_prop_string(ctx, -1, "body");
            // Cleared first, so a width the script has removed falls back to the view's size and
            // does not linger from an earlier turn.
            page->bodyWidth.reset();
            page->bodyHeight.reset();
            if (duk_is_object(ctx, -1) && duk_get_prop_string(ctx, -1, "style") && duk_is_object(ctx, -1)) {
                for (int k = 0; k < 2; ++k) {
                    duk_get_prop_string(ctx, -1, k == 0 ? "width" : "height");
                    if (duk_is_string(ctx, -1)) {
                        std::string v = duk_get_string(ctx, -1);
                        char* end = nullptr;
                        // Accepts a plain number or one in px: "320px" gives 320 with "px" left
                        // over. "50%" and "10em" leave something else, and "auto" has no number at
                        // all, so all three leave the size unset.
                        double d = std::strtod(v.c_str(), &end);
                        std::string rest = end ? std::string(end) : std::string();
                        if (end != v.c_str() && (rest.empty() || rest == "px") && std::isfinite(d) && d >= 0)
                            (k == 0 ? page->bodyWidth : page->bodyHeight) = d;
                    }
                    duk_pop(ctx);
                }
            }
            duk_set_top(ctx, hasValue ? before + 1 : before);
        });
        // The host's own evaluations are as many as the host asks for: only
        // their work is the page's.
        bool hostTurn = what == "evaluate" || what == "driver" || what == "tap";
        if (journal) record({WebJournalEntry::Kind::Evaluation, what, result.outcome, result.text, {}, {}, true, false});
        // The counter rises only on an out-of-memory outcome, because the left side is tested
        // first. One such turn is survivable; reaching the limit stops the page.
        if (result.outcome == ScriptHeap::Outcome::OutOfMemory &&
            ++page->outOfMemoryTurns >= kOutOfMemoryTurnsPerPage && !page->stopped)
            stopPage(page, ScriptHeap::Outcome::OutOfMemory,
                     "out of memory in " + std::to_string(page->outOfMemoryTurns) + " turns");
        double work = page->heap->lastTurnWork();
        // A host turn is charged one check less, floored at 0, so many short evaluations do not
        // use up the page's allowance. The names compared above must match those the callers pass
        // to turn.
        chargeWork(page, hostTurn ? std::max(0.0, work - 1.0 / ScriptHeap::kChecksPerUnit) : work);
        afterTurn(page);
        return result;
    }
    if (journal) record({WebJournalEntry::Kind::Evaluation, what, result.outcome, result.text, {}, {}, true, false});
    afterTurn(page);
    return result;
}

// A bucket that drains with virtual time. Were the rate 3 units a second, a page owing 10 would
// owe 4 two seconds later, and 9 after a turn of 5.
void UIWebView::chargeWork(const std::shared_ptr<Page>& page, double units) {
    double now = virtualNow();
    // The floor at 0 keeps idle time from being saved up: however long a page has rested, it can
    // spend no more than the burst.
    page->work = std::max(0.0, page->work - (now - page->workAt) * kPageWorkPerSecond) + units;
    page->workAt = now;
    if (page->work > kPageWorkBurst && !page->stopped) {
        char text[96];
        std::snprintf(text, sizeof text, "past %.0f units of work (%.0f a second of virtual time)", kPageWorkBurst,
                      kPageWorkPerSecond);
        stopPage(page, ScriptHeap::Outcome::BudgetSpent, text);
    }
}

// Ends scripting but leaves the page and its heap in place. The reason is stored for later turns,
// and the timers are invalidated before the map lets go of them.
void UIWebView::stopPage(const std::shared_ptr<Page>& page, ScriptHeap::Outcome why, const std::string& text) {
    page->stopped = true;
    page->stoppedAs = why;
    for (auto& [id, t] : page->timers) t->invalidate();
    page->timers.clear();
    record({WebJournalEntry::Kind::Evaluation, "page stopped", why, text, {}, {}, true, false});
}

// Runs once the engine has returned, so the journal and the queue are touched outside any script.
// A page that is no longer on show gets no say, and its pending navigations go with it.
void UIWebView::afterTurn(const std::shared_ptr<Page>& page) {
    if (page != page_) return;
    updateContentSize();
    // One entry carries the count for the whole turn, so a script that asks a thousand times too
    // often cannot flood the journal.
    if (page->droppedNavigations > 0) {
        record({WebJournalEntry::Kind::Evaluation, "navigations dropped", ScriptHeap::Outcome::Error,
                std::to_string(page->droppedNavigations), {}, {}, true, false});
        page->droppedNavigations = 0;
    }
    if (page->pending.empty()) return;
    std::weak_ptr<UIWebView> weak = selfPtr();
    std::weak_ptr<Page> weakPage = page;
    auto navs = std::move(page->pending);
    page->pending.clear();
    // Never inside the script that asked: on a later turn of the main queue.
    dispatch_async(dispatch_get_main_queue(), [weak, weakPage, navs = std::move(navs)] {
        auto view = weak.lock();
        auto pg = weakPage.lock();
        if (!view || !pg || view->page_ != pg) return;
        for (auto& nav : navs) {
            // Tested in each round, because the delegate asked by offer, or a load started for an
            // earlier entry, may have replaced the page. The remaining entries belonged to the old
            // one.
            if (view->page_ != pg) return;
            auto url = NSURL::URLWithString(nav.url);
            if (!url) continue;
            auto request = NSURLRequest::requestWithURL(url);
            bool allowed = view->offer(request, nav.type, nav.mainFrame);
            // An allowed frame navigation ends here: the delegate has been asked and the answer
            // journaled.
            if (allowed && nav.mainFrame) {
                auto load = std::make_shared<Load>();
                load->id = view->nextLoadId_++;
                load->request = request;
                load->type = nav.type;
                // Keeps a page that navigates at once from reloading without pause. Were the
                // interval 1 second, a page made at 10.0 that asks at 10.3 would wait 0.7.
                double wait = pg->bornAt + kMinNavigationInterval - virtualNow();
                if (wait <= 0) {
                    view->startLoad(load, true);
                    continue;
                }
                // Dropped if the host loads something else meanwhile.
                ++view->queued_;
                dispatch_after(wait, dispatch_get_main_queue(), [weak, weakPage, load] {
                    auto v = weak.lock();
                    if (!v) return;
                    // Lowered before the checks, so the count of waiting loads stays right
                    // whichever return is taken.
                    --v->queued_;
                    auto p = weakPage.lock();
                    if (!p || v->page_ != p || load->id < v->stoppedBefore_) return;
                    v->startLoad(load, true);
                });
            }
        }
    });
}

// Asks the delegate and journals the answer. No delegate, or one that gives no answer, counts as
// yes. The delegate may call back into the view, so callers must check afterwards whatever they
// rely on.
bool UIWebView::offer(const std::shared_ptr<NSURLRequest>& request, UIWebViewNavigationType type, bool mainFrame) {
    auto self = selfPtr();
    bool allowed = true;
    if (auto d = delegate()) {
        if (auto answer = d->webViewShouldStartLoadWithRequestNavigationType(self, request, type)) allowed = *answer;
    }
    WebJournalEntry e;
    e.kind = WebJournalEntry::Kind::Navigation;
    e.url = request->URL() ? request->URL()->absoluteString() : std::string();
    e.type = type;
    e.mainFrame = mainFrame;
    e.allowed = allowed;
    record(std::move(e));
    return allowed;
}

// The request exists so that the delegate has a URL to judge, about:blank without a base. The
// markup travels with the load and into the history, so reload can show it again.
void UIWebView::loadHTMLStringBaseURL(const std::string& html, const std::shared_ptr<NSURL>& baseURL) {
    auto load = std::make_shared<Load>();
    load->id = nextLoadId_++;
    load->html = html;
    load->baseURL = baseURL;
    load->request = NSURLRequest::requestWithURL(baseURL ? baseURL : NSURL::URLWithString("about:blank"));
    startLoad(load, false);
}

void UIWebView::loadRequest(const std::shared_ptr<NSURLRequest>& request) {
    if (!request) return;
    auto load = std::make_shared<Load>();
    load->id = nextLoadId_++;
    load->request = request;
    startLoad(load, false);
}

namespace {
// Builds a load from a history entry. The load gets its own copies, since the entry may have moved
// or gone by the time the queued block runs.
std::shared_ptr<UIWebView::Load> loadOfHistory(std::uint64_t id, const std::shared_ptr<NSURLRequest>& request,
                                               const std::optional<std::string>& html,
                                               const std::shared_ptr<NSURL>& baseURL, UIWebViewNavigationType type,
                                               long target) {
    auto load = std::make_shared<UIWebView::Load>();
    load->id = id;
    load->request = request;
    load->html = html;
    load->baseURL = baseURL;
    load->type = type;
    load->historyTarget = target;
    return load;
}
}  // namespace

// Does nothing before the first commit. The entry's index is passed as the target, so the reload
// shows that entry again and adds no new one.
void UIWebView::reload() {
    if (historyIndex_ < 0) return;
    auto& item = history_[historyIndex_];
    startLoad(loadOfHistory(nextLoadId_++, item.request, item.html, item.baseURL, UIWebViewNavigationTypeReload,
                            historyIndex_),
              false);
}

// historyIndex_ is not moved here but in commit, so a load that is refused or fails leaves the
// view where it was in its history.
void UIWebView::goBack() {
    if (!canGoBack()) return;
    auto& item = history_[historyIndex_ - 1];
    startLoad(loadOfHistory(nextLoadId_++, item.request, item.html, item.baseURL, UIWebViewNavigationTypeBackForward,
                            historyIndex_ - 1),
              false);
}

void UIWebView::goForward() {
    if (!canGoForward()) return;
    auto& item = history_[historyIndex_ + 1];
    startLoad(loadOfHistory(nextLoadId_++, item.request, item.html, item.baseURL, UIWebViewNavigationTypeBackForward,
                            historyIndex_ + 1),
              false);
}

// Reaches loads that are still queued as well as the one under way. If the next id is 5, waiting
// loads up to 4 are dropped when their block runs, and a load asked for after this gets 5 and goes
// through.
void UIWebView::stopLoading() {
    stoppedBefore_ = nextLoadId_;
    cancelLoad(true);
}

// load_ is cleared before the connection is cancelled and the delegate told, so a callback that
// arrives meanwhile finds no current load and the failure is reported once.
void UIWebView::cancelLoad(bool report) {
    if (!load_) return;
    auto load = load_;
    load_.reset();
    if (load->connection) load->connection->cancel();
    if (report) {
        auto self = selfPtr();
        if (auto d = delegate()) d->webViewDidFailLoadWithError(self, URLError(NSURLErrorCancelled, load->request->URL()));
    }
}

// A load already offered begins at once. Any other waits for a turn of the main queue, so the
// host's call returns before its delegate is asked.
void UIWebView::startLoad(std::shared_ptr<Load> load, bool alreadyOffered) {
    if (alreadyOffered) {
        load->started = true;
        begin(load);
        return;
    }
    std::weak_ptr<UIWebView> weak = selfPtr();
    ++queued_;
    dispatch_async(dispatch_get_main_queue(), [weak, load] {
        auto view = weak.lock();
        if (!view) return;
        --view->queued_;
        // Tested before the offer, so the delegate is not asked about a load that has been
        // stopped.
        if (load->id < view->stoppedBefore_) return;
        if (!view->offer(load->request, load->type, true)) return;
        load->started = true;
        view->begin(load);
    });
}

// Makes the load current and picks its source: the host's markup, an empty document for
// about:blank, or the network.
void UIWebView::begin(const std::shared_ptr<Load>& load) {
    auto self = selfPtr();
    // A load still under way is replaced.
    cancelLoad(true);
    load_ = load;
    request_ = load->request;
    if (auto d = delegate()) d->webViewDidStartLoad(self);
    // The delegate may have stopped or replaced the load in the call just above, and then nothing
    // more may be done for it.
    if (load_ != load) return;
    auto url = load->request->URL();
    if (load->html && load->html->size() > kMaxBodyBytes) {
        fail(load, URLError(-1103, url));  // the data length exceeds the maximum, as for a fetched document
    } else if (load->html) {
        commit(load, *load->html, load->baseURL);
    } else if (url && url->absoluteString() == "about:blank") {
        commit(load, "", url);
    } else {
        fetch(load);
    }
}

void UIWebView::fetch(const std::shared_ptr<Load>& load) {
    std::weak_ptr<UIWebView> weak = selfPtr();
    std::weak_ptr<Load> weakLoad = load;
    // Gives the view and the load as strong pointers while the load is current, else a pair of
    // nulls. The closures hold both weakly, because the load owns the delegate that owns them.
    auto current = [weak, weakLoad]() -> std::pair<std::shared_ptr<UIWebView>, std::shared_ptr<Load>> {
        auto v = weak.lock();
        auto l = weakLoad.lock();
        if (!v || !l || v->load_ != l) return {};
        return {v, l};
    };
    auto delegate = std::make_shared<LoadConnection>(
        [current](const std::shared_ptr<NSURLRequest>& request) {
            auto [v, l] = current();
            if (!v) return false;
            // Stored before the offer, so a later error, and the final URL when the response has
            // none, refer to where the redirect led.
            l->request = request;
            return v->offer(request, UIWebViewNavigationTypeOther, true);
        },
        [current](std::shared_ptr<NSURLResponse> response) {
            auto [v, l] = current();
            if (!v) return;
            l->response = std::move(response);
            // A new response starts the document again, so bytes from an earlier one must not stay
            // in front of it.
            l->body.clear();
        },
        [current](const Data& data) {
            auto [v, l] = current();
            if (!v) return false;
            // Tested before appending, so the body never grows past the limit. A body of exactly
            // the limit is accepted.
            if (l->body.size() + data.size() > UIWebView::kMaxBodyBytes) {
                v->fail(l, URLError(-1103, l->request->URL()));  // the data length exceeds the maximum
                return false;
            }
            l->body.append(data.begin(), data.end());
            return true;
        },
        [current] {
            auto [v, l] = current();
            if (!v) return;
            // After redirects the response's URL is where the document really came from, and it
            // becomes the base for the page's links.
            auto url = l->response && l->response->URL() ? l->response->URL() : l->request->URL();
            std::string body = std::move(l->body);
            v->commit(l, body, url);
        },
        [current](const NSError& error) {
            auto [v, l] = current();
            if (!v) return;
            v->fail(l, error);
        });
    load->connectionDelegate = delegate;
    load->connection = NSURLConnection::create(withUserAgent(load->request), delegate, true);
    if (!load->connection) fail(load, URLError(NSURLErrorUnsupportedURL, load->request->URL()));
}

// Makes the load's document the page on show. The order matters: the old page goes first, the new
// one is in place before any script runs, and the shim is installed before the tree is handed to
// it.
void UIWebView::commit(const std::shared_ptr<Load>& load, const std::string& html, const std::shared_ptr<NSURL>& url) {
    // The old page (its timers, its heap) ends here.
    page_.reset();
    auto page = std::make_shared<Page>();
    page->view = this;
    page->url = url ? NSURL::URLWithString(url->absoluteString()) : NSURL::URLWithString("about:blank");
    page->heap = std::make_unique<ScriptHeap>(pageMemoryCap_);
    page->heap->setOwner(page.get());
    page->bornAt = page->workAt = virtualNow();
    page_ = page;
    load->page = page;
    HistoryItem item{load->request, load->html, load->baseURL};
    // Back, forward and reload move to an entry that exists. If the target is out of range by now,
    // the load is treated as a new entry.
    if (load->historyTarget >= 0 && load->historyTarget < static_cast<long>(history_.size())) {
        historyIndex_ = load->historyTarget;
    } else {
        // A new entry cuts off the forward list. With index 1 in a history of 4, the list shrinks
        // to 2, grows to 3, and the index becomes 2. An index of -1 leaves it empty first.
        history_.resize(static_cast<std::size_t>(historyIndex_ + 1));
        history_.push_back(std::move(item));
        // The back list keeps the latest pages only, as the platform's does,
        // so a view that is loaded again and again does not grow.
        if (history_.size() > kHistoryCapacity) history_.erase(history_.begin());
        historyIndex_ = static_cast<long>(history_.size()) - 1;
    }
    // Runs on the heap directly, because turn refuses a page that is not ready, and ready depends
    // on this result.
    auto setup = page->heap->runTurn([](duk_context* ctx) { WebViewNatives::install(ctx); });
    page->ready = setup.ok();
    // The load goes on regardless: the later turns answer with an error, the script loop ends at
    // once, and the delegate still hears that the load finished.
    if (!page->ready) record({WebJournalEntry::Kind::Evaluation, "document", setup.outcome, setup.text, {}, {}, true, false});
    // A tree past its share is cut short; the document still has its body.
    HTMLReadLimit limit{page->heap->roomLeft() / kTreeShareOfRoom};
    HTMLNode document = readHTMLDocument(html, &limit);
    ScriptHeap::HostBytes treeBytes(*page->heap, limit.bytes);
    if (limit.truncated)
        record({WebJournalEntry::Kind::Evaluation, "document", ScriptHeap::Outcome::OutOfMemory,
                "cut after " + std::to_string(limit.bytes) + " bytes of tree", {}, {}, true, false});
    // Hands over the tree without running its scripts. continueScripts draws those out one at a
    // time.
    turn(page, "document", [&](duk_context* ctx) {
        WebViewNatives::call(ctx, "begin", [&](duk_context* c) {
            WebViewNatives::pushForm(c, document);
            return 1;
        });
    }, false);
    continueScripts(load);
}

// Runs the document's scripts in order, then the two page events, then finish. An external script
// makes it return, and the download's completion calls it again, so no later script runs before an
// earlier one.
void UIWebView::continueScripts(const std::shared_ptr<Load>& load) {
    auto page = load->page;
    while (load_ == load && page_ == page) {
        // Reads on to the next script (not a page turn of its own: it runs no page script).
        auto step = turn(page, "document", [](duk_context* ctx) { WebViewNatives::call(ctx, "advance", nullptr); }, false);
        // "advance" answers with a JSON pair [src, text] for the next script. A failed turn,
        // unreadable JSON or any other shape means there are no more, and parsing is told not to
        // throw.
        auto next = step.ok() ? nlohmann::json::parse(step.text, nullptr, false) : nlohmann::json();
        if (!next.is_array() || next.size() != 2) break;
        // Past the cap the document is still read to its end, but its scripts are only counted,
        // and a single journal entry reports them.
        if (load->scripts >= kMaxScriptsPerDocument) {
            ++load->skippedScripts;
            continue;
        }
        ++load->scripts;
        std::optional<std::string> src;
        // A string marks an external script; anything else means the text is run as it stands.
        if (next[0].is_string()) src = next[0].get<std::string>();
        std::string text = next[1].is_string() ? next[1].get<std::string>() : std::string();
        if (!src) {
            std::string code = ScriptHeap::utf8ToEngine(text);
            // The number counts external scripts as well, so "script 3" is the third one in the
            // document.
            std::string what = "script " + std::to_string(load->scripts);
            turn(page, what, [&](duk_context* ctx) {
                duk_push_lstring(ctx, code.data(), code.size());
                duk_push_string(ctx, "script");
                duk_compile(ctx, DUK_COMPILE_EVAL);
                duk_call(ctx, 0);
            });
            continue;
        }
        auto url = NSURL::URLWithString(*src);
        if (!url) {
            record({WebJournalEntry::Kind::Evaluation, "script " + *src, ScriptHeap::Outcome::Error, "bad URL", {}, {},
                    true, false});
            continue;
        }
        std::weak_ptr<UIWebView> weak = selfPtr();
        std::weak_ptr<Load> weakLoad = load;
        std::string name = *src;
        auto request = withUserAgent(NSURLRequest::requestWithURL(url), page->urlText());
        NSURLConnection::sendAsynchronousRequest(
            request, NSOperationQueue::mainQueue(),
            [weak, weakLoad, name](std::shared_ptr<NSURLResponse> response, std::optional<Data> data,
                                   std::optional<NSError> error) {
                auto view = weak.lock();
                auto l = weakLoad.lock();
                // The page may have been replaced or the load stopped during the download. The
                // script must then not run, and the chain ends here.
                if (!view || !l || view->load_ != l || view->page_ != l->page) return;
                if (error || !data || !isSuccess(response) || data->size() > kMaxBodyBytes) {
                    // A script that cannot be had is skipped; the page goes on.
                    view->record({WebJournalEntry::Kind::Evaluation, "script " + name, ScriptHeap::Outcome::Error,
                                  error ? error->localizedDescription() : "not loaded", {}, {}, true, false});
                } else {
                    std::string code = ScriptHeap::utf8ToEngine(std::string(data->begin(), data->end()));
                    view->turn(l->page, "script " + name, [&](duk_context* ctx) {
                        duk_push_lstring(ctx, code.data(), code.size());
                        ScriptHeap::pushText(ctx, name);
                        duk_compile(ctx, DUK_COMPILE_EVAL);
                        duk_call(ctx, 0);
                    });
                }
                // Reached whether the script ran, failed or could not be fetched, so one missing
                // script does not leave the load hanging.
                view->continueScripts(l);
            },
            kMaxBodyBytes);  // the download stops once a script passes its bound
        return;
    }
    if (load_ != load || page_ != page) return;
    if (load->skippedScripts > 0)
        record({WebJournalEntry::Kind::Evaluation, "scripts skipped", ScriptHeap::Outcome::Error,
                std::to_string(load->skippedScripts), {}, {}, true, false});
    // The contentLoaded handlers run once all scripts are through, and the loaded handlers follow
    // if this load and page are still current. finish comes last, so the delegate sees the page
    // after both.
    turn(page, "DOMContentLoaded", [](duk_context* ctx) { WebViewNatives::call(ctx, "contentLoaded", nullptr); });
    if (load_ != load || page_ != page) return;
    turn(page, "load", [](duk_context* ctx) { WebViewNatives::call(ctx, "loaded", nullptr); });
    if (load_ != load) return;
    finish(load);
}

// load_ is cleared before the delegate is told, so a host that starts another load from there is
// not taken to be replacing this one.
void UIWebView::finish(const std::shared_ptr<Load>& load) {
    auto self = selfPtr();
    if (load_ != load) return;
    load_.reset();
    updateContentSize();
    if (auto d = delegate()) d->webViewDidFinishLoad(self);
}

// Does nothing for a load that is no longer current, so one that was cancelled or has already
// failed is not reported again.
void UIWebView::fail(const std::shared_ptr<Load>& load, const NSError& error) {
    auto self = selfPtr();
    if (load_ != load) return;
    load_.reset();
    if (load->connection) load->connection->cancel();
    if (auto d = delegate()) d->webViewDidFailLoadWithError(self, error);
}

// Returns an empty string when the script fails, which the caller cannot tell from an empty
// result. The journal entry made by turn holds the outcome and the error text.
std::string UIWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    auto page = ensurePage();
    std::string code = ScriptHeap::utf8ToEngine(script);
    auto r = turn(page, "evaluate", [&](duk_context* ctx) {
        duk_push_lstring(ctx, code.data(), code.size());
        duk_push_string(ctx, "eval");
        duk_compile(ctx, DUK_COMPILE_EVAL);
        duk_call(ctx, 0);
    });
    return r.ok() ? r.text : std::string();
}

// Like the evaluation above, but hands back the outcome together with the text, so the caller can
// tell an error from an empty value.
ScriptHeap::Result UIWebView::runScript(const std::string& source) {
    auto page = ensurePage();
    std::string code = ScriptHeap::utf8ToEngine(source);
    return turn(page, "driver", [&](duk_context* ctx) {
        duk_push_lstring(ctx, code.data(), code.size());
        duk_push_string(ctx, "driver");
        duk_compile(ctx, DUK_COMPILE_EVAL);
        duk_call(ctx, 0);
    });
}

void UIWebView::fireTimer(const std::shared_ptr<Page>& page, int id) {
    auto it = page->timers.find(id);
    if (it == page->timers.end()) return;
    // A one-shot timer leaves the map before its handler runs, so it no longer counts against the
    // cap when the handler sets another. The iterator is not used after this, because the handler
    // may change the map.
    if (!it->second->repeats()) page->timers.erase(it);
    turn(page, "timer", [id](duk_context* ctx) {
        WebViewNatives::call(ctx, "timer", [id](duk_context* c) {
            duk_push_int(c, id);
            return 1;
        });
    });
}

// Each axis is decided by itself: in a view of 320 by 480 with a body height of 900 and no width,
// the content is 320 by 900. The scroll view is touched only when the size really changes.
void UIWebView::updateContentSize() {
    if (!scrollView_) return;
    CGSize size = bounds().size;
    if (page_ && page_->bodyWidth) size.width = *page_->bodyWidth;
    if (page_ && page_->bodyHeight) size.height = *page_->bodyHeight;
    auto now = scrollView_->contentSize();
    if (now.width != size.width || now.height != size.height) scrollView_->setContentSize(size);
}

// Sends a real touch through the window first and tells the page only if it landed here. False
// means the element was not found, the page is stopped, or the touch did not reach this view.
bool UIWebView::tap(const std::string& elementId) {
    auto self = selfPtr();
    auto page = ensurePage();
    if (page->stopped) return false;
    // Only measures, so it goes to the heap directly and leaves no journal entry and no charge on
    // the page's work.
    auto box = page->heap->runTurn([&](duk_context* ctx) {
        WebViewNatives::call(ctx, "box", [&](duk_context* c) {
            ScriptHeap::pushText(c, elementId);
            return 1;
        });
    });
    if (!box.ok()) return false;
    auto parsed = nlohmann::json::parse(box.text, nullptr, false);
    if (!parsed.is_array() || parsed.size() != 4) return false;
    CGPoint point{bounds().size.width / 2, bounds().size.height / 2};
    // The box is [x, y, width, height] and the finger aims at its middle: [10, 20, 100, 40] gives
    // (60, 40). Four values that are not all numbers leave the aim at the middle of the view.
    if (std::all_of(parsed.begin(), parsed.end(), [](auto& v) { return v.is_number(); })) {
        point = {parsed[0].template get<double>() + parsed[2].template get<double>() / 2,
                 parsed[1].template get<double>() + parsed[3].template get<double>() / 2};
    }
    // A person reaches only what is on a window: the finger lands where the
    // hit test puts it, and the page hears the tap only when that is this
    // view or one inside it. A view laid over the point (or the view hidden
    // or off its window) takes the finger instead, and the page gets nothing.
    auto window = this->window();
    if (!window) return false;
    UITouchDriver finger(window);
    finger.touchesDown({convertPointToView(point, nullptr)});
    // Read while the finger is still down, since lifting it ends the touch that knows its view.
    auto landed = finger.fingers().empty() ? nullptr : finger.fingers().front()->view();
    finger.touchesUp();
    if (!landed || !landed->isDescendantOfView(this)) return false;
    // Handlers on the way may have replaced the page. The touch did land, so the answer is true,
    // but the element belonged to the old page.
    if (page_ != page) return true;
    turn(page, "tap", [&](duk_context* ctx) {
        WebViewNatives::call(ctx, "tap", [&](duk_context* c) {
            ScriptHeap::pushText(c, elementId);
            return 1;
        });
    });
    return true;
}

// Resolves the text against the current page, if there is one, and offers it at once. The load is
// then started as already offered, so the delegate is asked a single time.
void UIWebView::navigate(const std::string& text, UIWebViewNavigationType type) {
    auto base = page_ ? page_->url : nullptr;
    auto url = webURLFromPageText(text, base);
    if (!url) return;
    auto load = std::make_shared<Load>();
    load->id = nextLoadId_++;
    load->request = NSURLRequest::requestWithURL(url);
    load->type = type;
    if (!offer(load->request, type, true)) return;
    startLoad(load, true);
}

// Paints what the page's "layout" call describes: the background first, then the boxes. The call
// goes to the heap directly, so drawing is neither journaled nor charged to the page's work.
void UIWebView::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx || !page_ || !page_->ready || page_->stopped) return;
    auto r = page_->heap->runTurn([](duk_context* c) { WebViewNatives::call(c, "layout", nullptr); });
    if (!r.ok()) return;
    auto layout = nlohmann::json::parse(r.text, nullptr, false);
    if (!layout.is_object()) return;
    auto fill = [&](const std::string& colour, CGRect rect) {
        auto rgba = webColorFromCSS(colour);
        // A colour that cannot be read or is fully transparent paints nothing, so what lies
        // beneath stays visible.
        if (!rgba || (*rgba)[3] <= 0) return;
        CGContextSetRGBFillColor(ctx, (*rgba)[0], (*rgba)[1], (*rgba)[2], (*rgba)[3]);
        CGContextFillRect(ctx, rect);
    };
    // Looking up a missing key in a non-const JSON object inserts a null, which fails the type
    // test. A layout without a background or boxes is therefore fine.
    if (layout["background"].is_string()) fill(layout["background"].get<std::string>(), bounds());
    if (!layout["boxes"].is_array()) return;
    // A box is [x, y, width, height, colour]. Boxes are painted in list order, so later ones cover
    // earlier ones, and a malformed one is skipped without losing the rest.
    for (auto& b : layout["boxes"]) {
        if (!b.is_array() || b.size() != 5 || !b[4].is_string()) continue;
        bool numbers = true;
        for (int k = 0; k < 4; ++k) numbers = numbers && b[k].is_number();
        if (!numbers) continue;
        fill(b[4].get<std::string>(),
             CGRectMake(b[0].get<double>(), b[1].get<double>(), b[2].get<double>(), b[3].get<double>()));
    }
}
