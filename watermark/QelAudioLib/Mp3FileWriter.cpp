/*
 * Turns PCM into an MP3 file by pushing each block through the encoder and writing out the encoded
 * blocks that result. The calls go Init, Open, SetData, Write until the PCM is used up, one Write
 * of zero bytes to end the stream, then Close. An ID3v2 tag is written at once, while the ID3v1
 * tag and the other trailing tags are held until Close. m_audioStart remembers where the first
 * encoded block went, so that the finished header can be put there.
 */
#include "watermark/QelAudioLib/Mp3FileWriter.h"

#include "platform/fs/FileIo.h"
#include "watermark/QelAudioLib/FormatLimits.h"

#include <cerrno>
#include <new>

namespace qelaudio {

Mp3FileWriter::~Mp3FileWriter()
{
    // Uninit drops the tags still held for the end of the file, so a complete file needs Close
    // before the writer is destroyed.
    if (m_initialised) Uninit();
}

AudioResult Mp3FileWriter::Init(const char* pluginFolder)
{
    if (!pluginFolder) return AudioStatus::NullPointer;
    if (m_initialised) return AudioStatus::AlreadyInitialised;
    m_encoder.reset(new (std::nothrow) AudioEncoderWrapper(kMp3Encoder));
    if (!m_encoder) return AudioStatus::OutOfMemory;
    m_encoder->AskForGaplessHeader();
    const AudioResult result = m_encoder->Init(pluginFolder);
    // Without the encoder the writer is as it was before the call, so Init can be tried again.
    if (result < 0) {
        m_encoder.reset();
        return result;
    }
    m_initialised = true;
    return result;
}

AudioResult Mp3FileWriter::Open(const char* path)
{
    if (!path) return AudioStatus::NullPointer;
    if (!m_initialised) return AudioStatus::NotInitialised;
    if (m_file) return AudioStatus::FileAlreadyOpen;
    m_file = plenk::platform::OpenFileStream(path, "wb");
    if (!m_file) return AudioStatus::OpenFailed;
    try {
        // Encoded blocks go out as they come; the file buffer batches them.
        m_fileBuffer.assign(m_outputSize, 0);
    } catch (const std::bad_alloc&) {
        CloseFile();
        return AudioStatus::OutOfMemory;
    }
    // setvbuf has to come before any other operation on the stream. The stream uses this memory
    // until fclose, so m_fileBuffer must not be resized or freed while the file is open.
    std::setvbuf(m_file, m_fileBuffer.data(), _IOFBF, m_fileBuffer.size());
    // When the encoder does not start, the file is closed but stays on disk, empty.
    const AudioResult result = m_encoder->Start(m_inputSize);
    if (result < 0) CloseFile();
    return result;
}

AudioResult Mp3FileWriter::SetData(std::uint32_t id, const void* data, std::uint32_t size)
{
    if (!data) return AudioStatus::NullPointer;
    if (!m_file) return AudioStatus::NoFile;
    switch (id) {
        case StreamFormat:
            return m_encoder->SetParams(id, static_cast<const AudioStreamFormat*>(data), size);
        case Id3v1Tag: {
            const auto* tag = static_cast<const std::uint8_t*>(data);
            m_id3v1.assign(tag, tag + 128);
            return AudioStatus::Success;
        }
        case TagsAfterAudio: {
            const auto* tags = static_cast<const std::uint8_t*>(data);
            try {
                m_tagsAfterAudio.assign(tags, tags + size);
            } catch (const std::bad_alloc&) {
                return AudioStatus::OutOfMemory;
            }
            return AudioStatus::Success;
        }
        case Id3v2Tag:
            // The position is 0 only while nothing has been written, so the tag must come before
            // the first encoded block, and a second tag after a non-empty one is refused.
            if (ftello(m_file) != 0) return AudioStatus::Id3v2NotAtStart;
            if (std::fwrite(data, 1, size, m_file) != size) return AudioStatus::WriteFailed;
            return AudioStatus::Success;
        // Other ids, such as WaveHeader, are ignored without an error.
        default:
            return AudioStatus::Success;
    }
}

// Hands one block to the encoder, then drains its output. Zero bytes mark the end of the input,
// though data must still be non-null then. The accepted count is the whole block on success and 0
// when encoding or writing fails, never a part.
AudioResult Mp3FileWriter::Write(const void* data, std::uint32_t bytes, std::uint32_t* accepted)
{
    if (!data) return AudioStatus::NullPointer;
    if (!m_file) return AudioStatus::NoFile;
    if (bytes > m_inputSize) return AudioStatus::RequestTooLarge;
    if (accepted) *accepted = 0;
    const AudioResult put = m_encoder->PutInput(data, bytes, bytes == 0 ? 1 : 0);
    if (put < 0) return put;
    for (;;) {
        const std::uint8_t* block = nullptr;
        std::uint32_t blockSize = 0;
        const AudioResult result = m_encoder->GetOutput(&block, &blockSize);
        if (result == AudioStatus::EndOfStream) {
            // The encoder has ended, so its header is final and can go over the first frame.
            if (const AudioResult header = WriteGaplessHeader(); header < 0) {
                m_writeFailed = true;
                return header;
            }
            break;
        }
        if (result < 0) return result;
        if (blockSize == 0) {
            // The last input: go on until the encoder has ended.
            if (bytes == 0) continue;
            break;
        }
        // Taken before the first block is written: 2048 after an ID3v2 tag of 2,048 bytes, 0
        // without one. Later blocks leave it alone.
        if (m_audioStart < 0) m_audioStart = ftello(m_file);
        if (std::fwrite(block, 1, blockSize, m_file) != blockSize) {
            m_writeFailed = true;
            return AudioStatus::WriteFailed;
        }
    }
    if (accepted) *accepted = bytes;
    return AudioStatus::Success;
}

AudioResult Mp3FileWriter::WriteGaplessHeader()
{
    const std::uint8_t* header = nullptr;
    std::uint32_t size = 0;
    if (const AudioResult result = m_encoder->GaplessHeader(&header, &size); result < 0) return result;
    // No header, or no audio to put it over, is not an error.
    if (size == 0 || m_audioStart < 0) return AudioStatus::Success;
    // The header takes the place the encoder kept for it: its first frame.
    const off_t end = ftello(m_file);
    // The return to the end matters: Close writes the trailing tags at the current position, and
    // from here they would overwrite the audio behind the header.
    if (end < 0 || fseeko(m_file, m_audioStart, SEEK_SET) != 0 || std::fwrite(header, 1, size, m_file) != size ||
        fseeko(m_file, end, SEEK_SET) != 0)
        return AudioStatus::WriteFailed;
    return AudioStatus::Success;
}

AudioResult Mp3FileWriter::Close()
{
    if (!m_file) return AudioStatus::NoFile;
    // A failure during Write still counts here, even if the tags and the final flush go through.
    AudioResult result = m_writeFailed ? AudioStatus::WriteFailed : AudioStatus::Success;
    int error = 0;
    const auto failed = [&] {
        result = AudioStatus::WriteFailed;
        // The first error is kept, so a later failure does not hide the cause.
        if (error == 0) error = errno;
    };
    // The source's order: its other tags after the audio, then the ID3v1 tag last.
    for (const std::vector<std::uint8_t>* tag : {&m_tagsAfterAudio, &m_id3v1})
        if (!tag->empty() && std::fwrite(tag->data(), 1, tag->size(), m_file) != tag->size()) failed();
    // A full disk shows up when the buffer is written out.
    if (std::fclose(m_file) != 0) failed();
    // fclose ends the stream even when it reports failure. Clearing the pointer keeps CloseFile
    // from closing it a second time.
    m_file = nullptr;
    CloseFile();
    // The clean-up in CloseFile may have changed errno.
    if (error != 0) errno = error;
    return result;
}

// Clears what belongs to one file but keeps the encoder, so another Open needs no new Init. Held
// tags are discarded, not written.
void Mp3FileWriter::CloseFile()
{
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    m_audioStart = -1;
    m_writeFailed = false;
    m_id3v1.clear();
    m_tagsAfterAudio.clear();
    if (m_encoder) m_encoder->Reset();
    // Only after fclose, since the stream was using this memory. The swap releases it, where clear
    // would keep the capacity.
    std::vector<char>().swap(m_fileBuffer);
}

AudioResult Mp3FileWriter::Uninit()
{
    CloseFile();
    if (m_encoder) m_encoder->Close();
    m_encoder.reset();
    m_initialised = false;
    return AudioStatus::Success;
}

// Takes effect at the next Open, which sizes the file buffer from it.
AudioResult Mp3FileWriter::SetOutputBufferSize(std::uint32_t bytes)
{
    const AudioResult result = CheckBufferSetter(m_initialised, m_file != nullptr, bytes);
    if (result == AudioStatus::Success) m_outputSize = bytes;
    return result;
}

// The value is both what Open passes to the encoder's Start and the largest block one Write takes.
AudioResult Mp3FileWriter::SetInputBufferSize(std::uint32_t bytes)
{
    const AudioResult result = CheckBufferSetter(m_initialised, m_file != nullptr, bytes);
    if (result == AudioStatus::Success) m_inputSize = bytes;
    return result;
}

}  // namespace qelaudio
