#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIView.h"
#include "platform/webkit/ScriptHeap.h"

class NSURL;
class NSURLRequest;
class NSTimer;
class UIWebView;

enum UIWebViewNavigationType : int {
    UIWebViewNavigationTypeLinkClicked = 0,
    UIWebViewNavigationTypeFormSubmitted = 1,
    UIWebViewNavigationTypeBackForward = 2,
    UIWebViewNavigationTypeReload = 3,
    UIWebViewNavigationTypeFormResubmitted = 4,
    UIWebViewNavigationTypeOther = 5,
};

using UIDataDetectorTypes = unsigned long;
inline constexpr UIDataDetectorTypes UIDataDetectorTypeNone = 0;
inline constexpr UIDataDetectorTypes UIDataDetectorTypeAll = ~0ul;

// Every operation optional (probed): shouldStart answers nullopt when not
// implemented (the load goes ahead), the others false.
class UIWebViewDelegate {
public:
    virtual ~UIWebViewDelegate() = default;
    virtual std::optional<bool> webViewShouldStartLoadWithRequestNavigationType(const std::shared_ptr<UIWebView>&,
                                                                                const std::shared_ptr<NSURLRequest>&,
                                                                                UIWebViewNavigationType) {
        return std::nullopt;
    }
    virtual bool webViewDidStartLoad(const std::shared_ptr<UIWebView>&) { return false; }
    virtual bool webViewDidFinishLoad(const std::shared_ptr<UIWebView>&) { return false; }
    virtual bool webViewDidFailLoadWithError(const std::shared_ptr<UIWebView>&, const NSError&) { return false; }
};

// What the web view did, for tests: every script turn with its outcome, and
// every navigation offered to the delegate with its answer.
struct WebJournalEntry {
    enum class Kind { Evaluation, Navigation };
    Kind kind = Kind::Evaluation;
    // Evaluation: what ran ("script 1", "script https://…", "evaluate",
    // "timer", "DOMContentLoaded", "load", "tap", "driver"), how it ended
    // and its text (the result, or the error that ended it); also an error
    // that ended no turn ("handler onclick": a handler attribute that does
    // not compile).
    std::string what;
    ScriptHeap::Outcome outcome = ScriptHeap::Outcome::Completed;
    std::string text;
    // Navigation: the URL, its type, whether it was for the main frame and
    // the delegate's answer.
    std::string url;
    UIWebViewNavigationType type = UIWebViewNavigationTypeOther;
    bool mainFrame = true;
    bool allowed = false;
};

// A web view that runs its pages for real: each page gets its own script heap
// (ScriptHeap.h: a per-turn instruction budget, a memory cap, every call
// protected) with a small document model (WebPageShim.cpp), so a page's
// scripts talk to native code as on the device, and a hostile page ends only
// its own script; a page whose work across turns passes its bound, or that
// keeps running out of memory, is stopped (kPageWorkBurst,
// kOutOfMemoryTurnsPerPage below).
//
// Loads. Every main-frame load (HTML string, request, page navigation, back,
// forward, reload) is offered to the delegate's shouldStart first, on a later
// turn of the main queue; then didStart; the document is read, and put
// together in document order up to each script, which then runs as its own
// turn, seeing what comes before it (a `src` one is fetched
// through URL loading with the page as Referer, a failed or non-2xx one is
// skipped); then "DOMContentLoaded" (document) and "load" (window); then
// didFinish. A failed fetch gives didFail with its error; a load that is
// stopped or replaced before it finishes gives didFail with -999. HTTP error
// statuses render their body; each redirect is offered to shouldStart again.
// Subframes are not loaded: an iframe's `src` is only offered.
//
// Page navigations. Setting `location` (or `location.href`, `assign`,
// `replace`), setting an attached iframe's `src` (or attaching an iframe that
// has one), and following a link are collected while the script runs and
// offered on a later main-queue turn, never inside a running script: of the
// main-frame ones of a turn only the last counts, every frame one does. A
// link followed by a person's tap is type 0, one followed by a script-made
// click type 5, like every other page navigation (whatever the event's
// isTrusted says: only the driver's tap makes trusted events).
//
// Handler attributes (onclick, ontouchstart, ontouchmove, ontouchend,
// ontouchcancel, onload, onerror) become handlers as in a browser: the text
// is the body of a function of `event` called on the element, compiled when
// first asked for (one that does not compile is null, and journaled), read
// and replaced through the element's on… property; body's onload is the
// window's. A handler runs after the element's listeners, and its false
// cancels the event (a link is then not followed).
//
// Paint model (drawRect, and UIViewRenderLayerInContext): the body's
// background colour over the bounds, then every shown element whose inline
// style is `position:absolute` with `left`, `top`, `width`, `height` in px and
// a background colour, in document order. Colours: #rgb, #rrggbb, rgb(),
// rgba(), "transparent" and the basic names. Nothing else is drawn (no text).
// scrollView.contentSize is the bounds' size, each dimension replaced by the
// body's inline px width or height when it has one; it follows after every
// script turn.
class UIWebView : public UIView, public NSKeyValueCoding {
public:
    static std::shared_ptr<UIWebView> create(CGRect frame);
    explicit UIWebView(CGRect frame);
    ~UIWebView() override;
    std::string className() const override { return "UIWebView"; }

