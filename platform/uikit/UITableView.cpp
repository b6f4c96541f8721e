/*
 * Shows the rows of a data source as a column of cells, holding cells only for rows in sight. Rows
 * are counted and measured on first need; their tops and heights in sections_ then answer
 * questions of geometry without cells. Scrolling asks for layout, and the layout pass moves cells
 * that left sight to the reuse pool before requesting the missing ones. Inserting and deleting
 * rows compares the data source's new counts with the old ones, renumbers the shown cells and the
 * selection, and measures again.
 */
#include "platform/uikit/UITableView.h"

#include <algorithm>
#include <set>

#include "platform/foundation/NSError.h"

UITableView::UITableView() = default;

UITableView::UITableView(CGRect frame, UITableViewStyle style) : UIScrollView(frame), style_(style) {}

void UITableView::setDelegate(const std::shared_ptr<UITableViewDelegate>& delegate) {
    // Kept twice: here with its table type for the row callbacks, and in the base class for the
    // scrolling ones.
    tableDelegate_ = delegate;
    UIScrollView::setDelegate(delegate);
}

void UITableView::setRowHeight(CGFloat height) {
    rowHeight_ = height;
    // Before the first load there is nothing to measure again; loadRows will use the new height.
    if (!loaded_) return;
    // The counts come from the last measurement, not the data source, so a new height cannot bring
    // in data changes that were never announced.
    std::vector<long> counts;
    for (const auto& s : sections_) counts.push_back(static_cast<long>(s.heights.size()));
    measure(counts);
    setNeedsLayout();
}

void UITableView::setBounds(CGRect bounds) {
    // Compared before the base class stores the new bounds. Both setContentOffset and zooming move
    // the content through setBounds, so the test belongs here.
    bool moved = bounds.origin != this->bounds().origin;
    UIScrollView::setBounds(bounds);
    // Scrolling brings other rows into sight.
    if (moved) setNeedsLayout();
}

// --- Data ---

std::vector<long> UITableView::askRowCounts() {
    std::vector<long> counts;
    auto source = dataSource();
    // Without a data source the table has no sections at all.
    if (!source) return counts;
    auto me = selfPtr();
    // A data source that gives no section count has one section. Negative counts become 0, here
    // and for the rows, as they are used as sizes later.
    long sections = std::max(0L, source->numberOfSectionsInTableView(me).value_or(1));
    for (long s = 0; s < sections; ++s) counts.push_back(std::max(0L, source->tableViewNumberOfRowsInSection(me, s)));
    return counts;
}

void UITableView::measure(const std::vector<long>& counts) {
    auto me = selfPtr();
    auto d = delegate();
    sections_.assign(counts.size(), Section{});
    // Runs on across sections, so tops are content coordinates. Heights of 44, 60 and 44 give tops
    // 0, 44 and 104 and a content height of 148.
    CGFloat y = 0;
    for (std::size_t s = 0; s < counts.size(); ++s) {
        Section& section = sections_[s];
        section.tops.reserve(static_cast<std::size_t>(counts[s]));
        section.heights.reserve(static_cast<std::size_t>(counts[s]));
        for (long r = 0; r < counts[s]; ++r) {
            // The table's row height applies unless the delegate answers for this row.
            CGFloat h = rowHeight_;
            if (d) {
                if (auto asked = d->tableViewHeightForRowAtIndexPath(
                        me, NSIndexPath::indexPathForRowInSection(r, static_cast<long>(s)))) {
                    h = *asked;
                }
            }
            // A negative height would break the ascending order of row ends that
            // updateVisibleCells searches by halving.
            h = std::max<CGFloat>(0, h);
            section.tops.push_back(y);
            section.heights.push_back(h);
            y += h;
        }
    }
    contentHeight_ = y;
    setContentSize(CGSizeMake(bounds().size.width, contentHeight_));
}

void UITableView::loadRows() {
    measure(askRowCounts());
    loaded_ = true;
    // The map is emptied before the cells are pooled, so the next layout asks the data source for
    // the visible rows anew.
    auto cells = std::move(visible_);
    visible_.clear();
    for (auto& [path, cell] : cells) enqueue(cell);
    // The selection is kept by position: it survives a reload if the path still exists, whatever
    // data the row now holds.
    if (selected_ && !contains(*selected_)) selected_.reset();
    setNeedsLayout();
}

void UITableView::reloadData() { loadRows(); }

bool UITableView::contains(const NSIndexPath& indexPath) const {
    // The tests for negative numbers must come before the conversions to unsigned.
    if (indexPath.section() < 0 || indexPath.section() >= static_cast<long>(sections_.size())) return false;
    const auto& section = sections_[static_cast<std::size_t>(indexPath.section())];
    return indexPath.row() >= 0 && indexPath.row() < static_cast<long>(section.heights.size());
}

