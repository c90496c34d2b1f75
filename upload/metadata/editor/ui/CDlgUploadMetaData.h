#pragma once
#include "upload/metadata/editor/ReleasePaneRules.h"
#include "upload/metadata/editor/ui/MetaDataEditorFrame.h"
#include "upload/metadata/editor/ui/ReleaseMetaDataPanes.h"

namespace plenk {

// The release metadata editor over the caller's MetaDataFileArrays (filled
// and counted before it runs; read back after it ends with Accepted). The
// genre lists and the advertising flag come from the arrays' settings.
class CDlgUploadMetaData final : public MetaDataEditorFrame {
    Q_OBJECT
public:
    explicit CDlgUploadMetaData(MetaDataFileArrays& arrays, QWidget* parent = nullptr);

    MetaDataFileArrays& Arrays() const { return m_arrays; }
    CDlgAudioMetaData* AudioPane() const { return m_audioPane; }
    CDlgVideoMetaData* VideoPane() const { return m_videoPane; }
    CDlgImageMetaData* ImagePane() const { return m_imagePane; }
    CDlgDocumentMetaData* DocumentPane() const { return m_documentPane; }

private:
    MetaDataFileArrays& m_arrays;
    AudioPaneRules m_audioRules;
    VideoPaneRules m_videoRules;
    ImagePaneRules m_imageRules;
    DocumentPaneRules m_documentRules;
    MetaDataEditorController m_controller;
    CDlgAudioMetaData* m_audioPane;
    CDlgVideoMetaData* m_videoPane;
    CDlgImageMetaData* m_imagePane;
    CDlgDocumentMetaData* m_documentPane;
};

}  // namespace plenk
