#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ads/measurement/GADCharacterSets.h"
#include "platform/foundation/NSObject.h"

class GADBinaryHeap;

// One shingle kept by a content record: its tokens and its rolling hash.
class GADShingleHashTuple : public NSObject {
public:
    GADShingleHashTuple(std::vector<std::string> shingle, std::uint64_t hashValue)
        : shingle_(std::move(shingle)), hashValue_(hashValue) {}
    std::string className() const override { return "GADShingleHashTuple"; }
    const std::vector<std::string>& shingle() const { return shingle_; }
    std::uint64_t hashValue() const { return hashValue_; }

private:
    std::vector<std::string> shingle_;
    std::uint64_t hashValue_;
};

// The rolling hash's modulus and base (both prime).
inline constexpr std::uint64_t kGADContentHashModulus = 1073807359;  // 0x4000FFFF
inline constexpr std::uint64_t kGADContentHashBase = 16785407;       // 0x1001FFF

// MurmurHash3 (x86, 32-bit, seed 0) of the token's UTF-8 bytes.
std::uint32_t GADTokenHash(std::string_view utf8Token);
// The base to a power, modulo the modulus.
std::uint64_t GADModularPower(std::uint64_t power);

// The text of one walk over the application's views, reduced to a short
// fingerprint: paragraphs long enough are tokenized, runs of
// `shingleLength` tokens hashed with a rolling polynomial hash, and the
// shingles with the largest hashes kept in a bounded heap. Memory stays
// bounded by the heap however much text goes through. Used by one queue at
// a time.
class GADContent : public NSObject {
public:
    // initWithSequenceNumber: reads the weights and sizes from the settings.
    explicit GADContent(std::uint32_t sequenceNumber);
    ~GADContent() override;
    std::string className() const override { return "GADContent"; }

    void updateContentWithText(std::string_view text);
    void deductServedPenalty();

    const std::string& fingerprint() const { return fingerprint_; }
    std::int32_t score() const { return score_; }
    std::uint32_t sequenceNumber() const { return sequenceNumber_; }

    // Exposed for the steps that make up updateContentWithText.
    void selectShinglesFromTokens(const std::vector<std::string>& tokens);
    void updateHeapWithHashShingle(std::uint64_t hash, std::vector<std::string> shingle);
    std::string shingleHash() const;

    std::int32_t contentAgeWeight() const { return contentAgeWeight_; }
    std::int32_t contentLengthWeight() const { return contentLengthWeight_; }
    std::uint32_t contentTotalLength() const { return contentTotalLength_; }
    std::uint32_t maximumShingleCount() const { return maximumShingleCount_; }
    std::uint32_t minimumParagraphLength() const { return minimumParagraphLength_; }
    std::uint32_t shingleLength() const { return shingleLength_; }
    std::uint32_t shingleCount() const;
    // The kept shingles in shingle order (fewer tokens, then smaller hash, first).
    std::vector<std::shared_ptr<GADShingleHashTuple>> shingles() const;

private:
    class ShingleStream;
    bool heapMayTake(std::uint64_t hash) const;
    void selectShinglesFromParagraph(std::u16string_view lowercased, const GADCharacterSets::UnitClasses& classes);

    std::int32_t contentAgeWeight_ = 1;
    std::int32_t contentLengthWeight_ = 1;
    std::uint32_t contentTotalLength_ = 0;
    std::shared_ptr<GADBinaryHeap> heap_;
    std::uint32_t maximumShingleCount_ = 10;
    std::uint32_t minimumParagraphLength_ = 6;
    std::uint32_t shingleLength_ = 6;
    std::string fingerprint_;
    std::int32_t score_ = 0;
    std::uint32_t sequenceNumber_;
};
