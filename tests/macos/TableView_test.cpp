/*
 * Loads a window with a table from a JSON resource and drives the table through a data source and
 * delegate that hold the texts and count the heights asked for. Reloading alone measures nothing;
 * scrolling makes the table ask for heights and cells, and only for rows in sight. Cells are made
 * from a prototype found by its identifier, with outlets connected to their own subviews.
 */
#include "macos/appkit/TableView.h"
#include "macos/appkit/WindowResource.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace macos {
namespace {

// A cell class with an outlet of its own, as a window's cells have.
class NoteCell final : public TableCellView {
public:
    NoteCell() : TableCellView("noteCell") {}
    void connectResource(ResourceConnections& connections) override { connections.outlet("note", note); }
    void awakeFromResource() override { ++awakened; }
    void setObjectValue(std::any value) override {
        // Passing the value on as a copy leaves it whole for the cast below, which throws when the
        // value is not a string.
        TableCellView::setObjectValue(value);
        if (auto field = note.lock()) {
            field->setStringValue(std::any_cast<std::string>(value));
        }
    }
    // Weak, as the field belongs to the cell's subviews; it is empty until the resource connects
    // it.
    std::weak_ptr<TextField> note;
    int awakened = 0;
};

const char* const kTable = R"({"title": "List", "content": {"kind": "view", "subviews": [
    {"kind": "table", "outlet": "table", "visibleHeight": 100,
     "columns": [{"identifier": "text", "width": 70}],
     "cells": [{"identifier": "note", "view": {"kind": "noteCell", "padding": 3, "subviews": [
         {"kind": "text", "outlet": "note"}]}}]}]}})";

// The rows' texts, with a delegate that makes note cells and counts what
// it is asked.
class Notes final : public ITableViewDataSource, public ITableViewDelegate {
public:
    long numberOfRowsInTableView(TableView&) override { return static_cast<long>(texts.size()); }
    std::shared_ptr<View> viewForTableColumn(TableView& table, const TableColumn* column, long row) override {
        EXPECT_EQ(column->identifier, "text");
        // The cell may have shown another row before, so its text must be set on each call.
        auto cell = table.makeViewWithIdentifier("note");
        if (auto note = std::dynamic_pointer_cast<NoteCell>(cell)) {
            note->setObjectValue(texts[static_cast<std::size_t>(row)]);
        }
        return cell;
    }
    double heightOfRow(TableView&, long row) override {
        ++heightsAsked[row];
        return 20;
    }
    bool shouldSelectRow(TableView&, long row) override { return row % 2 == 0; }

    std::vector<std::string> texts;
    std::map<long, int> heightsAsked;
};

class TableViewTest : public ::testing::Test {
protected:
    TableViewTest() {
        // The kind must be registered before the resource is loaded, since the cell prototype in
        // it names noteCell.
        registerViewKind("noteCell", [] { return std::make_shared<NoteCell>(); });
        ResourceConnections connections;
        connections.outlet("table", tableOutlet);
        loaded = loadWindowResourceText("List", kTable, connections);
        table = tableOutlet.lock();
        table->setDataSource(&notes);
        table->setDelegate(&notes);
    }

    void append(const std::string& text) {
        notes.texts.push_back(text);
        table->reloadData();
        table->scrollToEndOfDocument();
    }

    // Declared first and so destroyed last, because the table is given its address as data source
    // and delegate.
    Notes notes;
    std::weak_ptr<TableView> tableOutlet;
    LoadedWindow loaded;
    std::shared_ptr<TableView> table;
};

TEST_F(TableViewTest, OnlyTheRowsInSightAreMeasuredAndMadeHoweverLongTheList) {
    ASSERT_TRUE(loaded.window) << loaded.problem;
    // The bound is checked at every append, so work that grew with the length of the list would
    // show early.
    for (int i = 0; i < 1000; ++i) {
        const std::size_t asked = table->heightRequests();
        append("note " + std::to_string(i));
        // 100 points show five rows of 20.
        EXPECT_LE(table->heightRequests() - asked, 5u);
    }
    const auto& shown = table->displayedRows();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown.front().row, 995);
    EXPECT_EQ(shown.back().row, 999);
    EXPECT_EQ(std::dynamic_pointer_cast<NoteCell>(shown.back().view)->note.lock()->stringValue(), "note 999");
    // Rows that went out of sight were never asked again.
    EXPECT_EQ(notes.heightsAsked[0], 5);
    // Row 500 is in sight while rows 500 to 504 are appended, and each of these five reloads
    // measures it anew.
    EXPECT_EQ(notes.heightsAsked[500], 5);
    // Cells are reused: far fewer were made than rows shown.
    EXPECT_EQ(table->subviews().size(), 5u);

    // A reload alone measures nothing until the rows are shown.
    const std::size_t asked = table->heightRequests();
    // Not through append(), which also scrolls and would thereby measure rows.
    notes.texts.push_back("later");
    table->reloadData();
    EXPECT_EQ(table->heightRequests(), asked);
    EXPECT_EQ(table->numberOfRows(), 1001);
    table->scrollRowToVisible(0);
    EXPECT_EQ(table->displayedRows().front().row, 0);
}

TEST_F(TableViewTest, CellsComeFromThePrototypesWithTheirOwnOutlets) {
    auto cell = std::dynamic_pointer_cast<NoteCell>(table->makeViewWithIdentifier("note"));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->identifier(), "note");
    EXPECT_EQ(cell->awakened, 1);
    EXPECT_TRUE(cell->note.lock());
    // A cell that is still held is not handed out twice.
    EXPECT_NE(cell, table->makeViewWithIdentifier("note"));
    EXPECT_EQ(table->makeViewWithIdentifier("other"), nullptr);

    // Automatic heights come from the cells, laid out at the column's width:
    // 70 points hold ten characters a line.
    table->setUsesAutomaticRowHeights(true);
    append("short");
    append("twenty-one characters");
    const auto& shown = table->displayedRows();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].height, TextField::kLineHeight + 6);
    // 21 characters at ten a line take three lines, and the padding of 3 above and below adds 6.
    EXPECT_EQ(shown[1].height, 3 * TextField::kLineHeight + 6);
    // With automatic heights the delegate is not asked.
    EXPECT_TRUE(notes.heightsAsked.empty());
}

TEST_F(TableViewTest, TheDelegateDecidesWhatIsSelected) {
    append("a");
    append("b");
    // The delegate accepts even rows only, so row 1 is refused and row 0 taken.
    EXPECT_FALSE(table->selectRow(1));
    EXPECT_TRUE(table->selectRow(0));
    EXPECT_EQ(table->selectedRow(), 0);
    EXPECT_FALSE(table->selectRow(5));
}

// A prototype of an unknown kind, one without a view, and an entry with an empty view and an extra
// key each leave no window at all, rather than a table without that cell.
TEST(TableViewResource, ABrokenPrototypeBreaksTheWindowResource) {
    for (const char* cells : {R"([{"identifier": "x", "view": {"kind": "nothing"}}])",
                              R"([{"identifier": "x"}])", R"([{"identifier": "x", "view": {}, "more": 1}])"}) {
        SCOPED_TRACE(cells);
        ResourceConnections connections;
        const std::string text =
            std::string(R"({"content": {"kind": "table", "cells": )") + cells + "}}";
        EXPECT_FALSE(loadWindowResourceText("Broken", text, connections).window);
    }
}

}  // namespace
}  // namespace macos
