#pragma once
#include <QBrush>
#include <memory>
#include <vector>

class QWidget;

namespace plenk {

// Second base of every dialog: the colours of its controls. Edit boxes are
// black on white, labels let the skin show through, and the two speed track
// bars (1514, 1575) sit on a solid window-grey brush that the window owns.
class PlenkBkgroundClr {
public:
    static constexpr int kSpeedTrackBarA = 1514;
    static constexpr int kSpeedTrackBarB = 1575;

    PlenkBkgroundClr() = default;
    virtual ~PlenkBkgroundClr();
    PlenkBkgroundClr(const PlenkBkgroundClr&) = delete;
    PlenkBkgroundClr& operator=(const PlenkBkgroundClr&) = delete;

    // Colours one control by its kind and control id.
    void CtlColor(QWidget* control);
    // Colours every control of a window; may run any number of times.
    void OnCtlColor(QWidget* window);

    // The updater's colouring: edit boxes black on white, every label
    // transparent over the skin, no track bar rule.
    void SetUpdaterColors(bool on) { m_updaterColors = on; }

    std::size_t OwnedBrushCount() const { return m_ownedBrushes.size(); }

private:
    const QBrush& TrackBarBrush();

    std::vector<std::unique_ptr<QBrush>> m_ownedBrushes;
    const QBrush* m_trackBarBrush = nullptr;
    bool m_updaterColors = false;
};

}  // namespace plenk
