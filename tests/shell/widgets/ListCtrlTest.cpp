/*
 * Drives two list widgets with real events and compares the result with the geometry of their
 * cells. The first tests open an editor on a cell by a double-click, type into it, end it in
 * several ways and follow the text into the cell and the ItemEdited signal. The later ones fill a
 * table, where a row has to exist before it can get a progress bar, then scroll, resize or insert
 * and check where the bars lie. Two counters measure the cost, in layouts of the whole list and in
 * paints of one bar. Windows are shown and active before focus or positions are checked.
 */
#include "shell/widgets/CInPlaceEdit.h"
#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CProgressListCtrl.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "shell/widgets/ControlId.h"
#include "tests/support/QtTestApp.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace plenk;

namespace {
// A window with an editable list (title, read-only artist, code) and a line
// edit to click away to.
class IpListFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 260);
        auto* layout = new QVBoxLayout(&window);
        list = new CIpListCtrl(&window);
        other = new QLineEdit(&window);
        layout->addWidget(list);
        layout->addWidget(other);
        SetControlId(list, 1040);
        list->setColumnCount(3);
        list->setHeaderLabels({"Title", "Artist", "Code"});
        // The widths add up to 150 + 60 + 150 = 360, with the code column starting at 210. The
        // horizontal scrolling test counts on these numbers.
        list->setColumnWidth(0, 150);
        list->setColumnWidth(1, 60);
        list->setColumnWidth(2, 150);
        list->SetReadOnlyColumn(1);
        // Naming the column a second time must leave it read-only; if the call toggled, the
        // "read-only column" case would open an editor.
        list->SetReadOnlyColumn(1);
        for (int row = 0; row < 20; ++row) {
            new QTreeWidgetItem(list, {QString("Title %1").arg(row), "Artist", QString::number(100 + row)});
        }
        ASSERT_TRUE(ShowActive(&window));
    }

    // A double-click as the platform delivers it, on a cell of the list.
    void DoubleClick(int row, int column, Qt::KeyboardModifiers modifiers = {})
    {
        const QRect rowRect = list->visualItemRect(list->topLevelItem(row));
        // The point lies 5 pixels inside the column, in viewport coordinates. For a column
        // scrolled 100 to the left that is -100 + 5 = -95, outside the viewport, so the event is
        // sent straight to the viewport instead of through the window.
        const QPoint point(list->header()->sectionViewportPosition(column) + 5, rowRect.center().y());
        QMouseEvent event(QEvent::MouseButtonDblClick, point, list->viewport()->mapToGlobal(point), Qt::LeftButton,
                          Qt::LeftButton, modifiers);
        QApplication::sendEvent(list->viewport(), &event);
    }

    CInPlaceEdit* Editor() const
    {
        // The editor may outlive its edit as a hidden widget, so a hidden one counts as none and
        // the tests can read null as "closed".
        CInPlaceEdit* editor = CInPlaceEdit::Existing();
        return editor != nullptr && editor->isVisible() ? editor : nullptr;
    }

    CInPlaceEdit* OpenEditor(int row, int column)
    {
        // The row has to be the current one before the double-click, since a double-click on
        // another row opens nothing. The result is null if the editor stayed closed.
        list->setCurrentItem(list->topLevelItem(row), column);
        DoubleClick(row, column);
        return Editor();
    }

    QString Cell(int row, int column) const { return list->topLevelItem(row)->text(column); }

    QWidget window;
    CIpListCtrl* list = nullptr;
    QLineEdit* other = nullptr;
};
}  // namespace

TEST_F(IpListFixture, EditorOpensOnlyOnAnEditableCellOfTheFocusedRow)
{
    struct Case {
        const char* name;
        int focusedRow, row, column;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    };
    // The first case is the one that opens; the others each break one condition. The ctrl case
    // uses column 2, which is editable too, so only the key can be what stops it.
    const Case cases[] = {
        {"focused row", 2, 2, 0, {}, true},
        {"other row", 3, 2, 0, {}, false},
        {"read-only column", 2, 2, 1, {}, false},
        {"shift held", 2, 2, 0, Qt::ShiftModifier, false},
        {"ctrl held", 2, 2, 2, Qt::ControlModifier, false},
    };
    for (const Case& c : cases) {
        list->setCurrentItem(list->topLevelItem(c.focusedRow), 0);
        list->setFocus();
        DoubleClick(c.row, c.column, c.modifiers);
        CInPlaceEdit* editor = Editor();
        EXPECT_EQ(editor != nullptr, c.opens) << c.name;
        if (editor == nullptr) continue;
        const QRect row = list->visualItemRect(list->topLevelItem(c.row));
        // The editor covers its cell exactly: left edge and width come from the header, top and
        // height from the row.
        EXPECT_EQ(editor->geometry(), QRect(list->header()->sectionViewportPosition(c.column), row.top(),
                                            list->columnWidth(c.column), row.height()));
        // The whole text is selected, so the first typed character replaces it. The next test
        // relies on this when typing "New title" over "Title 4" leaves only the new text.
        EXPECT_EQ(editor->selectedText(), Cell(c.row, c.column));
        EXPECT_TRUE(editor->hasFocus());
        // Taking the focus away ends the edit. An editor left open would still be visible in the
        // next case and be counted as opened by it.
        list->setFocus();
    }
}

