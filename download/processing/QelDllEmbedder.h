#pragma once
#include "download/processing/WatermarkEmbedder.h"
#include "watermark/QelDll/QelDll.h"

#include <atomic>
#include <mutex>

namespace plenk {

// The watermark engine of the download processing: libQelDll.so through its
// C interface. Its messages arrive on the library's worker through a
// registered message sink and go on to the sink set here.
class QelDllEmbedder final : public WatermarkEmbedder {
public:
    QelDllEmbedder();
    ~QelDllEmbedder() override;  // ends the library's messages (fnQel_UnInit)
    QelDllEmbedder(const QelDllEmbedder&) = delete;
    QelDllEmbedder& operator=(const QelDllEmbedder&) = delete;

    void SetSink(Sink sink) override;
    bool SetEncodedInformation(const std::string& text) override;
    bool InitFileCodec() override;
    void RunFileEncode(const std::string& input, const std::string& output, WatermarkFileKind kind, int sampleRate,
                       int channels) override;
    int GetRunStatus() override;
    bool SetRunStatus(int status) override;
    void UninitFileCodec() override;
    int LastOutputError() const override { return m_outputError.load(); }

private:
    static void Deliver(void* context, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam);
    void Send(WatermarkMessage message, int value);

    std::mutex m_mutex;
    Sink m_sink;
    QelWindowHandle m_handle = nullptr;
    std::atomic<int> m_outputError{0};  // of the last job that ended with Error
};

}  // namespace plenk
