// A media resource's header comes from a server or a file: any bytes, handed
// over in pieces as a transfer would, must be read or refused cleanly, and a
// header read from the first pieces must be the one the whole gives.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include "platform/avfoundation/MediaHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte sets the piece size; the rest is the resource.
    const std::size_t piece = 1 + data[0];
    ++data;
    --size;
    MediaHeader early;
    bool earlyComplete = false;
    for (std::size_t have = 0; have < size && !earlyComplete;) {
        have = std::min(size, have + piece);
        const MediaHeaderStatus status = readMediaHeader(data, have, false, early);
        if (status == MediaHeaderStatus::Invalid) return 0;
        earlyComplete = status == MediaHeaderStatus::Complete;
    }
    MediaHeader whole;
    const MediaHeaderStatus status = readMediaHeader(data, size, true, whole);
    if (earlyComplete) {
        if (status != MediaHeaderStatus::Complete || whole.duration != early.duration ||
            whole.timescale != early.timescale || whole.tracks.size() != early.tracks.size()) {
            std::abort();
        }
    }
    if (status == MediaHeaderStatus::Complete && (whole.timescale < 1 || whole.duration < 0 ||
                                                  whole.tracks.size() > kMaxMediaTracks)) {
        std::abort();
    }
    return 0;
}
