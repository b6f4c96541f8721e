// Documents shaped like the three standard JSON benchmark documents, made
// here so that tests and benchmarks run on any clone: a numbers-heavy nest of
// arrays (map coordinates), many objects with the same keys (an event
// catalogue) and text with escapes and characters outside ASCII (a feed of
// short posts). The same size gives the same bytes on every machine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace jsondocs {

// A fixed sequence, so no library's distribution can change the documents.
class Numbers {
public:
    explicit Numbers(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

private:
    std::uint64_t state_;
};

inline void appendNumber(std::string& out, const char* format, double value) {
    char buf[40];
    std::snprintf(buf, sizeof buf, format, value);
    out += buf;
}

// Polygons of longitude and latitude pairs written with 15 to 17 digits, as
// map exports write them.
inline std::string coordinates(std::size_t features) {
    Numbers n(101);
    std::string out = "{\"type\":\"FeatureCollection\",\"features\":[";
    for (std::size_t f = 0; f < features; ++f) {
        if (f) out += ',';
        out += "{\"type\":\"Feature\",\"properties\":{\"name\":\"Region ";
        out += std::to_string(f);
        out += "\"},\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[";
        const std::size_t rings = 1 + n.below(3);
        for (std::size_t r = 0; r < rings; ++r) {
            out += r ? ",[" : "[";
            const std::size_t points = 20 + n.below(200);
            double lon = -140 + 90 * n.unit(), lat = 42 + 30 * n.unit();
            for (std::size_t p = 0; p < points; ++p) {
                lon += n.unit() * 0.02 - 0.01;
                lat += n.unit() * 0.02 - 0.01;
                out += p ? ",[" : "[";
                appendNumber(out, "%.15f", lon);
                out += ',';
                appendNumber(out, "%.17g", lat);
                out += ']';
            }
            out += ']';
        }
        out += "]}}";
    }
    return out + "]}";
}

// A catalogue of events and performances: the same dozen keys in every
// object, integer ids and arrays of ids, many nulls, and names with accents.
inline std::string catalogue(std::size_t events) {
    Numbers n(202);
    const char* const names[] = {"Orchestre de chambre", "Récital de piano", "Quatuor à cordes", "Opéra",
                                 "Ensemble baroque", "Chœur de chambre"};
    std::string out = "{\"areaNames\":{";
    for (std::size_t a = 0; a < 12; ++a) {
        out += a ? ",\"" : "\"";
        out += std::to_string(205705993 + a) + "\":\"" + names[a % 6] + " " +
               std::to_string(a) + "\"";
    }
    out += "},\"events\":{";
    for (std::size_t e = 0; e < events; ++e) {
        const std::string id = std::to_string(138586341 + e * 4);
        out += e ? ",\"" : "\"";
        out += id + "\":{\"description\":null,\"id\":" + id +
               ",\"logo\":null,\"name\":\"" + names[n.below(6)] + "\",\"subTopicIds\":[";
        const std::size_t topics = 1 + n.below(4);
        for (std::size_t t = 0; t < topics; ++t) {
            if (t) out += ',';
            out += std::to_string(337184269 + n.below(40));
        }
        out += "],\"subjectCode\":null,\"subtitle\":null,\"topicIds\":[324846099,107888604]}";
    }
    out += "},\"performances\":[";
    for (std::size_t p = 0; p < events * 2; ++p) {
        if (p) out += ',';
        out += std::string("{\"eventId\":") + std::to_string(138586341 + (p / 2) * 4) +
               ",\"id\":" + std::to_string(339887544 + p) + ",\"logo\":\"/images/logo-0042.png\"" +
               ",\"name\":null,\"prices\":[";
        const std::size_t prices = 1 + n.below(5);
        for (std::size_t q = 0; q < prices; ++q) {
            if (q) out += ',';
            out += std::string("{\"amount\":") + std::to_string(9025 * (1 + n.below(20))) +
                   ",\"audienceSubCategoryId\":337100890,\"seatCategoryId\":" + std::to_string(338937295 + q) + "}";
        }
        out += "],\"seatCategories\":[{\"areas\":[{\"areaId\":205705999,\"blockIds\":[]},{\"areaId\":205705998,"
               "\"blockIds\":[]}],\"seatCategoryId\":338937295}],\"seatMapImage\":null,\"start\":" +
               std::to_string(1372701600000ull + p * 86400000ull) + ",\"venueCode\":\"HALL_MAIN\"}";
    }
    return out + "]}";
}

// Posts with escaped and raw text outside ASCII, escaped slashes, quotation
// marks, line breaks and surrogate pairs, users nested in each post, 64-bit
// ids and booleans.
inline std::string feed(std::size_t posts) {
    Numbers n(303);
    const char* const pieces[] = {"hello ",
                                  "\\u3042\\u3089\\u3086\\u308b ",
                                  "ありがとう ",
                                  "caf\\u00e9 ",
                                  "naïve ",
                                  "\\\"quoted\\\" ",
                                  "line\\nbreak ",
                                  "http:\\/\\/t.co\\/x",
                                  "\\ud83d\\ude00 ",
                                  "😀 ",
                                  "tab\\there ",
                                  "#tag "};
    std::string out = "{\"statuses\":[";
    for (std::size_t p = 0; p < posts; ++p) {
        const std::uint64_t id = 505874924095815681ull + p * 7919;
        std::string text;
        const std::size_t words = 4 + n.below(14);
        for (std::size_t w = 0; w < words; ++w) text += pieces[n.below(std::size(pieces))];
        if (p) out += ',';
        out += std::string("{\"metadata\":{\"result_type\":\"recent\",\"iso_language_code\":\"ja\"},") +
               "\"created_at\":\"Sun Aug 31 00:29:15 +0000 2014\",\"id\":" + std::to_string(id) + ",\"id_str\":\"" +
               std::to_string(id) + "\",\"text\":\"" + text +
               "\",\"source\":\"<a href=\\\"http:\\/\\/example.org\\\" rel=\\\"nofollow\\\">client<\\/a>\","
               "\"truncated\":false,\"in_reply_to_status_id\":null,\"user\":{\"id\":" +
               std::to_string(1186275104 + n.below(50)) + ",\"name\":\"" + pieces[n.below(std::size(pieces))] +
               "\",\"screen_name\":\"user" + std::to_string(n.below(50)) +
               "\",\"location\":\"\",\"description\":\"" + text +
               "\",\"followers_count\":" + std::to_string(n.below(100000)) +
               ",\"verified\":false,\"profile_background_color\":\"C0DEED\",\"default_profile\":true},"
               "\"geo\":null,\"retweet_count\":" + std::to_string(n.below(300)) +
               ",\"entities\":{\"hashtags\":[],\"symbols\":[],\"urls\":[],\"user_mentions\":[{\"screen_name\":\"user" +
               std::to_string(n.below(50)) + "\",\"indices\":[3," + std::to_string(10 + n.below(10)) +
               "]}]},\"favorited\":false,\"retweeted\":" + (n.below(2) ? "true" : "false") + ",\"lang\":\"ja\"}";
    }
    return out + "],\"search_metadata\":{\"completed_in\":0.087,\"max_id\":505874924095815681,\"count\":" +
           std::to_string(posts) + "}}";
}

struct Document {
    const char* name;  // the standard document it stands in for
    std::string text;
};

// The three, each a few hundred bytes per unit of `scale`.
inline std::vector<Document> standIns(std::size_t scale) {
    return {{"canada.json", coordinates(scale)}, {"citm_catalog.json", catalogue(scale * 4)},
            {"twitter.json", feed(scale * 2)}};
}

}  // namespace jsondocs
