#pragma once
#include <QColor>
#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <optional>

namespace plenk {

// How the skin bitmap fills the client area.
enum BackgroundDrawMode {
    kDrawAtTopLeft = 0,
    kDrawTiled = 1,
    kDrawCentred = 2,
    kDrawStretched = 3,
    kDrawAtTopLeftToo = 4,  // drawn as 0
};

// Base of every dialog of the programs: paints a skin bitmap over the default
// background, makes one colour of it transparent and click-through, and lets
// the user drag the window by clicking anywhere that is not a control.
class CDialogSK : public QDialog {
    Q_OBJECT
public:
    explicit CDialogSK(int templateId, QWidget* parent = nullptr);
    CDialogSK(const CDialogSK&) = delete;
    CDialogSK& operator=(const CDialogSK&) = delete;

    int TemplateId() const { return m_templateId; }

    // Takes the bitmap; a null one only clears the skin.
    bool SetBitmap(const QPixmap& bitmap);
    void SetEasyMove(bool easyMove) { m_easyMove = easyMove; }
    void SetDrawMode(int drawMode) { m_drawMode = drawMode; }  // takes effect at the next repaint
    void SetColorKey(const QColor& key);

    // The common skin recipe: flat grey bitmap, stretched, magenta colour key.
    void ApplySkin(bool easyMove);
    // The same bitmap without the colour key, and not dragged by its
    // background: the pages inside the main window and the browser windows.
    void ApplyPlainSkin();
    // The 8-point dialog font (11 pixels) that the dialog-unit layouts are measured in.
    void UseDialogFont();
    // The updater's recipe: its own light grey bitmap (129), stretched; the
    // colour key only where the window is layered.
    void ApplyUpdaterSkin(bool easyMove, bool colorKey);

    bool EasyMove() const { return m_easyMove; }
    int DrawMode() const { return m_drawMode; }
    bool HasBitmap() const { return !m_bitmap.isNull(); }

    // Ends the dialog. Asked for while `OnInitDialog` runs (its reads may
    // wait in a loop of their own, for the keyring's prompt), it is carried
    // out once the dialog is whole: before its modal loop runs, an end would
    // leave that loop running for a hidden dialog.
    void done(int result) override;

protected:
    // Runs once, right before the window is first shown (modal or modeless).
    virtual void OnInitDialog() {}

    // Each show widens the labels and buttons that are narrower than their texts.
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void DrawBackground(QPainter& painter) const;
    void UpdateColorKeyMask();

    int m_templateId;
    QPixmap m_bitmap;
    int m_drawMode = kDrawAtTopLeft;
    bool m_easyMove = true;
    QColor m_colorKey;
    bool m_initialised = false;
    bool m_initialising = false;
    std::optional<int> m_doneAsked;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

}  // namespace plenk