void UITableView::insertRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths,
                                         UITableViewRowAnimation animation) {
    applyUpdate(indexPaths, true, animation);
}

void UITableView::deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths,
                                         UITableViewRowAnimation animation) {
    applyUpdate(indexPaths, false, animation);
}

void UITableView::applyUpdate(const std::vector<NSIndexPath>& indexPaths, bool inserting,
                              UITableViewRowAnimation animation) {
    lastRowAnimation_ = animation;
    if (!loaded_) {
        // Nothing is shown yet: the rows are simply read as they are now.
        loadRows();
        // The given paths are not checked in this case.
        return;
    }
    const char* verb = inserting ? "insert" : "delete";
    // The data source must already hold the changed data when rows are inserted or deleted, since
    // the counts it gives now are taken as those after the update.
    std::vector<long> counts = askRowCounts();
    if (counts.size() != sections_.size()) {
        throw NSException(NSInternalInconsistencyException,
                          "Invalid update: invalid number of sections. The number of sections contained in the "
                          "table view after the update (" +
                              std::to_string(counts.size()) + ") must be equal to the number before the update (" +
                              std::to_string(sections_.size()) + ").");
    }
    // Sets, so a path given twice counts as one row, and the rows come out in ascending order for
    // the steps below.
    std::vector<std::set<long>> changed(sections_.size());
    for (const auto& path : indexPaths) {
        if (path.section() < 0 || path.section() >= static_cast<long>(sections_.size())) {
            throw NSException(NSInternalInconsistencyException, std::string("attempt to ") + verb + " row " +
                                                                    std::to_string(path.row()) + " into section " +
                                                                    std::to_string(path.section()) +
                                                                    ", but there are only " +
                                                                    std::to_string(sections_.size()) + " sections");
        }
        changed[static_cast<std::size_t>(path.section())].insert(path.row());
    }
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        long before = static_cast<long>(sections_[s].heights.size());
        long after = counts[s];
        long n = static_cast<long>(changed[s].size());
        // Inserted rows are numbered as after the update, deleted ones as before it. With 3 rows,
        // inserting row 3 is valid if the data source now reports 4, but deleting row 3 is not.
        long limit = inserting ? after : before;
        // The set is sorted, so testing its first and last row covers the ones between.
        if (!changed[s].empty() && (*changed[s].begin() < 0 || *changed[s].rbegin() >= limit)) {
            throw NSException(NSInternalInconsistencyException,
                              std::string("attempt to ") + verb + " row " + std::to_string(*changed[s].rbegin()) +
                                  " in section " + std::to_string(s) + ", but there are only " +
                                  std::to_string(limit) + " rows in section " + std::to_string(s) +
                                  (inserting ? " after" : " before") + " the update");
        }
        // Inserting 2 rows into 3 requires exactly 5 afterwards. These checks finish before the
        // cells, the selection or the measurements are touched, so a rejected update leaves them
        // as they were.
        if (after != (inserting ? before + n : before - n)) {
            throw NSException(NSInternalInconsistencyException,
                              "Invalid update: invalid number of rows in section " + std::to_string(s) +
                                  ". The number of rows contained in an existing section after the update (" +
                                  std::to_string(after) +
                                  ") must be equal to the number of rows contained in that section before the "
                                  "update (" +
                                  std::to_string(before) + "), plus or minus the number of rows inserted or deleted (" +
                                  std::to_string(inserting ? n : 0) + " inserted, " + std::to_string(inserting ? 0 : n) +
                                  " deleted).");
        }
    }

    // Where an old row is after the update; nullopt for a deleted one.
    auto moved = [&](const NSIndexPath& path) -> std::optional<NSIndexPath> {
        const auto& rows = changed[static_cast<std::size_t>(path.section())];
        long row = path.row();
        if (inserting) {
            // Inserted rows are numbered as they are after the update.
            for (long inserted : rows) {
                // Relies on ascending order. With rows 1 and 2 inserted, old row 1 is pushed to 2
                // by the first and then to 3 by the second.
                if (inserted <= row) ++row;
            }
        } else {
            if (rows.count(row)) return std::nullopt;
            // Subtracts the number of deleted rows above this one: with 0 and 2 deleted, old row 3
            // becomes 1.
            row -= static_cast<long>(std::distance(rows.begin(), rows.lower_bound(row)));
        }
        return NSIndexPath::indexPathForRowInSection(row, path.section());
    };

    // A new map, because renumbering in place could overwrite a cell that has not been moved yet.
    // Cells kept here are not requested from the data source again; they get their new frames at
    // the next layout.
    std::map<NSIndexPath, std::shared_ptr<UITableViewCell>> kept;
    for (auto& [path, cell] : visible_) {
        if (auto to = moved(path)) {
            kept[*to] = cell;
        } else {
            enqueue(cell);
        }
    }
    visible_ = std::move(kept);
    // Becomes empty when the selected row was deleted.
    if (selected_) selected_ = moved(*selected_);
    // Comes after the renumbering, as moved still works with the old paths, while the delegate is
    // asked for heights by the new ones.
    measure(counts);
    setNeedsLayout();
}

