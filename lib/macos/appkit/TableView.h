#pragma once

#include "macos/appkit/View.h"

#include <any>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace macos {

class ResourceConnections;
class TableView;

// A table's cell (NSTableCellView): it shows its object value. A cell's
// class may fill outlets of its own from its resource (connectResource).
class TableCellView : public View {
public:
    explicit TableCellView(std::string kind = "tableCell") : View(std::move(kind)) {}

    const std::any& objectValue() const { return _objectValue; }
    virtual void setObjectValue(std::any value) { _objectValue = std::move(value); }

    virtual void connectResource(ResourceConnections& /*connections*/) {}
    // The cell is whole: made from its resource, its outlets filled.
    virtual void awakeFromResource() {}

private:
    std::any _objectValue;
};

struct TableColumn {
    std::string identifier;
    double width = 0;
};

class ITableViewDataSource {
public:
    virtual ~ITableViewDataSource() = default;
    virtual long numberOfRowsInTableView(TableView& tableView) = 0;
};

class ITableViewDelegate {
public:
    virtual ~ITableViewDelegate() = default;
    // The view that shows the row; null shows nothing.
    virtual std::shared_ptr<View> viewForTableColumn(TableView& tableView, const TableColumn* column, long row) = 0;
    virtual double heightOfRow(TableView& tableView, long row) = 0;
    virtual bool shouldSelectRow(TableView& /*tableView*/, long /*row*/) { return true; }
};

// A headless table (NSTableView) in its scroll view: one view per row from
// its delegate, cells made by identifier from the prototypes its resource
// holds ("cells": [{"identifier": "...", "view": {...}}]), "columns"
// ([{"identifier": "...", "width": 300}]) and "visibleHeight", the height of
// its scroll view's visible part.
//
// Only the rows in sight are ever measured and made: reloadData takes the
// new row count at once and leaves the rows to the next display; scrolling
// to the end shows the last rows that fit, asking the delegate for those
// rows only, so a table of ten thousand rows costs what one of ten does.
// Row heights come from the delegate, or with automatic row heights from
// the cells themselves, laid out at the first column's width.
class TableView final : public View {
public:
    TableView() : View("table") {}
    ~TableView() override;

    const std::vector<TableColumn>& tableColumns() const { return _columns; }
    void addTableColumn(TableColumn column) { _columns.push_back(std::move(column)); }

    // Not retained, as AppKit's are not.
    void setDataSource(ITableViewDataSource* dataSource) { _dataSource = dataSource; }
    void setDelegate(ITableViewDelegate* delegate) { _delegate = delegate; }
    bool usesAutomaticRowHeights() const { return _automaticRowHeights; }
    void setUsesAutomaticRowHeights(bool automatic) { _automaticRowHeights = automatic; }
    bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled) { _enabled = enabled; }
    double visibleHeight() const { return _visibleHeight; }
    void setVisibleHeight(double height);

    long numberOfRows() const { return _rows; }
    void reloadData();
    void scrollToEndOfDocument();
    void scrollRowToVisible(long row);

    struct DisplayedRow {
        long row;
        double height;
        std::shared_ptr<View> view;
    };
    // The rows in sight, top to bottom, laid out when they are due.
    const std::vector<DisplayedRow>& displayedRows();
    // How often the table asked for a row's height, and for a row's view.
    std::size_t heightRequests() const { return _heightRequests; }
    std::size_t viewRequests() const { return _viewRequests; }

    // A cell of the identifier: one that left the display, else a new one
    // from the prototypes; null for an identifier the table has none of.
    std::shared_ptr<View> makeViewWithIdentifier(const std::string& identifier);

    // The user clicks the row: selected when the delegate lets it.
    bool selectRow(long row);
    long selectedRow() const { return _selectedRow; }

    bool applyResourceMember(const std::string& name, const rapidjson::Value& value) override;

protected:
    void describeOwn(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const override;

private:
    enum class Anchor { Top, End };

    void displayIfNeeded();
    double measure(long row, const std::shared_ptr<View>& view);
    void recycle();

    std::vector<TableColumn> _columns;
    std::map<std::string, std::shared_ptr<rapidjson::Document>> _prototypes;
    std::map<std::string, std::vector<std::shared_ptr<View>>> _reusable;
    ITableViewDataSource* _dataSource = nullptr;
    ITableViewDelegate* _delegate = nullptr;
    bool _automaticRowHeights = false;
    bool _enabled = true;
    double _visibleHeight = 400;
    long _rows = 0;
    long _firstRow = 0;
    Anchor _anchor = Anchor::Top;
    bool _displayDue = false;
    std::vector<DisplayedRow> _displayed;
    std::size_t _heightRequests = 0;
    std::size_t _viewRequests = 0;
    long _selectedRow = -1;
};

}  // namespace macos
