#pragma once
#include <QTableWidget>
#include <map>
#include <memory>
#include <string>

namespace plenk {

class CTextProgressCtrl;

// A report list whose rows carry a text progress bar in their second column.
// Each bar sits over its row's cell and follows scrolling, resizing and
// column resizing; a bar whose cell is under the header or below the view is
// hidden. A bar's tooltip shows when the pointer rests on its cell.
//
// The list is a flat table whose rows all have one fixed height: a row added
// then costs the same however many rows are listed (a tree view lays out
// every row again after each insert).
class CProgressListCtrl : public QTableWidget {
    Q_OBJECT
public:
    // One row's bar.
    class CProgressEntry final {
    public:
        CProgressEntry(int row, int column, QWidget* parent);
        ~CProgressEntry();
        CProgressEntry(const CProgressEntry&) = delete;
        CProgressEntry& operator=(const CProgressEntry&) = delete;

        int row;
        int column;
        CTextProgressCtrl* bar;  // owned
    };

    explicit CProgressListCtrl(QWidget* parent = nullptr);
    ~CProgressListCtrl() override;

    void InitQueueColumns();
    void InitQueueColumnsHidden();  // plus an empty, zero-wide column for the owner's data

    // A row whose first column reads `text`, at `row` (0 to the row count);
    // false when `row` is out of that range.
    bool InsertRow(int row, const QString& text);
    QString RowText(int row) const;
    // Every row and its bar.
    void RemoveAllRows();

    void InsertProgress(int row);
    void SetProgressText(int row, const std::string& text);
    int SetProgressPos(int row, int position);
    void DeleteAllProgress();
    void RepositionProgress();

    CTextProgressCtrl* ProgressBar(int row) const;  // null when the row has none

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    using Entries = std::map<int, std::unique_ptr<CProgressEntry>>;
    // Puts the bars of the entries from `from` to the end onto their cells.
    void PlaceBars(Entries::const_iterator from);
    // Puts the bar of `at`, the last entry, right below the one of the row
    // above; false when there is no such bar to follow.
    bool PlaceBelowRowAbove(Entries::const_iterator at);
    // A bar shows only while its cell is in the view, below the header.
    bool InView(const QRect& cell) const;
    void ShowBar(CTextProgressCtrl& bar, bool show);

    Entries m_entries;
    // The bars' parent over the whole viewport. The pointer passes through
    // it, so the view takes clicks and finding the widget under the pointer
    // (as showing a bar does) never walks the bars.
    QWidget* m_barLayer;
    // The hidden holder of the bars out of view.
    QWidget* m_barShelf;
};

}  // namespace plenk