long UITableView::numberOfSections() {
    if (!loaded_) loadRows();
    return static_cast<long>(sections_.size());
}

long UITableView::numberOfRowsInSection(long section) {
    if (!loaded_) loadRows();
    // An unknown section has no rows; unlike scrolling to an unknown row, asking is no error.
    if (section < 0 || section >= static_cast<long>(sections_.size())) return 0;
    return static_cast<long>(sections_[static_cast<std::size_t>(section)].heights.size());
}

// --- Cells ---

void UITableView::enqueue(const std::shared_ptr<UITableViewCell>& cell) {
    if (!cell) return;
    cell->removeFromSuperview();
    // A cell without an identifier could never be asked for again, so the table lets go of it.
    if (!cell->reuseIdentifier().empty()) reusePool_[cell->reuseIdentifier()].push_back(cell);
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = reusePool_.find(identifier);
    if (it == reusePool_.end() || it->second.empty()) return nullptr;
    // The cell pooled last is handed out first. It leaves the pool before prepareForReuse, so it
    // cannot be given out twice.
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

std::size_t UITableView::reusableCellCount(const std::string& identifier) const {
    auto it = reusePool_.find(identifier);
    return it == reusePool_.end() ? 0 : it->second.size();
}

void UITableView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    updateVisibleCells();
}

void UITableView::updateIfNeeded() {
    // Questions about visible cells come through here, so the answers reflect a scroll or update
    // whose layout is still pending.
    if (!loaded_ || needsLayout()) layoutIfNeeded();
}

void UITableView::updateVisibleCells() {
    // The data source and delegate are called during the pass and may cause another one. Letting
    // it run would change visible_ under the loops below.
    if (updating_) return;
    // Clears the flag on every way out, including the exception for a missing cell; otherwise
    // later passes would return at once.
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(updating_);

    if (!loaded_) loadRows();
    CGRect b = bounds();
    // The content is as wide as the table, which may have been resized since the rows were measured.
    if (contentSize().width != b.size.width) setContentSize(CGSizeMake(b.size.width, contentHeight_));
    const CGFloat top = b.origin.y;
    const CGFloat bottom = top + b.size.height;

    // The rows that meet the visible part of the content, top to bottom.
    std::vector<std::pair<NSIndexPath, CGRect>> wanted;
    // Sections are visited in order and tops ascend across them, so wanted comes out sorted from
    // top to bottom.
    for (std::size_t s = 0; s < sections_.size() && b.size.height > 0; ++s) {
        const Section& section = sections_[s];
        const std::size_t n = section.heights.size();
        // Rows end in ascending order, so the first that ends below the top is found by halving.
        std::size_t lo = 0, hi = n;
        while (lo < hi) {
            std::size_t mid = (lo + hi) / 2;
            // With rows of 44 points and the top at 50, row 0 ends at 44 and is passed over, while
            // row 1 ends at 88 and is the first wanted. A row that ends exactly at the top is not
            // in sight.
            if (section.tops[mid] + section.heights[mid] > top) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        for (std::size_t r = lo; r < n && section.tops[r] < bottom; ++r) {
            // Rows of no height take part in the numbering but get no cell.
            if (section.heights[r] <= 0) continue;
            wanted.emplace_back(NSIndexPath::indexPathForRowInSection(static_cast<long>(r), static_cast<long>(s)),
                                CGRectMake(0, section.tops[r], b.size.width, section.heights[r]));
        }
    }

    // Cells that left sight go first, so the data source can take them again.
    for (auto it = visible_.begin(); it != visible_.end();) {
        bool stays = std::any_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w.first == it->first; });
        if (stays) {
            ++it;
        } else {
            enqueue(it->second);
            // erase returns the next position; the erased iterator must not be advanced.
            it = visible_.erase(it);
        }
    }

    auto me = selfPtr();
    for (const auto& [path, rect] : wanted) {
        if (auto found = visible_.find(path); found != visible_.end()) {
            // The row may have moved or changed height, or the table its width, since the cell was
            // placed.
            found->second->setFrame(rect);
            continue;
        }
        auto source = dataSource();
        if (!source) break;
        auto cell = source->tableViewCellForRowAtIndexPath(me, path);
        if (!cell) {
            throw NSException(NSInternalInconsistencyException,
                              "UITableView dataSource must return a cell from tableView:cellForRowAtIndexPath:");
        }
        cell->setFrame(rect);
        addSubview(cell);
        visible_[path] = cell;
        // A cell from the pool may carry another row's state, so it is set both ways. An empty
        // selection equals no path.
        cell->setSelected(selected_ == path);
        // Called last, when the cell has its frame, superview and selection, so the delegate's
        // changes to it stand.
        if (auto d = delegate()) d->tableViewWillDisplayCellForRowAtIndexPath(me, cell, path);
    }
}

