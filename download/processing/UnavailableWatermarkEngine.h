#pragma once
#include "core/log/Log.h"
#include "download/processing/WatermarkEmbedder.h"

namespace plenk {

// The engine where the watermark library is not installed: it starts no job,
// so audio that needs a mark fails its processing with the usual log lines.
class UnavailableWatermarkEngine final : public WatermarkEmbedder {
public:
    void SetSink(Sink) override {}
    bool SetEncodedInformation(const std::string&) override { return true; }
    bool InitFileCodec() override
    {
        WriteLogError("CDLGDOWNLOAD: The watermark engine is not installed.", PLENK_LOCATION("DlgDownload"));
        return false;
    }
    void RunFileEncode(const std::string&, const std::string&, WatermarkFileKind, int, int) override {}
    int GetRunStatus() override { return 0; }
    bool SetRunStatus(int) override { return true; }
    void UninitFileCodec() override {}
};

}  // namespace plenk
