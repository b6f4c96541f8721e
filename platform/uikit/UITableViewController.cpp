/*
 * Makes a controller serve as its table's data source and delegate, connecting both before the
 * table becomes its view, and times data loading and deselection by appearance.
 */
#include "platform/uikit/UITableViewController.h"

#include "platform/uikit/UIScreen.h"

UITableViewController::UITableViewController(UITableViewStyle style) : style_(style) {}

std::shared_ptr<UITableView> UITableViewController::tableView() {
    // Gives nullptr when the view is not a table, so callers must check.
    return std::dynamic_pointer_cast<UITableView>(view());
}

void UITableViewController::setTableView(const std::shared_ptr<UITableView>& tableView) {
    // Needs the controller to be owned by a shared_ptr already, so this cannot run from a
    // constructor.
    auto me = std::static_pointer_cast<UITableViewController>(shared_from_this());
    if (tableView) {
        tableView->setDataSource(me);
        tableView->setDelegate(me);
    }
    setView(tableView);
}

void UITableViewController::loadView() {
    setTableView(std::make_shared<UITableView>(UIScreen::mainScreen()->applicationFrame(), style_));
}

void UITableViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    auto table = tableView();
    if (!table) return;
    if (!hasAppeared_) {
        // Set only once a table is present; an appearance without one does not use up the first
        // load.
        hasAppeared_ = true;
        table->reloadData();
    } else if (clearsSelectionOnViewWillAppear_) {
        if (auto selected = table->indexPathForSelectedRow()) table->deselectRowAtIndexPath(*selected, animated);
    }
}
