/*
 * Parses the start of an ISO base-media resource just far enough to fill a MediaHeader.
 * readMediaHeader walks the top-level boxes until it meets the movie box; readMovie, readTrack and
 * the two header readers then descend through views into the caller's bytes. Only the top level
 * can answer that more bytes are needed: the movie box is complete by the time it is entered, so a
 * box that runs short inside it makes the header invalid. Nothing is kept between calls, so a
 * caller with more bytes passes them again from the first one.
 */
#include "platform/avfoundation/MediaHeader.h"

#include <limits>
#include <optional>

namespace {

struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
};

// Reads n bytes, most significant first: 00 00 01 02 gives 258. Past n = 8 the leading bytes would
// be shifted out.
std::uint64_t bigEndian(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// One box: its type and body within the enclosing bytes.
struct Box {
    std::string type;
    Bytes body;
    std::size_t end;  // offset just past the box in the enclosing bytes
};

enum class BoxRead { Ok, Short, Bad };

// The box at `at`. A size of 0 runs to the end of the enclosing bytes, which
// only counts once they are all there (`atEnd`).
BoxRead boxAt(Bytes in, std::size_t at, bool atEnd, Box& box) {
    // Needs at <= in.size, which both walking loops keep; otherwise this subtraction would wrap
    // around.
    if (in.size - at < 8) return BoxRead::Short;
    const std::uint8_t* p = in.data + at;
    std::uint64_t size = bigEndian(p, 4);
    std::size_t head = 8;
    // A size of 1 says that the real size follows the type as 64 bits, which makes the head 16
    // bytes long.
    if (size == 1) {
        if (in.size - at < 16) return BoxRead::Short;
        size = bigEndian(p + 8, 8);
        head = 16;
    } else if (size == 0) {
        if (!atEnd) return BoxRead::Short;
        size = in.size - at;
    }
    // The size counts the box's own head. Refusing anything smaller keeps the body length below
    // from wrapping and makes each accepted box at least 8 bytes long, so the walks always
    // advance.
    if (size < head) return BoxRead::Bad;
    box.type.assign(reinterpret_cast<const char*>(p + 4), 4);
    // Compared in 64 bits, before the narrowing casts. The type is already set here, but body and
    // end are not.
    if (size > in.size - at) return BoxRead::Short;
    box.body = Bytes{p + head, static_cast<std::size_t>(size) - head};
    box.end = at + static_cast<std::size_t>(size);
    return BoxRead::Ok;
}

// The child boxes of a complete container, in order; nullopt when one of
// them runs past the container.
std::optional<std::vector<Box>> children(Bytes body) {
    std::vector<Box> out;
    std::size_t at = 0;
    while (at < body.size) {
        Box box;
        // The container is complete, so a child of size 0 runs to the container's end. One to
        // seven stray bytes after the last child are too short for a head and fail the whole list.
        if (boxAt(body, at, true, box) != BoxRead::Ok) return std::nullopt;
        out.push_back(box);
        at = box.end;
    }
    return out;
}

// Version 1 stores the two times and the duration in 64 bits instead of 32, which moves the
// timescale from offset 12 to offset 20.
bool readMovieHeader(Bytes b, MediaHeader& out) {
    if (b.size < 4) return false;
    const int version = b.data[0];
    std::uint64_t timescale, duration;
    if (version == 1) {
        if (b.size < 4 + 8 + 8 + 4 + 8) return false;
        timescale = bigEndian(b.data + 20, 4);
        duration = bigEndian(b.data + 24, 8);
    } else if (version == 0) {
        if (b.size < 4 + 4 + 4 + 4 + 4) return false;
        timescale = bigEndian(b.data + 12, 4);
        duration = bigEndian(b.data + 16, 4);
    } else {
        return false;
    }
    // A 64-bit duration with its top bit set would turn negative in the cast below.
    if (timescale < 1 || timescale > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ||
        duration > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return false;
    }
    out.timescale = static_cast<std::uint32_t>(timescale);
    out.duration = static_cast<std::int64_t>(duration);
    return true;
}

bool readTrackHeader(Bytes b, MediaHeader::Track& track) {
    if (b.size < 4) return false;
    const int version = b.data[0];
    // With the fixed fields added below, version 0 has its ID at 12 and its size at 76, needing 84
    // bytes; version 1 has them at 20 and 88, needing 96.
    std::size_t idAt, sizeAt;
    if (version == 1) {
        idAt = 4 + 8 + 8;
        sizeAt = idAt + 4 + 4 + 8;
    } else if (version == 0) {
        idAt = 4 + 4 + 4;
        sizeAt = idAt + 4 + 4 + 4;
    } else {
        return false;
    }
    // reserved (8), layer, alternate group, volume, reserved (2 each), matrix (36)
    sizeAt += 8 + 8 + 36;
    if (b.size < sizeAt + 8) return false;
    track.trackID = static_cast<std::uint32_t>(bigEndian(b.data + idAt, 4));
    // The raw value 0x01400000 becomes 320.
    track.width = static_cast<double>(bigEndian(b.data + sizeAt, 4)) / 65536.0;
    track.height = static_cast<double>(bigEndian(b.data + sizeAt + 4, 4)) / 65536.0;
    return true;
}

// A track must have a header box, while its media box is optional. A handler box too short to hold
// its type is passed over, leaving handlerType empty.
bool readTrack(Bytes body, MediaHeader::Track& track) {
    auto boxes = children(body);
    if (!boxes) return false;
    bool haveHeader = false;
    for (const Box& box : *boxes) {
        if (box.type == "tkhd") {
            if (!readTrackHeader(box.body, track)) return false;
            haveHeader = true;
        } else if (box.type == "mdia") {
            auto media = children(box.body);
            if (!media) return false;
            for (const Box& inner : *media) {
                // version and flags, pre-defined, then the handler type
                if (inner.type == "hdlr" && inner.body.size >= 12) {
                    track.handlerType.assign(reinterpret_cast<const char*>(inner.body.data + 8), 4);
                }
            }
        }
    }
    return haveHeader;
}

bool readMovie(Bytes body, MediaHeader& out) {
    auto boxes = children(body);
    if (!boxes) return false;
    bool haveHeader = false;
    // A reused `out` would otherwise keep the tracks of an earlier read.
    out.tracks.clear();
    for (const Box& box : *boxes) {
        if (box.type == "mvhd") {
            if (!readMovieHeader(box.body, out)) return false;
            haveHeader = true;
        } else if (box.type == "trak") {
            // Tested before the push, so the 64th track is accepted and the 65th fails.
            if (out.tracks.size() == kMaxMediaTracks) return false;
            MediaHeader::Track track;
            if (!readTrack(box.body, track)) return false;
            out.tracks.push_back(std::move(track));
        }
    }
    return haveHeader;
}

}  // namespace

MediaHeaderStatus readMediaHeader(const std::uint8_t* data, std::size_t size, bool atEnd, MediaHeader& out) {
    // Beyond the limit the input counts as ended, so an unfinished movie box gives Invalid and the
    // caller is not asked for bytes that would never be looked at.
    if (size > kMaxMediaHeaderBytes) {
        size = kMaxMediaHeaderBytes;
        atEnd = true;
    }
    const Bytes in{data, size};
    std::size_t at = 0;
    while (at < size) {
        Box box;
        switch (boxAt(in, at, atEnd, box)) {
        case BoxRead::Bad:
            return MediaHeaderStatus::Invalid;
        case BoxRead::Short:
            // A box ahead of the movie box must be present in full before the walk can step over
            // it.
            return atEnd ? MediaHeaderStatus::Invalid : MediaHeaderStatus::NeedMore;
        case BoxRead::Ok:
            break;
        }
        if (box.type == "moov") return readMovie(box.body, out) ? MediaHeaderStatus::Complete : MediaHeaderStatus::Invalid;
        at = box.end;
    }
    return atEnd ? MediaHeaderStatus::Invalid : MediaHeaderStatus::NeedMore;
}
