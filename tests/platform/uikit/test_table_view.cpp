/*
 * Checks how UITableView asks its data source and delegate for rows, heights and cells, and how it
 * reuses cells as rows enter and leave sight. One fake plays both roles: tests set its public
 * fields, make the table act, then compare the questions it logged. The table works lazily, so
 * queries about visible rows trigger the layout that requests cells. After changing the fake's
 * rows, a test must call reloadData() or the matching insert or delete, since the table keeps the
 * counts it was given. The last test covers a controller that feeds its own table.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewController.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

NSIndexPath at(long row, long section = 0) { return NSIndexPath::indexPathForRowInSection(row, section); }

// A cell that counts how often it was handed out again.
class CountingCell : public UITableViewCell {
public:
    using UITableViewCell::UITableViewCell;
    // Counts handouts from the reuse pool, so a newly made cell stays at 0.
    void prepareForReuse() override {
        UITableViewCell::prepareForReuse();
        ++reuses;
    }
    int reuses = 0;
};

// Rows per section; heights by row (the table's rowHeight when absent); a
// log of every question the table asks.
class Source : public UITableViewDataSource, public UITableViewDelegate {
public:
    // Starts as one section without rows. The index is the section, the value its row count.
    std::vector<long> rows{0};
    // When false the section question goes unanswered and the table assumes one section, however
    // many entries rows has.
    bool answersSections = false;
    bool answersHeights = true;
    std::map<NSIndexPath, CGFloat> heights;
    std::vector<NSIndexPath> cellRequests;
    std::vector<NSIndexPath> displayed;
    std::vector<NSIndexPath> selected;
    int cellsMade = 0;
    bool returnNoCell = false;

    std::optional<long> numberOfSectionsInTableView(const std::shared_ptr<UITableView>&) override {
        if (!answersSections) return std::nullopt;
        return static_cast<long>(rows.size());
    }
    long tableViewNumberOfRowsInSection(const std::shared_ptr<UITableView>&, long section) override {
        // at() throws if the table asks about a section that does not exist, so a wrong question
        // fails the test instead of reading past the end.
        return rows.at(static_cast<std::size_t>(section));
    }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(const std::shared_ptr<UITableView>& table,
                                                                    const NSIndexPath& path) override {
        // Logged before the early return, so a request that gets no cell is recorded too.
        cellRequests.push_back(path);
        if (returnNoCell) return nullptr;
        // The pool is tried first, which makes cellsMade the number of times it had nothing to
        // offer.
        auto cell = table->dequeueReusableCellWithIdentifier("Row");
        if (!cell) {
            cell = std::make_shared<CountingCell>(UITableViewCellStyle::Default, "Row");
            ++cellsMade;
        }
        // Set on new and reused cells alike, because a reused cell still carries the text of its
        // former row.
        cell->textLabel()->setText(std::to_string(path.section()) + "." + std::to_string(path.row()));
        return cell;
    }
    std::optional<CGFloat> tableViewHeightForRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                            const NSIndexPath& path) override {
        if (!answersHeights) return std::nullopt;
        auto it = heights.find(path);
        // A row missing from the map is left unanswered, which lets a test mix special heights
        // with the table's rowHeight.
        if (it == heights.end()) return std::nullopt;
        return it->second;
    }
    bool tableViewWillDisplayCellForRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                   const std::shared_ptr<UITableViewCell>&,
                                                   const NSIndexPath& path) override {
        displayed.push_back(path);
        return true;
    }
    bool tableViewDidSelectRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath& path) override {
        selected.push_back(path);
        return true;
    }
};

std::vector<std::string> texts(const std::vector<std::shared_ptr<UITableViewCell>>& cells) {
    std::vector<std::string> out;
    for (const auto& c : cells) out.push_back(c->textLabel()->text());
    return out;
}

class UITableViewTest : public ::testing::Test {
protected:
    Simulator sim;
    Device& phone = sim.addDevice();
    // The fixture owns the source. The table does not keep it alive, which a later test relies on
    // when it resets this pointer.
    std::shared_ptr<Source> source = std::make_shared<Source>();
    std::shared_ptr<UITableView> table;

    // A 320 x 200 table, not in a window: questions about visible rows bring it up to date.
    void makeTable(std::vector<long> rows) {
        // Rows are in place before the table gets its data source, so its first question already
        // finds the final counts.
        source->rows = std::move(rows);
        table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 200));
        table->setDataSource(source);
        table->setDelegate(source);
    }
};

TEST_F(UITableViewTest, OnlyRowsInSightAreAskedForCellsAndScrollingReusesThem) {
    phone.run([&] {
        makeTable({100});  // 44-point rows: rows 0..4 meet a 200-point view
        EXPECT_TRUE(source->cellRequests.empty()) << "nothing is asked before the table lays out";
        // This query performs the pending layout and so causes the cell requests checked next. Row
        // 4 spans 176 to 220 and counts although the bottom edge at 200 cuts it.
        EXPECT_EQ(table->indexPathsForVisibleRows(), (std::vector<NSIndexPath>{at(0), at(1), at(2), at(3), at(4)}));
        EXPECT_EQ(source->cellRequests, table->indexPathsForVisibleRows());
        EXPECT_EQ(source->displayed, source->cellRequests) << "each cell shown is announced once";
        EXPECT_EQ(texts(table->visibleCells()), (std::vector<std::string>{"0.0", "0.1", "0.2", "0.3", "0.4"}));
        EXPECT_EQ(table->contentSize(), CGSizeMake(320, 4400));
        EXPECT_EQ(table->cellForRowAtIndexPath(at(2))->frame(), CGRectMake(0, 88, 320, 44));
        EXPECT_EQ(table->cellForRowAtIndexPath(at(7)), nullptr) << "rows out of sight have no cell";
        EXPECT_EQ(table->indexPathForCell(table->cellForRowAtIndexPath(at(3))), at(3));
        EXPECT_EQ(table->cellForRowAtIndexPath(at(0))->superview(), table);

        // Scrolling by 100 points: rows 0 and 1 leave, 5 and 6 come, on the old cells.
        auto leaving = table->cellForRowAtIndexPath(at(0));
        // Drops the first five requests, so that what is logged next comes from the scroll alone.
        source->cellRequests.clear();
        table->setContentOffset(CGPointMake(0, 100));
        // The view now covers 100 to 300: row 2 ends at 132 and is still cut by the top, row 6
        // starts at 264.
        EXPECT_EQ(table->indexPathsForVisibleRows(), (std::vector<NSIndexPath>{at(2), at(3), at(4), at(5), at(6)}));
        EXPECT_EQ(source->cellRequests, (std::vector<NSIndexPath>{at(5), at(6)}));
        EXPECT_EQ(source->cellsMade, 5) << "the two cells that left were handed out again";
        EXPECT_EQ(leaving->superview(), table);
        EXPECT_EQ(std::static_pointer_cast<CountingCell>(leaving)->reuses, 1);
        // Both cells that left went back out at once, so nothing remains in the pool.
        EXPECT_EQ(table->reusableCellCount("Row"), 0u);

        // Far down and back: the table never holds more cells than fit on screen plus one.
        for (CGFloat y = 0; y <= 4200; y += 37) table->setContentOffset(CGPointMake(0, y));
        // The last step of the loop is 4181, and 4181 + 200 reaches past 4356, where row 99
        // begins.
        EXPECT_EQ(table->indexPathsForVisibleRows().back(), at(99));
        // A 200-point view can touch six rows: at offset 37 it ends at 237, beyond the start of
        // row 5 at 220.
        EXPECT_LE(source->cellsMade, 6);

        // A taller, narrower table shows more rows, as wide as itself.
        table->setContentOffset(CGPointZero);
        table->setFrame(CGRectMake(0, 0, 200, 300));
        // Row 6 starts at 264, inside the new height of 300, and row 7 at 308 is outside.
        EXPECT_EQ(table->indexPathsForVisibleRows().size(), 7u);
        EXPECT_EQ(table->cellForRowAtIndexPath(at(6))->frame(), CGRectMake(0, 264, 200, 44));
        // Row 0 was laid out at the old width, so cells must follow a resize and not just take
        // their width when they are made.
        EXPECT_EQ(table->cellForRowAtIndexPath(at(0))->frame().size.width, 200);
        EXPECT_EQ(table->contentSize(), CGSizeMake(200, 4400));
    });
}

TEST_F(UITableViewTest, HeightsComeFromTheDelegateElseTheRowHeight) {
    phone.run([&] {
        makeTable({2, 0, 3});
        source->answersSections = true;
        // Section 0 is 30 + 150 = 180 high, the empty section 1 adds nothing, and section 2 is 0 +
        // 30 + 30 = 60, which gives the total of 240 below.
        source->heights = {{at(1, 0), 150}, {at(0, 2), 0}};
        table->setRowHeight(30);
        EXPECT_EQ(table->numberOfSections(), 3);
        EXPECT_EQ(table->numberOfRowsInSection(2), 3);
        // An unknown section answers 0 rows and, below, an unknown row answers an empty rect.
        // Neither question throws.
        EXPECT_EQ(table->numberOfRowsInSection(9), 0);
        struct Case {
            NSIndexPath path;
            CGRect rect;
        } cases[] = {
            {at(0, 0), CGRectMake(0, 0, 320, 30)},   {at(1, 0), CGRectMake(0, 30, 320, 150)},
            {at(0, 2), CGRectMake(0, 180, 320, 0)},  {at(1, 2), CGRectMake(0, 180, 320, 30)},
            {at(2, 2), CGRectMake(0, 210, 320, 30)}, {at(3, 2), CGRectZero},
        };
        for (const auto& c : cases) EXPECT_EQ(table->rectForRowAtIndexPath(c.path), c.rect) << c.path;
        EXPECT_EQ(table->contentSize().height, 240);
        // A zero-height row is never shown; the row cut by the bottom edge is.
        EXPECT_EQ(table->indexPathsForVisibleRows(), (std::vector<NSIndexPath>{at(0, 0), at(1, 0), at(1, 2)}));

        // Without the optional section count, one section; without heights, rowHeight.
        source->answersSections = false;
        source->answersHeights = false;
        // The flags changed behind the table's back; the reload makes it ask again.
        table->reloadData();
        EXPECT_EQ(table->numberOfSections(), 1);
        // Section 0 still has two rows. With heights unanswered the 150 is gone, so 2 x 30 = 60.
        EXPECT_EQ(table->contentSize().height, 60);
    });
}

TEST_F(UITableViewTest, ReloadDataAsksAgainForEveryRowInSightOnTheSameCells) {
    phone.run([&] {
        makeTable({3});
        // Brings the table up to date, so three cells exist before the reload.
        auto before = table->visibleCells();
        source->cellRequests.clear();
        source->rows = {4};
        table->reloadData();
        // Cells go to the pool during reloadData() itself, while new requests wait for the next
        // layout. This must be checked before any query about visible rows, which would take the
        // cells out again.
        EXPECT_EQ(table->reusableCellCount("Row"), 3u) << "a reload hands every cell back";
        EXPECT_EQ(table->indexPathsForVisibleRows().size(), 4u);
        EXPECT_EQ(source->cellRequests, (std::vector<NSIndexPath>{at(0), at(1), at(2), at(3)}));
        // Three cells come from the pool and the fourth row needs a new one.
        EXPECT_EQ(source->cellsMade, 4);
        EXPECT_EQ(table->reusableCellCount("Row"), 0u);

        // A cell without an identifier is not kept for reuse.
        auto plain = std::make_shared<UITableViewCell>();
        EXPECT_EQ(plain->reuseIdentifier(), "");
        EXPECT_EQ(plain->frame(), CGRectMake(0, 0, 320, 44));
    });
}

TEST_F(UITableViewTest, ALaidOutTableInAWindowShowsItsRowsOnTheNextTurnOfTheRunLoop) {
    // Declared outside run() so that the window, and the table in it, outlive the first block and
    // are still there when the run loop turns.
    std::shared_ptr<UIWindow> window;
    phone.run([&] {
        window = std::make_shared<UIWindow>();
        makeTable({2});
        window->addSubview(table);
        window->makeKeyAndVisible();
    });
    // In a window, layout is left to the run loop, so showing the window has not asked for cells
    // yet.
    EXPECT_TRUE(source->cellRequests.empty());
    sim.runUntilIdle();
    EXPECT_EQ(source->cellRequests, (std::vector<NSIndexPath>{at(0), at(1)}));
    phone.run([&] { table->reloadData(); });
    sim.runUntilIdle();
    // Two requests from the first layout plus two after the reload, served by the same two cells.
    EXPECT_EQ(source->cellRequests.size(), 4u);
    EXPECT_EQ(source->cellsMade, 2);
}

TEST_F(UITableViewTest, InsertAndDeleteMoveTheCellsInSightWithoutAskingForThemAgain) {
    phone.run([&] {
        makeTable({3});
        // Kept to compare identity: the tests below check that the very same cell objects move to
        // their new rows.
        auto cells = table->visibleCells();
        source->cellRequests.clear();

        // The source changes first, because the table compares its new count with the old one plus
        // the insertions: 3 + 2 = 5.
        source->rows = {5};
        // Inserted paths are positions in the table after the change.
        table->insertRowsAtIndexPaths({at(0), at(2)}, UITableViewRowAnimation::Fade);
        EXPECT_EQ(table->lastRowAnimation(), UITableViewRowAnimation::Fade);
        // Old 0 -> 1, old 1 -> 3, old 2 -> 4; the new rows 0 and 2 are asked for.
        EXPECT_EQ(table->cellForRowAtIndexPath(at(1)), cells[0]);
        EXPECT_EQ(table->cellForRowAtIndexPath(at(3)), cells[1]);
        EXPECT_EQ(table->cellForRowAtIndexPath(at(4)), cells[2]);
        EXPECT_EQ(source->cellRequests, (std::vector<NSIndexPath>{at(0), at(2)}));
        EXPECT_EQ(table->cellForRowAtIndexPath(at(4))->frame(), CGRectMake(0, 176, 320, 44));

        source->cellRequests.clear();
        source->rows = {3};
        // Deleted paths are positions before the change. Of rows 0 to 4, rows 1 and 3 go, so old
        // 0, 2 and 4 become 0, 1 and 2, and cells[2] moves from 4 to 2.
        table->deleteRowsAtIndexPaths({at(1), at(3)}, UITableViewRowAnimation::None);
        EXPECT_EQ(table->visibleCells().size(), 3u);
        EXPECT_EQ(table->cellForRowAtIndexPath(at(2)), cells[2]);
        EXPECT_EQ(table->indexPathForCell(cells[0]), std::nullopt) << "a deleted row's cell leaves";
        EXPECT_TRUE(source->cellRequests.empty()) << "the rows left are the ones that were shown";

        // The data source must agree with the change.
        source->rows = {3};
        // One insertion calls for 3 + 1 = 4 rows, but the source still reports 3.
        EXPECT_THROW(table->insertRowsAtIndexPaths({at(0)}, UITableViewRowAnimation::Automatic), NSException);
        source->rows = {4};
        // The count of 4 now agrees, so this is refused because position 7 lies beyond the new
        // end.
        EXPECT_THROW(table->insertRowsAtIndexPaths({at(7)}, UITableViewRowAnimation::Automatic), NSException);
        EXPECT_THROW(table->deleteRowsAtIndexPaths({at(0, 3)}, UITableViewRowAnimation::Automatic), NSException);
        // The table keeps its own count of 3 although the source now says 4, since no change was
        // accepted.
        EXPECT_EQ(table->numberOfRowsInSection(0), 3) << "a refused change leaves the rows as they were";
    });
}

TEST_F(UITableViewTest, ScrollingToARowPutsItWhereAsked) {
    phone.run([&] {
        makeTable({20});  // 880 points of content, 200 in sight
        // Row 10 spans 440 to 484. Top gives 440, Middle 462 - 100 = 362 and Bottom 484 - 200 =
        // 284. The offset is held between 0 and 880 - 200 = 680.
        struct Case {
            long row;
            UITableViewScrollPosition position;
            CGFloat startY;
            CGFloat expectedY;
        } cases[] = {
            {10, UITableViewScrollPosition::Top, 0, 440},
            {10, UITableViewScrollPosition::Middle, 0, 362},
            {10, UITableViewScrollPosition::Bottom, 0, 284},
            {19, UITableViewScrollPosition::Top, 0, 680},  // held at the end of the content
            {0, UITableViewScrollPosition::Bottom, 300, 0},  // held at the start
            {10, UITableViewScrollPosition::None, 0, 284},  // below: brought up to the bottom edge
            {10, UITableViewScrollPosition::None, 600, 440},  // above: brought down to the top edge
            {10, UITableViewScrollPosition::None, 400, 400},  // already in sight: stays
        };
        for (const auto& c : cases) {
            // Sets the start for every case, since the table is shared and None depends on where
            // the view already is.
            table->setContentOffset(CGPointMake(0, c.startY));
            table->scrollToRowAtIndexPath(at(c.row), c.position, false);
            EXPECT_EQ(table->contentOffset().y, c.expectedY) << "row " << c.row << " position "
                                                              << static_cast<int>(c.position);
            EXPECT_NE(table->cellForRowAtIndexPath(at(c.row)), nullptr);
        }
        // Rows run from 0 to 19, so 20 is the first invalid one. Unlike an offset past the end, a
        // bad row is refused and not held at the limit.
        EXPECT_THROW(table->scrollToRowAtIndexPath(at(20), UITableViewScrollPosition::Top, false), NSException);
    });
}

TEST_F(UITableViewTest, TappingARowSelectsItAndTellsTheDelegate) {
    phone.run([&] {
        makeTable({10});
        EXPECT_TRUE(table->simulateTapOnRowAtIndexPath(at(1)));
        EXPECT_TRUE(table->simulateTapOnRowAtIndexPath(at(2)));
        EXPECT_EQ(source->selected, (std::vector<NSIndexPath>{at(1), at(2)}));
        EXPECT_EQ(table->indexPathForSelectedRow(), at(2));
        // Selecting row 2 deselected row 1; one row is selected at a time.
        EXPECT_FALSE(table->cellForRowAtIndexPath(at(1))->isSelected());
        EXPECT_TRUE(table->cellForRowAtIndexPath(at(2))->isSelected());
        // Row 8 starts at 352, below the 200 points in sight. A refused tap returns false and
        // leaves the selection and the delegate's log alone.
        EXPECT_FALSE(table->simulateTapOnRowAtIndexPath(at(8))) << "out of sight";
        table->setHidden(true);
        EXPECT_FALSE(table->simulateTapOnRowAtIndexPath(at(0)));
        table->setHidden(false);
        table->deselectRowAtIndexPath(at(2), false);
        EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
        // Deselecting from code does not call didSelect, so the log still holds the two taps.
        EXPECT_EQ(source->selected.size(), 2u);
    });
}

TEST_F(UITableViewTest, ADataSourceThatGivesNoCellIsAnError) {
    phone.run([&] {
        makeTable({1});
        source->returnNoCell = true;
        // The exception surfaces from a plain query, because that query runs the layout which asks
        // for the cell.
        EXPECT_THROW(table->visibleCells(), NSException);
        // A table whose data source is gone shows nothing.
        source.reset();
        // Releasing the source does not refresh the table; the reload finds no data source and
        // drops to zero sections.
        table->reloadData();
        EXPECT_TRUE(table->visibleCells().empty());
        EXPECT_EQ(table->numberOfSections(), 0);
    });
}

// Overrides just the two data source questions and leaves the section count and row heights to
// what it inherits. It builds a cell per request, so the tests using it say nothing about reuse.
class Numbers : public UITableViewController {
public:
    long count = 3;
    long tableViewNumberOfRowsInSection(const std::shared_ptr<UITableView>&, long) override { return count; }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                                    const NSIndexPath& path) override {
        auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "");
        cell->textLabel()->setText(std::to_string(path.row()));
        return cell;
    }
};

TEST(UITableViewControllerTest, ItsViewIsATableThatItFeeds) {
    Simulator sim;
    Device& phone = sim.addDevice();
    phone.run([&] {
        auto controller = std::make_shared<Numbers>();
        auto table = controller->tableView();
        // Ends the lambda on a null table, which the lines below dereference.
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(controller->view(), table);
        EXPECT_EQ(table->frame(), CGRectMake(0, 20, 320, 548)) << "the application frame";
        EXPECT_EQ(table->style(), UITableViewStyle::Plain);
        // The controller inherits from several bases whose subobjects can sit at different
        // addresses, so it is cast to the matching interface before raw pointers are compared.
        EXPECT_EQ(table->dataSource().get(), static_cast<UITableViewDataSource*>(controller.get()));
        EXPECT_EQ(table->delegate().get(), static_cast<UITableViewDelegate*>(controller.get()));
        // The table fills itself before it is in a window, because the query runs the layout.
        EXPECT_EQ(texts(table->visibleCells()), (std::vector<std::string>{"0", "1", "2"}));

        auto window = std::make_shared<UIWindow>();
        // Changed without a reload, so the table still holds 3 rows until the controller's view
        // first appears.
        controller->count = 4;
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        EXPECT_EQ(table->numberOfRowsInSection(0), 4) << "the first appearance reloads";
    });
}

}  // namespace
