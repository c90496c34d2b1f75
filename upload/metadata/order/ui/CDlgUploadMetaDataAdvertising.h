#pragma once
#include "upload/metadata/editor/ui/MetaDataEditorFrame.h"
#include "upload/metadata/order/OrderPaneRules.h"
#include "upload/metadata/order/ui/CDlgVideoMetaDataAdvertising.h"
#include "upload/metadata/order/ui/OrderMetaDataPanes.h"

namespace plenk {

// The order metadata editor over the caller's OrderMetaDataFileArrays
// (filled and counted before it runs; read back after it ends with
// Accepted). The video spot pane's length qualifier is the settings'
// `ad_length_qualifier`.
class CDlgUploadMetaDataAdvertising final : public MetaDataEditorFrame {
    Q_OBJECT
public:
    explicit CDlgUploadMetaDataAdvertising(OrderMetaDataFileArrays& arrays, QWidget* parent = nullptr);
    ~CDlgUploadMetaDataAdvertising() override;

    OrderMetaDataFileArrays& Arrays() const { return m_arrays; }
    CDlgAudioMetaDataAdvertising* AudioPane() const { return m_audioPane; }
    CDlgVideoMetaDataAdvertising* VideoPane() const { return m_videoPane; }
    CDlgImageMetaDataAdvertising* ImagePane() const { return m_imagePane; }
    CDlgDocumentMetaDataAdvertising* DocumentPane() const { return m_documentPane; }

private:
    OrderMetaDataFileArrays& m_arrays;
    OrderAudioPaneRules m_audioRules;
    OrderVideoPaneRules m_videoRules;
    OrderImagePaneRules m_imageRules;
    OrderDocumentPaneRules m_documentRules;
    MetaDataEditorController m_controller;
    CDlgAudioMetaDataAdvertising* m_audioPane;
    CDlgVideoMetaDataAdvertising* m_videoPane;
    CDlgImageMetaDataAdvertising* m_imagePane;
    CDlgDocumentMetaDataAdvertising* m_documentPane;
};

}  // namespace plenk
