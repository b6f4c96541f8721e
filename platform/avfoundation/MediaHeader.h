#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The facts a media resource's ISO base-media header gives: the movie
// header's ("mvhd") timescale and duration, and per track ("trak") its
// header's ("tkhd") ID and display size and its handler's ("hdlr") type
// ("vide", "soun", ...). Nothing else is read: no sample tables, no data.
struct MediaHeader {
    struct Track {
        std::uint32_t trackID = 0;
        double width = 0;   // points, from 16.16 fixed point
        double height = 0;
        std::string handlerType;  // four characters; empty when the track has no handler box
    };
    std::uint32_t timescale = 0;  // at least 1
    std::int64_t duration = 0;    // in timescale units, at least 0
    std::vector<Track> tracks;
};

enum class MediaHeaderStatus {
    Complete,  // the movie box was read
    NeedMore,  // the bytes so far end before the movie box does
    Invalid,   // malformed, or no movie box before the end
};

// The header must lie in the first kMaxMediaHeaderBytes of the resource (the
// movie box ahead of the media data, as files made for streaming have it):
// readers stop there, and a resource whose movie box is not complete by then
// is unreadable. Tracks past kMaxMediaTracks make the header invalid.
inline constexpr std::size_t kMaxMediaHeaderBytes = 1 << 20;
inline constexpr std::size_t kMaxMediaTracks = 64;

// Reads the leading `size` bytes of a resource; `atEnd` says there are no
// more. On Complete `out` holds the header; otherwise it is left unspecified.
MediaHeaderStatus readMediaHeader(const std::uint8_t* data, std::size_t size, bool atEnd, MediaHeader& out);