    // The user agent its requests carry.
    static constexpr const char* kUserAgent =
        "Mozilla/5.0 (iPhone; CPU iPhone OS 6_1 like Mac OS X) AppleWebKit/536.26 (KHTML, like Gecko) Mobile/10B141";
    // Turn limits beside the heap's: live timers per page, navigations
    // collected per turn (more are dropped and journaled), URL length. A
    // page's message URL can carry a whole ad, hundreds of KB; the bytes a
    // turn can collect stay bounded by the work each byte is charged.
    static constexpr std::size_t kMaxTimers = 1024;
    static constexpr std::size_t kMaxNavigationsPerTurn = 1000;
    static constexpr std::size_t kMaxURLLength = 1u << 20;
    // A fetched document or script, or an HTML string, larger than this
    // fails the load (or skips the script).
    static constexpr std::size_t kMaxBodyBytes = 8u << 20;
    // Scripts run per document; the rest are skipped (and journaled).
    static constexpr std::size_t kMaxScriptsPerDocument = 256;
    // A page's work across its turns, in the heap's units of work: it may
    // owe at most kPageWorkBurst, and pays back kPageWorkPerSecond units per
    // second of virtual time. A page that owes more (a third spent turn
    // budget within half a second, or thousands of small turns) is
    // stopped: its timers end, no script of it runs again and every later
    // turn, the host's too, ends at once as "page stopped" (journaled).
    // A turn the page starts itself (scripts, timers, events) costs at
    // least the engine's entry check (1/64 unit, about twice what a short
    // turn's bookkeeping takes in real time); the host's own evaluations
    // only the work they do beyond it.
    static constexpr double kPageWorkBurst = 2.5 * ScriptHeap::kTurnBudgetInterrupts;
    static constexpr double kPageWorkPerSecond = ScriptHeap::kTurnBudgetInterrupts;
    // A page whose turns run out of memory this many times (its heap full
    // even after a collection, ScriptHeap.h) is stopped the same way, as the
    // platform ends a web content process past its memory limit: each such
    // turn walks the whole full heap once, and a page that keeps filling it
    // would cost that on every call for as long as it is shown.
    static constexpr unsigned kOutOfMemoryTurnsPerPage = 3;
    // A page's own main-frame navigation loads no sooner than this many
    // seconds of virtual time after the page itself was loaded, so a page
    // that reloads itself cannot keep the clock from moving.
    static constexpr double kMinNavigationInterval = 0.001;
    // The document tree read for a page (the document, innerHTML) counts
    // against the page heap's cap; it may take this share of the room left,
    // since its engine form takes about twice as much again.
    static constexpr std::size_t kTreeShareOfRoom = 4;
    // Entries kept in the journal (the oldest go first), at most
    // kJournalBytes of texts and URLs in all; a text or URL longer than
    // kJournalTextBytes is cut, saying how many bytes were cut.
    static constexpr std::size_t kJournalCapacity = 4096;
    static constexpr std::size_t kJournalBytes = 1u << 20;
    static constexpr std::size_t kJournalTextBytes = 1024;
    // Pages kept in the back-forward list (the oldest go first).
    static constexpr std::size_t kHistoryCapacity = 100;

