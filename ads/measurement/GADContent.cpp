/*
 * Scores a piece of text and reduces it to a short fingerprint that depends on its wording. Text
 * is split into paragraphs, paragraphs into tokens, and tokens pass through a sliding window whose
 * rolling hash names each run of tokens, a shingle. A bounded heap keeps the highest-ranking
 * shingles, and the fingerprint is computed from those left in it. The heap and the total length
 * carry over from one text to the next, so the result covers all the text tokenized so far.
 */
#include "ads/measurement/GADContent.h"

#include <unicode/ustring.h>

#include <deque>
#include <limits>

#include "ads/foundation/GADBinaryHeap.h"
#include "ads/foundation/GADMurmurHash3.h"
#include "ads/foundation/GAD_GTMStringEncoding.h"
#include "ads/measurement/GADMeasurementSettings.h"
#include "platform/foundation/CommonDigest.h"
#include "platform/foundation/NSString.h"

namespace {

// Products of two residues are formed in 64 bits before reduction, so neither M nor B may exceed
// 2^32.
constexpr std::uint64_t M = kGADContentHashModulus;
constexpr std::uint64_t B = kGADContentHashBase;
constexpr std::int32_t kServedPenalty = 100;

// The upper bound passed is the largest value of the target type, which the narrowing cast relies
// on.
std::uint32_t unsignedSetting(const char* key, std::uint32_t fallback, std::uint32_t smallest = 0) {
    return static_cast<std::uint32_t>(
        GADIntegerSetting(key, smallest, std::numeric_limits<std::uint32_t>::max()).value_or(fallback));
}

std::int32_t signedSetting(const char* key, std::int32_t fallback) {
    return static_cast<std::int32_t>(GADIntegerSetting(key, std::numeric_limits<std::int32_t>::min(),
                                                       std::numeric_limits<std::int32_t>::max())
                                         .value_or(fallback));
}

// The token's hash read as a signed number, shifted to be non-negative and
// reduced; the one hash whose shifted sum is -1 wraps to 2^64 - 1 first.
std::uint64_t tokenValue(std::string_view token) {
    // Hash 0 gives 2147483647 and 0xFFFFFFFF, read as -1, gives 2147483646, both before reduction;
    // 0x80000000 is the one that wraps.
    auto h = static_cast<std::int32_t>(GADTokenHash(token));
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(h) + 2147483647) % M;
}

// Shingle order: fewer tokens first, then the smaller hash.
NSComparisonResult compareTupleOrder(const GADShingleHashTuple& a, const GADShingleHashTuple& b) {
    // This order decides which shingle the heap drops first: a short one ranks below every longer
    // one, whatever their hashes.
    if (a.shingle().size() != b.shingle().size())
        return a.shingle().size() < b.shingle().size() ? NSOrderedAscending : NSOrderedDescending;
    if (a.hashValue() != b.hashValue()) return a.hashValue() < b.hashValue() ? NSOrderedAscending : NSOrderedDescending;
    return NSOrderedSame;
}

NSComparisonResult compareTuples(const Value& a, const Value& b, void*) {
    auto ta = a.objectAs<GADShingleHashTuple>(), tb = b.objectAs<GADShingleHashTuple>();
    if (!ta || !tb) return NSOrderedSame;
    return compareTupleOrder(*ta, *tb);
}

