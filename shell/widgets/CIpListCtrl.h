#pragma once
#include <QString>
#include <QTreeWidget>
#include <vector>

namespace plenk {

// What an ended edit reports: the cell and the text it now holds.
struct EndEditRecord {
    int row = -1;
    int column = -1;
    QString text;
};

// A report list whose cells the user corrects in place: a double-click on a
// cell of the focused row opens the shared editor exactly over the cell.
class CIpListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CIpListCtrl(QWidget* parent = nullptr);
    ~CIpListCtrl() override;

    void SetReadOnlyColumn(int column);
    bool IsReadOnlyColumn(int column) const;
    // When not empty, only these characters can be typed in the editor.
    void SetAllowedCharacters(const QString& characters) { m_allowedCharacters = characters; }

    // Writes the ended edit into its cell and tells the owner, also after Escape.
    void OnEndLabelEdit(const EndEditRecord& record);

signals:
    // listId is the list's control id (0 when none was set).
    void ItemEdited(int listId, const plenk::EndEditRecord& record);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool CellAt(const QPoint& point, QTreeWidgetItem*& item, int& column) const;
    void StartEditor(QTreeWidgetItem* item, int column);
    void OnScroll();

    std::vector<int> m_readOnlyColumns;
    QString m_allowedCharacters;
};

}  // namespace plenk