TEST_F(IpListFixture, EndingAnEditWritesOrRestoresAndAlwaysTellsTheOwner)
{
    struct Case {
        const char* name;
        std::function<void(CInPlaceEdit*)> end;
        QString expected;
    };
    // Only Escape brings the old text back; Enter, losing the focus and scrolling the list all
    // write the new one.
    const Case cases[] = {
        {"Enter", [](CInPlaceEdit* e) { QTest::keyClick(e, Qt::Key_Return); }, "New title"},
        {"Escape", [](CInPlaceEdit* e) { QTest::keyClick(e, Qt::Key_Escape); }, "Title 4"},
        {"click elsewhere", [this](CInPlaceEdit*) { other->setFocus(); }, "New title"},
        {"scroll the list",
         [this](CInPlaceEdit*) { list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); },
         "New title"},
    };
    for (const Case& c : cases) {
        // The case before may have changed the text and scrolled the list, so both are reset to
        // let each case start from "Title 4" at the top.
        list->topLevelItem(4)->setText(0, "Title 4");
        list->verticalScrollBar()->setValue(0);
        QSignalSpy edited(list, &CIpListCtrl::ItemEdited);
        CInPlaceEdit* editor = OpenEditor(4, 0);
        ASSERT_NE(editor, nullptr) << c.name;
        QTest::keyClicks(editor, "New title");
        c.end(editor);
        EXPECT_EQ(Editor(), nullptr) << c.name;
        EXPECT_EQ(Cell(4, 0), c.expected) << c.name;
        // The owner is told exactly once in each case, also after Escape, where the record carries
        // the restored text. A second signal could come if closing the editor and its loss of
        // focus both ended the edit.
        ASSERT_EQ(edited.count(), 1) << c.name;
        // 1040 is the control id given to the list in SetUp; it lets an owner tell which list was
        // edited.
        EXPECT_EQ(edited.at(0).at(0).toInt(), 1040);
        const auto record = edited.at(0).at(1).value<EndEditRecord>();
        EXPECT_EQ(record.row, 4);
        EXPECT_EQ(record.column, 0);
        EXPECT_EQ(record.text, c.expected);
    }
}

TEST_F(IpListFixture, OnlyAllowedCharactersCanBeTyped)
{
    list->SetAllowedCharacters("0123456789");
    CInPlaceEdit* editor = OpenEditor(1, 2);
    ASSERT_NE(editor, nullptr);
    // End drops the selection, so typing adds to "101", the code of row 1. Of "a4-b5" only 4 and 5
    // are allowed, which gives "10145".
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, "a4-b5");
    EXPECT_EQ(editor->text(), "10145");
    // Backspace is not in the allowed set either, but it must still edit the text.
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(editor->text(), "1014");
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);  // types a control character: dropped
    QApplication::clipboard()->setText("x9");
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);  // pasting is not filtered
    EXPECT_EQ(editor->text(), "1014x9");
    // Ending the edit does not filter again: the pasted x reaches the cell.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(Cell(1, 2), "1014x9");
}

TEST_F(IpListFixture, DoubleClickScrollsAPartlyHiddenCellIntoView)
{
    QScrollBar* bar = list->horizontalScrollBar();
    const int clientWidth = list->viewport()->width();
    ASSERT_LT(clientWidth, 360);  // the code column sticks out on the right
    // Above 210 the code column's left edge is in view, below 360 its right edge is not. With a
    // client width of 270, for example, the bar has to move by 360 - 270 = 90, which puts the
    // column at 120 to 270.
    ASSERT_GT(clientWidth, 210);

    // Left edge visible: just enough to show the right edge.
    CInPlaceEdit* editor = OpenEditor(0, 2);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(bar->value(), 360 - clientWidth);
    // QRect::right() is left + width - 1, so 1 is added to get the edge.
    EXPECT_EQ(editor->geometry().right() + 1, clientWidth);
    list->setFocus();

    // Left edge scrolled out: the cell's left edge goes to the client's left.
    bar->setValue(100);
    editor = OpenEditor(0, 0);
    ASSERT_NE(editor, nullptr);
    // Column 0 begins at position 0 of the content, so its left edge meets the client's left at
    // bar value 0.
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(editor->geometry().left(), 0);
    list->setFocus();
}

