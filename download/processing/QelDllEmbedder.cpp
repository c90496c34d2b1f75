#include "download/processing/QelDllEmbedder.h"

namespace plenk {

QelDllEmbedder::QelDllEmbedder()
{
    m_handle = fnQel_RegisterMessageSink(&QelDllEmbedder::Deliver, this);
    fnQel_SetWindowsHandle(m_handle);
}

QelDllEmbedder::~QelDllEmbedder() { fnQel_UnInit(); }

void QelDllEmbedder::Deliver(void* context, std::uint32_t message, std::uint32_t wParam, std::int32_t)
{
    auto* self = static_cast<QelDllEmbedder*>(context);
    switch (message) {
        case WM_WATERMARK_FINISHED:
            self->Send(WatermarkMessage::Finished, static_cast<int>(wParam));
            break;
        case WM_WATERMARK_PROGRESS:
            self->Send(WatermarkMessage::Progress, static_cast<int>(wParam));
            break;
        case WM_WATERMARK_ERROR: {
            // Read here, on the job's own worker, before the end message lets
            // the next job start and clear it.
            std::int32_t outputError = 0;
            fnQel_GetLastOutputError(&outputError);
            self->m_outputError.store(outputError);
            self->Send(WatermarkMessage::Error, static_cast<std::int32_t>(wParam));
            break;
        }
        default:
            break;
    }
}

void QelDllEmbedder::Send(WatermarkMessage message, int value)
{
    Sink sink;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        sink = m_sink;
    }
    if (sink) sink(message, value);
}

void QelDllEmbedder::SetSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = std::move(sink);
}

bool QelDllEmbedder::SetEncodedInformation(const std::string& text)
{
    return text.size() < QEL_TEXT_LIMIT &&
           fnQel_SetEncodedInformation(text.c_str(), static_cast<int16_t>(text.size())) == 1;
}

bool QelDllEmbedder::InitFileCodec()
{
    if (fnQel_InitFileCodec(1) == 1) return true;
    // Without the audio library WAV jobs still run; an MP3 job then ends
    // with its own error message.
    int32_t status = 0;
    fnQel_GetLastStatus(&status);
    return status == QEL_STATUS_NOT_BOUND;
}

void QelDllEmbedder::RunFileEncode(const std::string& input, const std::string& output, WatermarkFileKind kind,
                                   int sampleRate, int channels)
{
    m_outputError.store(0);
    if (fnQel_RunFileEncode(input.c_str(), output.c_str(), kind, sampleRate, channels) == 1) return;
    // Refused (a job still runs): no job message will come, so say so here.
    int32_t status = 0;
    fnQel_GetLastStatus(&status);
    Send(WatermarkMessage::Error, status);
}

int QelDllEmbedder::GetRunStatus()
{
    int16_t status = 0;
    fnQel_GetRunStatus(&status);
    return status;
}

bool QelDllEmbedder::SetRunStatus(int status) { return fnQel_SetRunStatus(static_cast<int16_t>(status)) == 1; }

void QelDllEmbedder::UninitFileCodec() { fnQel_UninitFileCodec(); }

}  // namespace plenk
