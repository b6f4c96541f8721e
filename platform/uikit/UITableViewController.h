#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

// A controller whose view is a table that it feeds and serves: the table's
// data source and delegate are the controller itself. Subclasses answer the
// data source's required operations.
class UITableViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    // initWithStyle:
    explicit UITableViewController(UITableViewStyle style = UITableViewStyle::Plain);
    std::string className() const override { return "UITableViewController"; }

    UITableViewStyle style() const { return style_; }
    // The view, as a table (loads it).
    std::shared_ptr<UITableView> tableView();
    void setTableView(const std::shared_ptr<UITableView>& tableView);

    bool clearsSelectionOnViewWillAppear() const { return clearsSelectionOnViewWillAppear_; }
    void setClearsSelectionOnViewWillAppear(bool clears) { clearsSelectionOnViewWillAppear_ = clears; }

    // A table the size of the application frame.
    void loadView() override;
    // The first appearance loads the table's data; later ones clear the
    // selection when asked to.
    void viewWillAppear(bool animated) override;

private:
    UITableViewStyle style_;
    bool clearsSelectionOnViewWillAppear_ = true;
    bool hasAppeared_ = false;
};
