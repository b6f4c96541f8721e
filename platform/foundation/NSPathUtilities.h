#pragma once

#include <string>
#include <string_view>
#include <vector>

// Where the platform keeps an application's folders.
enum NSSearchPathDirectory : unsigned long {
    NSLibraryDirectory = 5,
    NSDocumentDirectory = 9,
    NSCachesDirectory = 13,
    NSApplicationSupportDirectory = 14,
};

enum NSSearchPathDomainMask : unsigned long {
    NSUserDomainMask = 1,
    NSLocalDomainMask = 2,
    NSNetworkDomainMask = 4,
    NSSystemDomainMask = 8,
    NSAllDomainsMask = 0x0ffff,
};

// The current device's folders of that kind. A phone application only has
// the user domain: other domains and unknown kinds give an empty list. With
// expandTilde false the paths start with "~" instead of the home folder.
// Documents, Library, Library/Caches and tmp exist on a device from the start
// and are made here when missing; Application Support is the app's to create.
std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             NSSearchPathDomainMask domainMask, bool expandTilde);
// The current device's sandbox home.
std::string NSHomeDirectory();
// The current device's temporary folder, with a trailing slash.
std::string NSTemporaryDirectory();

// Path text, as the platform's string path operations treat it: runs of
// slashes count as one and a trailing slash is not a component.
std::string stringByAppendingPathComponent(std::string_view path, std::string_view component);
std::string lastPathComponent(std::string_view path);
// The text after the last dot of the last component; empty when there is
// none or the dot starts the component (".profile").
std::string pathExtension(std::string_view path);
std::string stringByDeletingLastPathComponent(std::string_view path);
std::string stringByDeletingPathExtension(std::string_view path);
// An extension holding a slash, or a path with no last component ("", "/"),
// leaves the path unchanged (the platform answers nil there).
std::string stringByAppendingPathExtension(std::string_view path, std::string_view extension);
// "/tmp/a/" -> {"/", "tmp", "a", "/"}; "tmp/a" -> {"tmp", "a"}.
std::vector<std::string> pathComponents(std::string_view path);
// A leading "~" or "~/" becomes the current device's home folder.
std::string stringByExpandingTildeInPath(std::string_view path);
// The tilde expanded, "." components dropped and each ".." taking away the
// component before it (never the root), runs of slashes collapsed.
std::string stringByStandardizingPath(std::string_view path);