    std::shared_ptr<UIWebViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIWebViewDelegate>& delegate) { delegate_ = delegate; }
    const std::shared_ptr<UIScrollView>& scrollView() const { return scrollView_; }
    // "scrollView", so "scrollView.contentSize" can be observed on the web view.
    Value valueForKey(const std::string& key) const override;

    void loadHTMLStringBaseURL(const std::string& html, const std::shared_ptr<NSURL>& baseURL);
    void loadRequest(const std::shared_ptr<NSURLRequest>& request);
    void reload();
    void stopLoading();
    void goBack();
    void goForward();
    bool canGoBack() const { return historyIndex_ > 0; }
    bool canGoForward() const { return historyIndex_ + 1 < static_cast<long>(history_.size()); }
    // From the call that asks for a load until it finishes, fails or is refused.
    bool isLoading() const { return static_cast<bool>(load_) || queued_ > 0; }
    // The request of the page on show (or being loaded).
    std::shared_ptr<NSURLRequest> request() const { return request_; }

    // Runs the script in the page on show and answers its value as text: ""
    // for undefined, null, and a script that ended with an error.
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);

    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool v) { scalesPageToFit_ = v; }
    bool allowsInlineMediaPlayback() const { return allowsInlineMediaPlayback_; }
    void setAllowsInlineMediaPlayback(bool v) { allowsInlineMediaPlayback_ = v; }
    bool mediaPlaybackRequiresUserAction() const { return mediaPlaybackRequiresUserAction_; }
    void setMediaPlaybackRequiresUserAction(bool v) { mediaPlaybackRequiresUserAction_ = v; }
    bool mediaPlaybackAllowsAirPlay() const { return mediaPlaybackAllowsAirPlay_; }
    void setMediaPlaybackAllowsAirPlay(bool v) { mediaPlaybackAllowsAirPlay_ = v; }
    UIDataDetectorTypes dataDetectorTypes() const { return dataDetectorTypes_; }
    void setDataDetectorTypes(UIDataDetectorTypes v) { dataDetectorTypes_ = v; }

    void setFrame(CGRect frame) override;
    void setBounds(CGRect bounds) override;
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;

    // --- Driver ---
    // A person taps the element with this id: a finger through UITouchDriver
    // on the element's box (its px box when it has one, else the view's
    // centre), on the view's window; when the hit test puts the finger on
    // this view or one inside it, touchstart, touchend and click reach the
    // element and a link it is in is followed with type 0. False when the
    // page has no such element, or the finger lands elsewhere (a view laid
    // over the point takes the touch; a hidden view, one off its window or
    // on none is out of reach) and the page gets nothing.
    bool tap(const std::string& elementId);
    // The page (or the user) navigates the main frame: offered at once with
    // the type; allowed, it loads.
    void navigate(const std::string& url, UIWebViewNavigationType type);
    // A script turn in the page on show (journaled as "driver").
    ScriptHeap::Result runScript(const std::string& source);
    const std::deque<WebJournalEntry>& journal() const { return journal_; }
    std::vector<WebJournalEntry> evaluations() const;
    std::vector<WebJournalEntry> navigations() const;
    // Gives its memory back too, so a driver that clears it between
    // readings of the heap sees none of it.
    void clearJournal() {
        std::deque<WebJournalEntry>().swap(journal_);
        journalBytes_ = 0;
    }
    // Bytes of texts and URLs the journal holds.
    std::size_t journalBytes() const { return journalBytes_; }
    // The heap of the page on show (nullptr before the first page).
    const ScriptHeap* pageHeap() const;
    // The memory cap of the heaps of pages made from now on (a smaller one
    // lets a driver fill a page cheaply); ScriptHeap::kMemoryCap otherwise.
    void setPageMemoryCap(std::size_t bytes) { pageMemoryCap_ = bytes; }

    // Internal: the page and the load in progress.
    struct Page;
    struct Load;

private:
    std::shared_ptr<UIWebView> selfPtr() { return std::static_pointer_cast<UIWebView>(shared_from_this()); }
    void startLoad(std::shared_ptr<Load> load, bool alreadyOffered);
    bool offer(const std::shared_ptr<NSURLRequest>& request, UIWebViewNavigationType type, bool mainFrame);
    void begin(const std::shared_ptr<Load>& load);
    void fetch(const std::shared_ptr<Load>& load);
    void commit(const std::shared_ptr<Load>& load, const std::string& html, const std::shared_ptr<NSURL>& url);
    void continueScripts(const std::shared_ptr<Load>& load);
    void finish(const std::shared_ptr<Load>& load);
    void fail(const std::shared_ptr<Load>& load, const NSError& error);
    void cancelLoad(bool report);
    std::shared_ptr<Page> ensurePage();
    ScriptHeap::Result turn(const std::shared_ptr<Page>& page, const std::string& what,
                            const std::function<void(duk_context*)>& body, bool journal = true);
    void afterTurn(const std::shared_ptr<Page>& page);
    void offerPending(const std::shared_ptr<Page>& page);
    void fireTimer(const std::shared_ptr<Page>& page, int id);
    void chargeWork(const std::shared_ptr<Page>& page, double units);
    void stopPage(const std::shared_ptr<Page>& page, ScriptHeap::Outcome why, const std::string& text);
    void updateContentSize();
    void record(WebJournalEntry entry);

    friend struct WebViewNatives;

    std::weak_ptr<UIWebViewDelegate> delegate_;
    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<Page> page_;
    std::shared_ptr<Load> load_;
    std::shared_ptr<NSURLRequest> request_;
    struct HistoryItem {
        std::shared_ptr<NSURLRequest> request;
        std::optional<std::string> html;
        std::shared_ptr<NSURL> baseURL;
    };
    std::vector<HistoryItem> history_;
    long historyIndex_ = -1;
    std::uint64_t nextLoadId_ = 1;
    // Loads asked for and not yet offered; those older than stoppedBefore_ are dropped.
    int queued_ = 0;
    std::uint64_t stoppedBefore_ = 0;
    std::deque<WebJournalEntry> journal_;
    std::size_t journalBytes_ = 0;
    bool scalesPageToFit_ = false;
    bool allowsInlineMediaPlayback_ = false;
    bool mediaPlaybackRequiresUserAction_ = true;
    bool mediaPlaybackAllowsAirPlay_ = true;
    UIDataDetectorTypes dataDetectorTypes_ = UIDataDetectorTypeNone;
    std::size_t pageMemoryCap_ = ScriptHeap::kMemoryCap;
};