namespace {
// Every bar sits on its row's status cell, or is hidden while the cell is
// under the header or below the view (a shown bar far out of view would be
// walked by every paint of the others).
void ExpectBarsOnCells(const CProgressListCtrl& list, int rows)
{
    // Counts the bars compared with a cell. Without the check at the end, a list that hid all its
    // bars could pass.
    int shown = 0;
    for (int row = 0; row < rows; ++row) {
        CTextProgressCtrl* bar = list.ProgressBar(row);
        ASSERT_NE(bar, nullptr);
        const QRect cell = list.visualRect(list.model()->index(row, 1));
        // A row cut by the header also has a negative top, so its bar is hidden although part of
        // the cell still shows. A row cut by the lower edge keeps its bar.
        if (cell.top() < 0) {
            EXPECT_TRUE(bar->isHidden()) << "row " << row << " under the header";
            continue;
        }
        // The viewport's pixel rows run from 0 to height - 1, so a cell whose top equals the
        // height is already out of view.
        if (cell.top() >= list.viewport()->height()) {
            EXPECT_TRUE(bar->isHidden()) << "row " << row << " below the view";
            continue;
        }
        EXPECT_FALSE(bar->isHidden()) << "row " << row;
        EXPECT_EQ(bar->geometry(), cell) << "row " << row;
        ++shown;
    }
    EXPECT_GT(shown, 0);
}
}  // namespace

TEST(CProgressListCtrlTest, BarsFollowScrollingResizingAndColumnResizing)
{
    CProgressListCtrl list;
    list.InitQueueColumns();
    EXPECT_EQ(list.horizontalHeaderItem(0)->text(), "Files In Queue");
    EXPECT_EQ(list.horizontalHeaderItem(1)->text(), "Status");
    const int rows = 30;
    for (int row = 0; row < rows; ++row) list.InsertRow(row, QString("file%1.wav").arg(row));
    for (int row = 0; row < rows; ++row) list.InsertProgress(row);
    list.resize(420, 220);
    ASSERT_TRUE(ShowActive(&list));
    ExpectBarsOnCells(list, rows);
    EXPECT_TRUE(list.ProgressBar(rows - 1)->isHidden()) << "the last row is below the view";

    // The bar counts rows, not pixels: at 10, row 10 is the first in view and row 9 is just above
    // it.
    list.verticalScrollBar()->setValue(10);
    EXPECT_TRUE(list.ProgressBar(9)->isHidden());
    EXPECT_FALSE(list.ProgressBar(10)->isHidden());
    ExpectBarsOnCells(list, rows);

    list.resize(300, 320);
    // Lets the work that the resize has queued run before the bars are compared.
    QApplication::processEvents();
    ExpectBarsOnCells(list, rows);

    list.horizontalHeader()->resizeSection(0, 120);
    // No events are processed in between, so the bars have to follow a column's new width within
    // the call itself.
    ExpectBarsOnCells(list, rows);
    EXPECT_EQ(list.ProgressBar(10)->x(), 120 - list.horizontalScrollBar()->value());

    list.verticalScrollBar()->setValue(0);
    EXPECT_FALSE(list.ProgressBar(0)->isHidden());
    ExpectBarsOnCells(list, rows);
}

// A new row's bar is placed with those below it; the bars above stay as they
// are, so a long list is not walked for every row it gets.
TEST(CProgressListCtrlTest, AnInsertedBarMovesOnlyTheBarsFromItsRowDown)
{
    CProgressListCtrl list;
    list.InitQueueColumns();
    const int rows = 12;
    for (int row = 0; row < rows; ++row) list.InsertRow(row, QString("file%1.wav").arg(row));
    for (int row = 0; row < rows; ++row) list.InsertProgress(row);
    list.resize(420, 220);
    ASSERT_TRUE(ShowActive(&list));
    ExpectBarsOnCells(list, rows);

    // A row put in at 3 moves the rows below it down by one.
    const QRect away(1, 1, 5, 5);
    // Moves bar 0 to a rectangle that is not its cell's. If InsertProgress(3) placed every bar
    // again, this mark would be lost.
    list.ProgressBar(0)->setGeometry(away);
    EXPECT_TRUE(list.InsertRow(3, QStringLiteral("new.wav")));
    EXPECT_EQ(list.RowText(3), "new.wav");
    EXPECT_EQ(list.RowText(4), "file3.wav");
    list.InsertProgress(3);
    EXPECT_EQ(list.ProgressBar(0)->geometry(), away);
    // `rows` is still 12 while the table now has 13, so the loop covers rows 3 to 11.
    for (int row = 3; row < rows; ++row) {
        const QRect cell = list.visualRect(list.model()->index(row, 1));
        EXPECT_EQ(list.ProgressBar(row)->geometry(), cell) << "row " << row;
    }
    // Unlike an insertion, this places every bar, so bar 0 comes back from its mark to its cell.
    list.RepositionProgress();
    ExpectBarsOnCells(list, rows);
}