std::u16string lowercasedEnUS(std::u16string_view text) {
    std::u16string out(text.size(), u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                             reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), "en_US",
                             &err);
    // Lowercasing can lengthen text: U+0130 becomes two units. ICU then returns the length needed,
    // and a second call with a buffer of that size completes the work.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(n), u'\0');
        // ICU functions return at once when handed an error code that is already a failure, so it
        // must be reset before the retry.
        err = U_ZERO_ERROR;
        n = u_strToLower(reinterpret_cast<UChar*>(out.data()), n, reinterpret_cast<const UChar*>(text.data()),
                         static_cast<int32_t>(text.size()), "en_US", &err);
    }
    // A result that exactly fills the buffer only sets a warning about the missing terminator,
    // which U_FAILURE does not count. On a real failure the text is used with its case unchanged.
    if (U_FAILURE(err)) return std::u16string(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Calls `paragraph` with each "\n"-separated piece of the text.
template <class F>
void forEachParagraph(std::string_view text, F&& paragraph) {
    std::size_t begin = 0;
    while (true) {
        std::size_t end = text.find('\n', begin);
        // "a\n\nb" gives "a", "" and "b", and a final newline gives one more empty piece; callers
        // drop short pieces by their own length test.
        paragraph(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
        if (end == std::string_view::npos) return;
        begin = end + 1;
    }
}

}  // namespace

std::uint32_t GADTokenHash(std::string_view utf8Token) {
    return GADMurmurHash3(utf8Token.data(), utf8Token.size(), 0);
}

// Squares its way up, so the recursion depth grows with the logarithm of the power. For 5 it takes
// B^2 from the call with 2, squares it to B^4 and multiplies by B for the odd remainder.
std::uint64_t GADModularPower(std::uint64_t power) {
    if (power == 0) return 1;
    if (power == 1) return B;
    std::uint64_t half = GADModularPower(power / 2);
    std::uint64_t result = (half * half) % M;
    return power % 2 ? (result * B) % M : result;
}

// The tokens of a paragraph pass through a window of `shingleLength`; each
// full window (or, for a short paragraph, all of it) is offered to the heap.
// Only the window is held, so memory does not grow with the paragraph.
class GADContent::ShingleStream {
public:
    explicit ShingleStream(GADContent& content) : content_(content), length_(content.shingleLength_) {}

    // The hash is a polynomial in B with the newest token weighted 1. With a window of three,
    // tokens a, b, c give a*B^2 + b*B + c; pushing d removes a*B^2, multiplies the rest by B and
    // adds d, leaving b*B^2 + c*B + d, all modulo M.
    void push(std::string token) {
        std::uint64_t v = tokenValue(token);
        if (window_.size() < length_) {
            hash_ = window_.empty() ? v : ((hash_ * B) % M + v) % M;
            window_.push_back({std::move(token), v});
            if (window_.size() == length_) offer();
            return;
        }
        // The weight of the oldest token, worked out only when a paragraph outgrows the window.
        // For a window of one it is B^0 = 1, so the old token is removed entirely.
        if (!power_) power_ = GADModularPower(length_ - 1);
        std::uint64_t f = (window_.front().value * *power_) % M;
        // Adding M first keeps the unsigned subtraction from going below zero, as both hash_ and f
        // are less than M.
        hash_ = (hash_ + M - f) % M;
        hash_ = (hash_ * B) % M;
        hash_ = (hash_ + v) % M;
        window_.pop_front();
        window_.push_back({std::move(token), v});
        offer();
    }

    // A paragraph shorter than the window gives one shingle of all its tokens.
    void finish() {
        // A full window was already offered by push, so only a shorter one is offered here.
        if (!window_.empty() && window_.size() < length_) offer();
        window_.clear();
    }

private:
    struct Token {
        std::string text;
        // Kept beside the text so that removing the token from the hash needs no second hashing.
        std::uint64_t value;
    };

    void offer() {
        // Asked before the tokens are copied, so a shingle the heap would refuse costs no strings.
        if (!content_.heapMayTake(hash_)) return;
        std::vector<std::string> shingle;
        shingle.reserve(window_.size());
        for (const Token& t : window_) shingle.push_back(t.text);
        content_.updateHeapWithHashShingle(hash_, std::move(shingle));
    }

    GADContent& content_;
    std::uint32_t length_;
    std::deque<Token> window_;
    std::uint64_t hash_ = 0;
    std::optional<std::uint64_t> power_;
};

// Settings are read once here, so a later change affects only objects created after it.
GADContent::GADContent(std::uint32_t sequenceNumber) : sequenceNumber_(sequenceNumber) {
    contentAgeWeight_ = signedSetting("/vozodo/ads/content_age_weight", 1);
    contentLengthWeight_ = signedSetting("/vozodo/ads/content_length_weight", 1);
    maximumShingleCount_ = unsignedSetting("/vozodo/ads/maximum_shingle_count", 10);
    minimumParagraphLength_ = unsignedSetting("/vozodo/ads/minimum_paragraph_length", 6);
    // A window of no tokens has no shingles to hash.
    shingleLength_ = unsignedSetting("/vozodo/ads/shingle_length", 6, 1);
    heap_ = std::make_shared<GADBinaryHeap>(compareTuples);
}

GADContent::~GADContent() = default;

std::uint32_t GADContent::shingleCount() const { return heap_->count(); }

std::vector<std::shared_ptr<GADShingleHashTuple>> GADContent::shingles() const {
    std::vector<std::shared_ptr<GADShingleHashTuple>> tuples;
    for (const Value& object : heap_->sortedObjects().value_or(Array()))
        if (auto tuple = object.objectAs<GADShingleHashTuple>()) tuples.push_back(tuple);
    return tuples;
}

void GADContent::updateContentWithText(std::string_view text) {
    if (text.empty()) return;
    // Lengths first: the score decides whether the text is tokenized at all.
    std::uint32_t total = contentTotalLength_;
    bool keptAny = false;
    forEachParagraph(text, [&](std::string_view paragraph) {
        std::uint64_t length = utf16Length(paragraph);
        if (length < minimumParagraphLength_) return;
        total += static_cast<std::uint32_t>(length);
        keptAny = true;
    });
    // The length is added up even when the score test below then turns the text away, so later
    // texts are judged on the running total.
    contentTotalLength_ = total;
    // With both weights 1, a total of 11 and sequence number 3, the candidate is 14. Unsigned
    // arithmetic makes large products wrap instead of being undefined, and lets negative weights
    // work modulo 2^32.
    std::uint32_t candidate = total * static_cast<std::uint32_t>(contentLengthWeight_) +
                              sequenceNumber_ * static_cast<std::uint32_t>(contentAgeWeight_);
    if (candidate <= static_cast<std::uint32_t>(score_)) return;
    score_ = static_cast<std::int32_t>(candidate);
    // The score has already been raised by now; a text with no paragraph long enough leaves the
    // heap and fingerprint alone.
    if (!keptAny) return;
    // Fetched once, so all paragraphs of this text are split by the same pair of tables even if an
    // update arrives meanwhile.
    GADCharacterSets::UnitClasses classes = GADCharacterSets::sharedInstance()->unitClasses();
    forEachParagraph(text, [&](std::string_view paragraph) {
        std::u16string units = toUTF16(paragraph);
        if (units.size() < minimumParagraphLength_) return;
        // Lowercasing follows the length test because it can change the length, and the test must
        // agree with the count made above.
        selectShinglesFromParagraph(lowercasedEnUS(units), classes);
    });
    fingerprint_ = shingleHash();
}

void GADContent::selectShinglesFromParagraph(std::u16string_view lowercased,
                                            const GADCharacterSets::UnitClasses& classes) {
    // One stream per paragraph, so no shingle spans two paragraphs.
    ShingleStream stream(*this);
    std::size_t tokenStart = 0, tokenLength = 0;
    auto emit = [&](std::size_t start, std::size_t length) {
        stream.push(fromUTF16(lowercased.substr(start, length)));
    };
    for (std::size_t i = 0; i < lowercased.size(); ++i) {
        char16_t unit = lowercased[i];
        // Tested first because a character can be in both classes: U+6F22 is in the built-in set
        // and also alphanumeric, and would otherwise join the run around it. With the default
        // sets, "ab", a space, U+6F22 and "c" give three tokens: "ab", U+6F22 and "c".
        if (classes.characterDelimited->contains(unit)) {
            if (tokenLength) emit(tokenStart, tokenLength);
            tokenLength = 0;
            emit(i, 1);
        } else if (classes.spaceDelimited->contains(unit)) {
            if (!tokenLength) tokenStart = i;
            ++tokenLength;
        } else if (tokenLength) {
            emit(tokenStart, tokenLength);
            tokenLength = 0;
        }
    }
    if (tokenLength) emit(tokenStart, tokenLength);
    stream.finish();
}

// Tokens are taken as given, without lowercasing or splitting, and form a single sequence.
void GADContent::selectShinglesFromTokens(const std::vector<std::string>& tokens) {
    ShingleStream stream(*this);
    for (const std::string& t : tokens) stream.push(t);
    stream.finish();
}

// While there is room any hash is accepted; afterwards it must exceed the minimum's hash, so an
// equal one is refused.
bool GADContent::heapMayTake(std::uint64_t hash) const {
    if (heap_->count() < maximumShingleCount_) return true;
    auto minimum = heap_->minimum().objectAs<GADShingleHashTuple>();
    // Only the hash is compared here, not the token count.
    return hash > (minimum ? minimum->hashValue() : 0);
}

void GADContent::updateHeapWithHashShingle(std::uint64_t hash, std::vector<std::string> shingle) {
    if (!heapMayTake(hash)) return;
    auto tuple = std::make_shared<GADShingleHashTuple>(std::move(shingle), hash);
    if (heap_->containsObject(Value(tuple))) return;
    heap_->addObject(Value(tuple));
    // Adding before removing lets the full order decide, so the newcomer itself may go: in a full
    // heap of six-token shingles, a two-token one with a larger hash passes the test above but
    // ranks lowest and is removed at once.
    if (heap_->count() > maximumShingleCount_) heap_->removedMinimum();
}

// Each shingle contributes the first four bytes of an MD5 over one byte per token, so ten shingles
// give 40 bytes before encoding. The bytes follow the order of shingles(), so changing the heap's
// comparison changes the fingerprint.
std::string GADContent::shingleHash() const {
    if (heap_->count() == 0) return std::string();
    Data out;
    for (const auto& tuple : shingles()) {
        Data bytes;
        bytes.reserve(tuple->shingle().size());
        for (const std::string& token : tuple->shingle()) {
            std::uint32_t g = GADTokenHash(token);
            // Folds the four bytes of the hash into one by XOR: 0x12345678 gives 0x78 ^ 0x56 ^
            // 0x34 ^ 0x12 = 0x08.
            bytes.push_back(static_cast<std::uint8_t>(g ^ (g >> 8) ^ (g >> 16) ^ (g >> 24)));
        }
        auto digest = md5(bytes.data(), bytes.size());
        out.insert(out.end(), digest.begin(), digest.begin() + 4);
    }
    return GAD_GTMStringEncoding::rfc4648Base64WebsafeStringEncoding()->encode(out);
}

// The limit is tested before subtracting, since signed overflow is undefined. A score of 40
// becomes -60, and one within 100 of the smallest value stops at that value.
void GADContent::deductServedPenalty() {
    // Saturates rather than overflowing a record that was served very often.
    score_ = score_ < std::numeric_limits<std::int32_t>::min() + kServedPenalty ? std::numeric_limits<std::int32_t>::min()
                                                                                 : score_ - kServedPenalty;
}
