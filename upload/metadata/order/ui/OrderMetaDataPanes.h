#pragma once
#include "upload/metadata/editor/ui/MetaDataPaneWidget.h"

// The audio spot, image and document panes of the order metadata editor;
// their controls come from the pane rules (OrderPaneRules.h). The video spot
// pane has a file of its own (CDlgVideoMetaDataAdvertising.h).
namespace plenk {

class CDlgAudioMetaDataAdvertising final : public MetaDataPaneWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 421;
    CDlgAudioMetaDataAdvertising(const std::vector<PaneFieldLayout>& layout, QWidget* parent)
        : MetaDataPaneWidget(kTemplateId, layout, parent)
    {
    }
};

class CDlgImageMetaDataAdvertising final : public MetaDataPaneWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 311;
    CDlgImageMetaDataAdvertising(const std::vector<PaneFieldLayout>& layout, QWidget* parent)
        : MetaDataPaneWidget(kTemplateId, layout, parent)
    {
    }
};

class CDlgDocumentMetaDataAdvertising final : public MetaDataPaneWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 312;
    CDlgDocumentMetaDataAdvertising(const std::vector<PaneFieldLayout>& layout, QWidget* parent)
        : MetaDataPaneWidget(kTemplateId, layout, parent)
    {
    }
};

}  // namespace plenk
