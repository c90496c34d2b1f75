/*
 * Gives each pane kind its own Qt type and dialog template id. The constructors pass that id, the
 * layout and the parent to MetaDataPaneWidget, which builds the controls and does all the
 * presenting and collecting, so the classes hold no state of their own.
 */
#pragma once
#include "upload/metadata/editor/ui/MetaDataPaneWidget.h"

// The four panes of the release metadata editor; their controls come from
// the pane rules (ReleasePaneRules.h).
namespace plenk {

class CDlgAudioMetaData final : public MetaDataPaneWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 165;
    // The base class copies the layout, so the caller's vector need not outlive the pane; the same
    // holds for the three panes below.
    CDlgAudioMetaData(const std::vector<PaneFieldLayout>& layout, QWidget* parent)
        : MetaDataPaneWidget(kTemplateId, layout, parent)
    {
    }
};

class CDlgVideoMetaData final : public MetaDataPaneWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 310;
    CDlgVideoMetaData(const std::vector<PaneFieldLayout>& layout, QWidget* parent)
        : MetaDataPaneWidget(kTemplateId, layout, parent)
    {
    }
};

class CDlgImageMetaData final : public MetaDataPaneWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 311;
    CDlgImageMetaData(const std::vector<PaneFieldLayout>& layout, QWidget* parent)
        : MetaDataPaneWidget(kTemplateId, layout, parent)
    {
    }
};

class CDlgDocumentMetaData final : public MetaDataPaneWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 312;
    CDlgDocumentMetaData(const std::vector<PaneFieldLayout>& layout, QWidget* parent)
        : MetaDataPaneWidget(kTemplateId, layout, parent)
    {
    }
};

}  // namespace plenk