namespace {
// Counts the item layouts of the whole list.
class CountingList final : public CProgressListCtrl {
public:
    void doItemsLayout() override
    {
        ++layouts;
        CProgressListCtrl::doItemsLayout();
    }
    int layouts = 0;
};

// Counts the paint events a widget gets.
class PaintCount final : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        // Returning false passes the event on, so the watched widget still paints.
        return false;
    }
    int paints = 0;
};
}  // namespace

// A row added below the others gets its bar on its cell without the list
// laying out every row again, shown or scrolled.
TEST(CProgressListCtrlTest, ARowAddedBelowGetsItsBarWithoutLayingOutTheList)
{
    CountingList list;
    list.InitQueueColumns();
    list.resize(420, 220);
    ASSERT_TRUE(ShowActive(&list));
    int rows = 0;
    const auto add = [&] {
        list.InsertRow(rows, QString("file%1.wav").arg(rows));
        list.InsertProgress(rows++);
    };
    for (int i = 0; i < 30; ++i) add();
    QApplication::processEvents();
    // The first 30 rows go in unscrolled and the next 5 while the list is scrolled; layouts are
    // counted for those 5.
    list.verticalScrollBar()->setValue(10);
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();  // the list's own layout after the last row
        // Set to zero after the pending events have run, so only a layout made inside add() is
        // counted.
        list.layouts = 0;
        add();
        EXPECT_EQ(list.layouts, 0) << "row " << rows - 1;
    }
    ExpectBarsOnCells(list, rows);
}

// A new position shows with the next paint: a bar set on every step of every
// delivery is not painted inside each call.
TEST(CProgressListCtrlTest, ANewPositionPaintsWithTheNextPaint)
{
    CProgressListCtrl list;
    list.InitQueueColumns();
    list.InsertRow(0, "a.wav");
    list.InsertProgress(0);
    list.resize(420, 220);
    ASSERT_TRUE(ShowActive(&list));
    QApplication::processEvents();
    // Installed after the events of showing the window have run, so the bar's first paint is not
    // counted.
    PaintCount count(list.ProgressBar(0));
    EXPECT_EQ(list.SetProgressPos(0, 40), 0);
    EXPECT_EQ(count.paints, 0) << "painted inside the call";
    // Waits up to 6000 times 10 ms, about a minute, but stops at the first paint.
    for (int i = 0; i < 6000 && count.paints == 0; ++i) QTest::qWait(10);  // guard against a hang only
    EXPECT_GT(count.paints, 0);
    EXPECT_EQ(list.ProgressBar(0)->value(), 40);
}

TEST(CProgressListCtrlTest, RowsWithoutBarsAreLeftAlone)
{
    CProgressListCtrl list;
    list.InitQueueColumnsHidden();
    EXPECT_EQ(list.columnCount(), 3);
    EXPECT_EQ(list.columnWidth(2), 0);
    // A row can go in at an index up to the row count: the empty table refuses 1, then takes 0 and
    // after it 1.
    EXPECT_FALSE(list.InsertRow(1, "b.wav")) << "past the last row";
    list.InsertRow(0, "a.wav");
    list.InsertRow(1, "b.wav");

    list.InsertProgress(2);  // equal to the row count: nothing
    EXPECT_EQ(list.ProgressBar(2), nullptr);
    list.SetProgressText(1, "Failed");
    // Without a bar the position is dropped and 0 comes back. The text set just before is dropped
    // as well: the bar made later starts empty, not with "Failed".
    EXPECT_EQ(list.SetProgressPos(1, 50), 0);

    list.InsertProgress(1);
    CTextProgressCtrl* bar = list.ProgressBar(1);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), "");
    EXPECT_EQ(list.SetProgressPos(1, 40), 0);
    // The return value is the position before the call, so 40 comes back while the bar goes to 70.
    EXPECT_EQ(list.SetProgressPos(1, 70), 40);
    list.SetProgressText(1, "45%");
    EXPECT_EQ(bar->text(), "45%");

    list.DeleteAllProgress();
    EXPECT_EQ(list.ProgressBar(1), nullptr);
    // The bars have to be gone from the viewport as soon as the call returns, not after a later
    // event, while both rows stay.
    EXPECT_TRUE(list.viewport()->findChildren<CTextProgressCtrl*>().isEmpty());
    EXPECT_EQ(list.rowCount(), 2);

    // Gives a row a bar again, so that RemoveAllRows has to remove one together with the rows.
    list.InsertProgress(0);
    list.RemoveAllRows();
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.ProgressBar(0), nullptr);
    EXPECT_EQ(list.horizontalHeaderItem(1)->text(), "Status") << "the columns stay";
}
