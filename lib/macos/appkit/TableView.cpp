/*
 * Shows a window of rows out of a data source that may be far longer. Changes to the data, height
 * or scroll position mark the display as due, and displayIfNeeded then rebuilds the shown rows
 * from the top or from the end. Old cells go to a pool by identifier before new ones are
 * requested, so a delegate calling makeViewWithIdentifier gets them back. Cell prototypes come
 * from the table's resource.
 */
#include "macos/appkit/TableView.h"

#include "macos/appkit/WindowResource.h"

#include <algorithm>

namespace macos {

namespace {

// NSTableView's row height when its delegate gives none.
constexpr double kDefaultRowHeight = 17;

std::string textOf(const rapidjson::Value& value) {
    return std::string(value.GetString(), value.GetStringLength());
}

}  // namespace

TableView::~TableView() = default;

void TableView::setVisibleHeight(double height) {
    _visibleHeight = height;
    _displayDue = true;
}

void TableView::reloadData() {
    // No data source, or a negative count, means no rows.
    _rows = _dataSource != nullptr ? std::max(0L, _dataSource->numberOfRowsInTableView(*this)) : 0;
    // Keeps the first row inside the new data: at row 40 with 10 rows left, it becomes 9. The
    // anchor is untouched, so a table scrolled to its end stays there after a reload.
    _firstRow = std::min(_firstRow, std::max(0L, _rows - 1));
    if (_selectedRow >= _rows) {
        _selectedRow = -1;
    }
    _displayDue = true;
}

void TableView::scrollToEndOfDocument() {
    _anchor = Anchor::End;
    _displayDue = true;
    displayIfNeeded();
}

void TableView::scrollRowToVisible(long row) {
    if (row < 0 || row >= _rows) {
        return;
    }
    // Brings the shown rows up to date first, or the search below would look at a stale list. A
    // row already shown moves nothing; any other becomes the top row.
    displayIfNeeded();
    for (const auto& shown : _displayed) {
        if (shown.row == row) {
            return;
        }
    }
    _anchor = Anchor::Top;
    _firstRow = row;
    _displayDue = true;
    displayIfNeeded();
}

const std::vector<TableView::DisplayedRow>& TableView::displayedRows() {
    displayIfNeeded();
    return _displayed;
}

void TableView::recycle() {
    for (auto& shown : _displayed) {
        if (!shown.view) {
            continue;
        }
        shown.view->removeFromSuperview();
        // Only cells with a prototype are pooled, as makeViewWithIdentifier is how they come back.
        // Other views are released when the list is cleared.
        if (_prototypes.count(shown.view->identifier()) != 0) {
            _reusable[shown.view->identifier()].push_back(std::move(shown.view));
        }
    }
    _displayed.clear();
}

double TableView::measure(long row, const std::shared_ptr<View>& view) {
    ++_heightRequests;
    if (!_automaticRowHeights) {
        return _delegate != nullptr ? _delegate->heightOfRow(*this, row) : kDefaultRowHeight;
    }
    if (!view) {
        return kDefaultRowHeight;
    }
    // The width is set before layout because the fitting height can depend on it, as with wrapped
    // text.
    const double width = _columns.empty() ? frameWidth() : _columns.front().width;
    view->setFrameSize(width, view->frameHeight());
    view->layoutSubtreeIfNeeded();
    return view->fittingHeight();
}

void TableView::displayIfNeeded() {
    if (!_displayDue) {
        return;
    }
    // Cleared before the delegate is called, so a call from it to displayedRows returns the rows
    // so far instead of starting a second layout.
    _displayDue = false;
    recycle();
    if (_rows == 0) {
        return;
    }
    const TableColumn* column = _columns.empty() ? nullptr : &_columns.front();
    const auto show = [&](long row) {
        ++_viewRequests;
        std::shared_ptr<View> view = _delegate != nullptr ? _delegate->viewForTableColumn(*this, column, row) : nullptr;
        const double height = measure(row, view);
        if (view) {
            addSubview(view);
        }
        return DisplayedRow{row, height, std::move(view)};
    };
    // Rows are added until they reach the visible height, so the last one added may be partly out
    // of sight. At height 400 and rows of 17, 23 rows fill 391 and a 24th makes 408. Anchored at
    // the end of 10000 rows, that shows rows 9976 to 9999, each inserted at the front to keep the
    // list top to bottom.
    double filled = 0;
    if (_anchor == Anchor::End) {
        for (long row = _rows - 1; row >= 0 && filled < _visibleHeight; --row) {
            _displayed.insert(_displayed.begin(), show(row));
            filled += _displayed.front().height;
        }
    } else {
        for (long row = _firstRow; row < _rows && filled < _visibleHeight; ++row) {
            _displayed.push_back(show(row));
            filled += _displayed.back().height;
        }
    }
}

// A pooled cell comes back with whatever it last showed; nothing is reset here, so the delegate
// must set its content again.
std::shared_ptr<View> TableView::makeViewWithIdentifier(const std::string& identifier) {
    auto& pool = _reusable[identifier];
    if (!pool.empty()) {
        std::shared_ptr<View> view = std::move(pool.back());
        pool.pop_back();
        return view;
    }
    const auto prototype = _prototypes.find(identifier);
    if (prototype == _prototypes.end()) {
        return nullptr;
    }
    std::shared_ptr<View> view = makeViewFromResource(*prototype->second);
    if (view) {
        // The identifier is what recycle looks up later, so it must match the prototype's key.
        view->setIdentifier(identifier);
    }
    return view;
}

bool TableView::selectRow(long row) {
    // The delegate is asked last, and only about a row that exists. A refusal leaves the earlier
    // selection in place.
    if (!_enabled || row < 0 || row >= _rows || (_delegate != nullptr && !_delegate->shouldSelectRow(*this, row))) {
        return false;
    }
    _selectedRow = row;
    return true;
}

bool TableView::applyResourceMember(const std::string& name, const rapidjson::Value& value) {
    if (name == "visibleHeight" && value.IsNumber() && value.GetDouble() > 0) {
        _visibleHeight = value.GetDouble();
        return true;
    }
    if (name == "enabled" && value.IsBool()) {
        _enabled = value.GetBool();
        return true;
    }
    if (name == "columns" && value.IsArray()) {
        for (const auto& column : value.GetArray()) {
            // Exactly two members, with both names present, rules out any unknown member.
            if (!column.IsObject() || column.MemberCount() != 2 || !column.HasMember("identifier") ||
                !column["identifier"].IsString() || !column.HasMember("width") || !column["width"].IsNumber()) {
                return false;
            }
            _columns.push_back(TableColumn{textOf(column["identifier"]), column["width"].GetDouble()});
        }
        return true;
    }
    if (name == "cells" && value.IsArray()) {
        for (const auto& cell : value.GetArray()) {
            if (!cell.IsObject() || cell.MemberCount() != 2 || !cell.HasMember("identifier") ||
                !cell["identifier"].IsString() || !cell.HasMember("view")) {
                return false;
            }
            // The copy has its own allocator, so the prototype does not depend on the resource's
            // document, which may be gone when a row needs a cell.
            auto copy = std::make_shared<rapidjson::Document>();
            copy->CopyFrom(cell["view"], copy->GetAllocator());
            // A prototype that cannot be made breaks the resource now, not
            // when a row first needs it.
            if (!makeViewFromResource(*copy)) {
                return false;
            }
            _prototypes[textOf(cell["identifier"])] = std::move(copy);
        }
        return true;
    }
    return View::applyResourceMember(name, value);
}

// Reports the rows as last laid out and does not lay them out itself, so after a reload "rows" can
// be newer than "displayedRows".
void TableView::describeOwn(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const {
    out.AddMember("enabled", _enabled, allocator);
    // The cast picks one RapidJSON integer type; a plain long can be ambiguous between them.
    out.AddMember("rows", static_cast<std::int64_t>(_rows), allocator);
    out.AddMember("selectedRow", static_cast<std::int64_t>(_selectedRow), allocator);
    rapidjson::Value rows(rapidjson::kArrayType);
    for (const auto& shown : _displayed) {
        rapidjson::Value row(rapidjson::kObjectType);
        row.AddMember("row", static_cast<std::int64_t>(shown.row), allocator);
        row.AddMember("height", shown.height, allocator);
        rows.PushBack(row, allocator);
    }
    out.AddMember("displayedRows", rows, allocator);
}

}  // namespace macos
