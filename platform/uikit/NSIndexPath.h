#pragma once

#include <compare>
#include <ostream>
#include <string>

// A row's place in a table: its section and its row within the section.
// Index paths order by section, then by row.
class NSIndexPath {
public:
    NSIndexPath() = default;
    static NSIndexPath indexPathForRowInSection(long row, long section) { return NSIndexPath(section, row); }

    long section() const { return section_; }
    long row() const { return row_; }

    std::string description() const {
        return "<NSIndexPath> {length = 2, path = " + std::to_string(section_) + " - " + std::to_string(row_) + "}";
    }

    friend auto operator<=>(const NSIndexPath&, const NSIndexPath&) = default;
    friend bool operator==(const NSIndexPath&, const NSIndexPath&) = default;
    friend std::ostream& operator<<(std::ostream& out, const NSIndexPath& path) {
        return out << "[" << path.section_ << ", " << path.row_ << "]";
    }

private:
    NSIndexPath(long section, long row) : section_(section), row_(row) {}

    // Declared section first: the defaulted ordering compares in this order.
    long section_ = 0;
    long row_ = 0;
};
