#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes tiny ISO base-media headers: the boxes the media stand-in reads,
// with the fields around them zero.
namespace testsupport::media {

inline std::string be(std::uint64_t v, int n) {
    std::string out;
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

inline std::string box(const std::string& type, const std::string& body) {
    return be(8 + body.size(), 4) + type + body;
}

// version 0: 32-bit times; version 1: 64-bit.
inline std::string mvhd(std::uint32_t timescale, std::uint64_t duration, int version = 0) {
    std::string body = be(static_cast<std::uint64_t>(version) << 24, 4);
    if (version == 1) {
        body += be(0, 8) + be(0, 8) + be(timescale, 4) + be(duration, 8);
    } else {
        body += be(0, 4) + be(0, 4) + be(timescale, 4) + be(duration, 4);
    }
    body += std::string(80, '\0');  // rate, volume, matrix, next track ID and the rest
    return box("mvhd", body);
}

inline std::string tkhd(std::uint32_t trackID, double width, double height, int version = 0) {
    std::string body = be(static_cast<std::uint64_t>(version) << 24, 4);
    if (version == 1) {
        body += be(0, 8) + be(0, 8) + be(trackID, 4) + be(0, 4) + be(0, 8);
    } else {
        body += be(0, 4) + be(0, 4) + be(trackID, 4) + be(0, 4) + be(0, 4);
    }
    body += std::string(8 + 8 + 36, '\0');
    body += be(static_cast<std::uint64_t>(width * 65536), 4) + be(static_cast<std::uint64_t>(height * 65536), 4);
    return box("tkhd", body);
}

inline std::string hdlr(const std::string& type) {
    return box("hdlr", be(0, 4) + be(0, 4) + type + std::string(12, '\0') + std::string("handler") + '\0');
}

inline std::string trak(std::uint32_t trackID, const std::string& type, double width = 0, double height = 0) {
    return box("trak", tkhd(trackID, width, height) + box("mdia", box("mdhd", std::string(24, '\0')) + hdlr(type)));
}

inline std::string ftyp() { return box("ftyp", "isom" + be(0, 4) + "isommp42"); }

// A streamable file: the movie box ahead of a little media data. Duration in
// seconds at timescale 600; a 640x360 video track 1 and an audio track 2.
inline std::string movie(double seconds, const std::string& extraTracks = {}) {
    const std::string moov = box("moov", mvhd(600, static_cast<std::uint64_t>(seconds * 600)) +
                                             trak(1, "vide", 640, 360) + trak(2, "soun") + extraTracks);
    return ftyp() + moov + box("mdat", std::string(64, '\x11'));
}

}  // namespace testsupport::media
