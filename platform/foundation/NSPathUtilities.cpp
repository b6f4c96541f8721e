/*
 * Finds the folders of the current device's application and takes path text apart or puts it
 * together. The folder functions ask Device for the home or temporary directory, and creating a
 * missing folder is a side effect of some of them. Most text functions first pass their input
 * through collapsed(), so the index helpers can rely on single slashes and no trailing one.
 * Standardizing builds on the others: it expands the tilde, splits with pathComponents and joins
 * what is left.
 */
#include "platform/foundation/NSPathUtilities.h"

#include <filesystem>
#include <system_error>

#include "platform/sim/Device.h"

namespace {

// Runs of slashes become one; a trailing slash goes unless it is the root.
std::string collapsed(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        // The test looks at the output, not the input, so "a///b" keeps one slash and at most one
        // can be left at the end for the pop below.
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Index where the last component of a collapsed path starts.
std::size_t lastComponentStart(const std::string& c) {
    auto slash = c.rfind('/');
    // For "/" this is 1, the end of the text, so callers deal with the root before they use the
    // index.
    return slash == std::string::npos ? 0 : slash + 1;
}

// Index of the dot that starts the extension of a collapsed path, or npos.
std::size_t extensionDot(const std::string& c) {
    if (c == "/") return std::string::npos;
    const std::size_t start = lastComponentStart(c);
    const std::size_t dot = c.rfind('.');
    // Refuses a dot in an earlier folder as well as a leading one: in "a.b/c" the dot is at 1 and
    // the component starts at 4. In "a.tar.gz" the dot at 5 counts.
    if (dot == std::string::npos || dot <= start) return std::string::npos;
    return dot;
}

std::string relativeToHome(NSSearchPathDirectory directory) {
    switch (directory) {
    case NSDocumentDirectory: return "Documents";
    case NSLibraryDirectory: return "Library";
    case NSCachesDirectory: return "Library/Caches";
    case NSApplicationSupportDirectory: return "Library/Application Support";
    }
    // A value outside the cases ends up here, and the caller reads the empty text as an unknown
    // kind.
    return {};
}

}  // namespace

std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             NSSearchPathDomainMask domainMask, bool expandTilde) {
    Device& device = Device::require("NSSearchPathForDirectoriesInDomains");
    // A bit test, so NSAllDomainsMask passes too.
    if (!(domainMask & NSUserDomainMask)) return {};
    const std::string relative = relativeToHome(directory);
    if (relative.empty()) return {};
    if (directory != NSApplicationSupportDirectory) {
        // With an error code the call does not throw when the folder can't be made; the path is
        // returned all the same.
        std::error_code ec;
        std::filesystem::create_directories(device.homeDirectory() / relative, ec);
    }
    if (!expandTilde) return {"~/" + relative};
    return {(device.homeDirectory() / relative).string()};
}

std::string NSHomeDirectory() {
    return Device::require("NSHomeDirectory").homeDirectory().string();
}

std::string NSTemporaryDirectory() {
    Device& device = Device::require("NSTemporaryDirectory");
    std::error_code ec;
    std::filesystem::create_directories(device.temporaryDirectory(), ec);
    return collapsed(device.temporaryDirectory().string()) + "/";
}

std::string stringByAppendingPathComponent(std::string_view path, std::string_view component) {
    // Without this case an empty path plus "a" would become the absolute "/a".
    if (path.empty()) return collapsed(component);
    std::string joined(path);
    // The slash is added without looking, since collapsed() folds extras: "/tmp/" and "/a" join to
    // "/tmp///a" and come out as "/tmp/a".
    joined += '/';
    joined += component;
    return collapsed(joined);
}

std::string lastPathComponent(std::string_view path) {
    const std::string c = collapsed(path);
    if (c == "/") return c;
    return c.substr(lastComponentStart(c));
}

std::string pathExtension(std::string_view path) {
    const std::string c = collapsed(path);
    const std::size_t dot = extensionDot(c);
    return dot == std::string::npos ? std::string() : c.substr(dot + 1);
}

std::string stringByDeletingLastPathComponent(std::string_view path) {
    const std::string c = collapsed(path);
    if (c == "/") return c;
    const std::size_t slash = c.rfind('/');
    // "a" has no parent and gives empty text, "/a" gives the root, and "/a/b" gives "/a".
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return c.substr(0, slash);
}

std::string stringByDeletingPathExtension(std::string_view path) {
    const std::string c = collapsed(path);
    const std::size_t dot = extensionDot(c);
    return dot == std::string::npos ? c : c.substr(0, dot);
}

std::string stringByAppendingPathExtension(std::string_view path, std::string_view extension) {
    const std::string c = collapsed(path);
    // The refused cases return the path as it was passed, not its collapsed form.
    if (extension.find('/') != std::string_view::npos || c.empty() || c == "/") return std::string(path);
    return c + "." + std::string(extension);
}

std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> out;
    if (path.empty()) return out;
    std::size_t i = 0;
    if (path[0] == '/') {
        out.emplace_back("/");
        while (i < path.size() && path[i] == '/') ++i;
    }
    while (i < path.size()) {
        const std::size_t slash = path.find('/', i);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        out.emplace_back(path.substr(i, end - i));
        i = end;
        while (i < path.size() && path[i] == '/') ++i;
    }
    if (path.size() > 1 && path.back() == '/' && out.size() > 1) out.emplace_back("/");
    return out;
}

std::string stringByExpandingTildeInPath(std::string_view path) {
    // Only "~" alone or before a slash stands for home; "~other/x" stays as text.
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) return collapsed(path);
    return collapsed(NSHomeDirectory() + std::string(path.substr(1)));
}

std::string stringByStandardizingPath(std::string_view path) {
    const std::string expanded = stringByExpandingTildeInPath(path);
    std::vector<std::string> kept;
    for (const auto& component : pathComponents(expanded)) {
        if (component == ".") continue;
        // "a/../b" becomes "b". In a relative path a ".." with nothing before it to remove is
        // kept, so "../../a" stays whole; right after the root it is dropped by the next test.
        if (component == ".." && !kept.empty() && kept.back() != "/" && kept.back() != "..") {
            kept.pop_back();
            continue;
        }
        if (component == ".." && !kept.empty() && kept.back() == "/") continue;
        if (component == "/" && !kept.empty()) continue;  // a trailing slash
        kept.push_back(component);
    }
    std::string out;
    for (const auto& component : kept) out = out.empty() ? component : stringByAppendingPathComponent(out, component);
    return out;
}