std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() {
    updateIfNeeded();
    std::vector<std::shared_ptr<UITableViewCell>> cells;
    for (const auto& [path, cell] : visible_) cells.push_back(cell);
    return cells;
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() {
    updateIfNeeded();
    std::vector<NSIndexPath> paths;
    for (const auto& [path, cell] : visible_) paths.push_back(path);
    return paths;
}

std::shared_ptr<UITableViewCell> UITableView::cellForRowAtIndexPath(const NSIndexPath& indexPath) {
    updateIfNeeded();
    auto it = visible_.find(indexPath);
    // A row that exists but is out of sight also gives nullptr.
    return it == visible_.end() ? nullptr : it->second;
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const std::shared_ptr<UITableViewCell>& cell) {
    updateIfNeeded();
    for (const auto& [path, shown] : visible_) {
        if (shown == cell) return path;
    }
    return std::nullopt;
}

CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath& indexPath) {
    // Works from the measurements alone, so rows out of sight have a rectangle too. An unknown
    // path gives CGRectZero.
    if (!loaded_) loadRows();
    if (!contains(indexPath)) return CGRectZero;
    const auto& section = sections_[static_cast<std::size_t>(indexPath.section())];
    auto r = static_cast<std::size_t>(indexPath.row());
    return CGRectMake(0, section.tops[r], bounds().size.width, section.heights[r]);
}

void UITableView::scrollToRowAtIndexPath(const NSIndexPath& indexPath, UITableViewScrollPosition position,
                                         bool animated) {
    if (!loaded_) loadRows();
    if (!contains(indexPath)) {
        throw NSException(NSRangeException, "-[UITableView scrollToRowAtIndexPath:atScrollPosition:animated:]: row (" +
                                                 std::to_string(indexPath.row()) + ") beyond bounds for section (" +
                                                 std::to_string(indexPath.section()) + ").");
    }
    CGRect row = rectForRowAtIndexPath(indexPath);
    CGPoint offset = contentOffset();
    const CGFloat height = bounds().size.height;
    switch (position) {
        case UITableViewScrollPosition::Top:
            offset.y = row.origin.y;
            break;
        case UITableViewScrollPosition::Middle:
            offset.y = CGRectGetMidY(row) - height / 2;
            break;
        case UITableViewScrollPosition::Bottom:
            offset.y = CGRectGetMaxY(row) - height;
            break;
        // Moves only as far as needed: in a view 200 high at offset 0, a row from 300 to 344 gives
        // 144. A row already in sight leaves the offset unchanged.
        case UITableViewScrollPosition::None:
            if (row.origin.y < offset.y) {
                offset.y = row.origin.y;
            } else if (CGRectGetMaxY(row) > offset.y + height) {
                offset.y = CGRectGetMaxY(row) - height;
            }
            break;
    }
    // Rows near the ends cannot reach the wanted position. With content of 148 in a view of 100
    // and no insets, asking for a last row at 104 to be on top stops at 48.
    offset.y = std::clamp(offset.y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset(offset, animated);
}

// --- Selection ---

void UITableView::deselectRowAtIndexPath(const NSIndexPath& indexPath, bool animated) {
    if (selected_ != indexPath) return;
    selected_.reset();
    // A cell out of sight needs nothing, since the selected state is set again when the row gets a
    // cell. The delegate is not told.
    if (auto it = visible_.find(indexPath); it != visible_.end()) it->second->setSelected(false, animated);
}

bool UITableView::simulateTapOnRowAtIndexPath(const NSIndexPath& indexPath) {
    // The tap is judged against the current layout, so a row scrolled into sight just before can
    // be tapped.
    updateIfNeeded();
    auto it = visible_.find(indexPath);
    if (it == visible_.end() || !isReachableByTouch() || !it->second->isReachableByTouch()) return false;
    // Only one row is selected at a time; the former one is cleared first.
    if (selected_ && *selected_ != indexPath) deselectRowAtIndexPath(*selected_, false);
    selected_ = indexPath;
    it->second->setSelected(true);
    // Comes last because the delegate may reload or deselect from here, after which the iterator
    // may no longer be valid. Tapping the row already selected reports it again.
    if (auto d = delegate()) d->tableViewDidSelectRowAtIndexPath(selfPtr(), indexPath);
    return true;
}
