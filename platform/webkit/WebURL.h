#pragma once

#include <memory>
#include <string>
#include <string_view>

class NSURL;

// A URL as a page writes it, made into one the platform accepts: blanks
// around it dropped, every character RFC 3986 does not allow in a URL
// percent-encoded as UTF-8 bytes (a "%" that starts no escape, too, and a
// second "#"), then resolved against the base. nullptr when no URL results.
std::shared_ptr<NSURL> webURLFromPageText(std::string_view text, const std::shared_ptr<const NSURL>& base);
// The encoding step alone.
std::string webPercentEncodeForbidden(std::string_view text);
