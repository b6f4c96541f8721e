#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITableViewCell.h"

class UITableView;

enum class UITableViewStyle : int { Plain = 0, Grouped = 1 };

enum class UITableViewCellSeparatorStyle : int { None = 0, SingleLine = 1, SingleLineEtched = 2 };

enum class UITableViewRowAnimation : int {
    Fade = 0,
    Right = 1,
    Left = 2,
    Top = 3,
    Bottom = 4,
    None = 5,
    Middle = 6,
    Automatic = 100,
};

enum class UITableViewScrollPosition : int { None = 0, Top = 1, Middle = 2, Bottom = 3 };

// The platform's row height when neither the table nor its delegate says.
inline constexpr CGFloat UITableViewDefaultRowHeight = 44;

// Where a table's rows come from. The number of sections is optional (one
// when not implemented); the other two are required.
class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual std::optional<long> numberOfSectionsInTableView(const std::shared_ptr<UITableView>&) {
        return std::nullopt;
    }
    virtual long tableViewNumberOfRowsInSection(const std::shared_ptr<UITableView>&, long section) = 0;
    // Must give a cell; a missing one is a programming error the table raises on.
    virtual std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                                            const NSIndexPath& indexPath) = 0;
};

// Every operation is optional: nullopt / false = not implemented. The table
// delegate is also the table's scroll-view delegate.
class UITableViewDelegate : public UIScrollViewDelegate {
public:
    virtual std::optional<CGFloat> tableViewHeightForRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                                    const NSIndexPath&) {
        return std::nullopt;
    }
    virtual bool tableViewWillDisplayCellForRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                           const std::shared_ptr<UITableViewCell>&, const NSIndexPath&) {
        return false;
    }
    virtual bool tableViewDidSelectRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath&) {
        return false;
    }
};

// A scrolling list of rows, one below the other, from the top of its content.
//
// Rows and their heights are read from the data source and delegate when the
// data loads: on reloadData, on insert and delete, and at the first layout of
// a table that never loaded. Cells are asked for only for the rows that are in
// sight (the rows that meet the table's bounds, whose origin is the content
// offset), during layout: the layout pass of a table in a window, layoutIfNeeded,
// or any question about visible rows or cells, which brings them up to date
// first. A cell that leaves sight, or every cell on a reload, goes to the reuse
// pool when it has a reuse identifier and is dropped otherwise.
//
// Row changes take their end state at once; the row animation is kept only
// as a record (lastRowAnimation).
class UITableView : public UIScrollView {
public:
    UITableView();
    explicit UITableView(CGRect frame, UITableViewStyle style = UITableViewStyle::Plain);
    std::string className() const override { return "UITableView"; }

    UITableViewStyle style() const { return style_; }

    // Both held weakly.
    std::shared_ptr<UITableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<UITableViewDataSource>& dataSource) { dataSource_ = dataSource; }
    std::shared_ptr<UITableViewDelegate> delegate() const { return tableDelegate_.lock(); }
    void setDelegate(const std::shared_ptr<UITableViewDelegate>& delegate);

    CGFloat rowHeight() const { return rowHeight_; }
    void setRowHeight(CGFloat height);
    UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(UITableViewCellSeparatorStyle style) { separatorStyle_ = style; }

    // Data.
    void reloadData();
    // The data source must already answer with the new numbers of rows: the
    // count of a changed section has to be its old count plus the rows
    // inserted (or minus the rows deleted), else the table raises
    // NSInternalInconsistencyException and keeps its old rows.
    void insertRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation);
    long numberOfSections();
    long numberOfRowsInSection(long section);

    // Cells.
    // A cell from the reuse pool (prepared for reuse), or nullptr.
    std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // The cells in sight, top to bottom, and their rows.
    std::vector<std::shared_ptr<UITableViewCell>> visibleCells();
    std::vector<NSIndexPath> indexPathsForVisibleRows();
    // The cell of a row in sight; nullptr for a row out of sight or none.
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(const NSIndexPath& indexPath);
    std::optional<NSIndexPath> indexPathForCell(const std::shared_ptr<UITableViewCell>& cell);

    // Geometry, in content coordinates; CGRectZero for a row that is not there.
    CGRect rectForRowAtIndexPath(const NSIndexPath& indexPath);

    // Scrolls so the row is at the top, middle or bottom of the view (none:
    // the least move that shows it), within the offset's resting range. A row
    // that is not there raises NSRangeException.
    void scrollToRowAtIndexPath(const NSIndexPath& indexPath, UITableViewScrollPosition position, bool animated);

    // Selection.
    std::optional<NSIndexPath> indexPathForSelectedRow() const { return selected_; }
    void deselectRowAtIndexPath(const NSIndexPath& indexPath, bool animated);

    void layoutSubviews() override;
    void setBounds(CGRect bounds) override;

    // --- Driver ---
    // A person taps a row in sight: it becomes the selected row and the
    // delegate hears of it. False when the row is not in sight or the table
    // cannot be touched.
    bool simulateTapOnRowAtIndexPath(const NSIndexPath& indexPath);
    // Cells waiting in the reuse pool under an identifier.
    std::size_t reusableCellCount(const std::string& identifier) const;
    // The animation of the last insert or delete.
    std::optional<UITableViewRowAnimation> lastRowAnimation() const { return lastRowAnimation_; }

private:
    struct Section {
        std::vector<CGFloat> tops;
        std::vector<CGFloat> heights;
    };

    std::shared_ptr<UITableView> selfPtr() { return std::static_pointer_cast<UITableView>(shared_from_this()); }
    bool contains(const NSIndexPath& indexPath) const;
    // Reads the numbers of rows and every row's height, dropping the cells in sight.
    void loadRows();
    // Lays the rows out one below the other with the delegate's heights.
    void measure(const std::vector<long>& counts);
    std::vector<long> askRowCounts();
    void applyUpdate(const std::vector<NSIndexPath>& indexPaths, bool inserting, UITableViewRowAnimation animation);
    void enqueue(const std::shared_ptr<UITableViewCell>& cell);
    void updateVisibleCells();
    void updateIfNeeded();

    UITableViewStyle style_ = UITableViewStyle::Plain;
    std::weak_ptr<UITableViewDataSource> dataSource_;
    std::weak_ptr<UITableViewDelegate> tableDelegate_;
    CGFloat rowHeight_ = UITableViewDefaultRowHeight;
    UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyle::SingleLine;

    bool loaded_ = false;
    bool updating_ = false;
    std::vector<Section> sections_;
    CGFloat contentHeight_ = 0;
    std::map<NSIndexPath, std::shared_ptr<UITableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> reusePool_;
    std::optional<NSIndexPath> selected_;
    std::optional<UITableViewRowAnimation> lastRowAnimation_;
};
