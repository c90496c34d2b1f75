#include "download/media/Id3Frames.h"

#include "download/media/ImageType.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/TempFile.h"

#include <attachedpictureframe.h>
#include <cerrno>
#include <fcntl.h>
#include <id3v2tag.h>
#include <memory>
#include <mpegfile.h>
#include <sys/stat.h>
#include <system_error>
#include <textidentificationframe.h>
#include <unistd.h>
#include <utility>

namespace plenk {
namespace {

constexpr std::size_t kCopyBuffer = 1 << 20;

TagLib::String FromUtf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

TagLib::String::Type EncodingFor(const TagLib::String& text)
{
    return text.isLatin1() ? TagLib::String::Latin1 : TagLib::String::UTF16;
}

std::unique_ptr<TagLib::ID3v2::Frame> MakePicture(const std::string& imagePath)
{
    std::string bytes;
    if (!platform::ReadWholeFile(imagePath, bytes))
        throw std::system_error(errno ? errno : EIO, std::generic_category(), "cannot read " + imagePath);
    // A failed image fetch can leave an empty file behind: that is no picture.
    if (bytes.empty()) throw std::system_error(ENODATA, std::generic_category(), "empty image " + imagePath);
    auto picture = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
    picture->setTextEncoding(TagLib::String::Latin1);
    picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    picture->setMimeType(ImageMimeType(bytes));
    picture->setDescription("PLENK Primary Image GFX");
    picture->setPicture(TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size())));
    return picture;
}

std::unique_ptr<TagLib::ID3v2::Frame> MakeText(const std::string& frameId, const std::string& text)
{
    TagLib::String value = FromUtf8(text);
    auto frame = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(TagLib::ByteVector(frameId.c_str()),
                                                                          EncodingFor(value));
    frame->setText(value);
    return frame;
}

// Copies a file beside itself (same folder, so the final rename is atomic).
// The copy stays 0600 until it replaces the file; `mode` is the file's own.
bool CopyBeside(const std::string& path, std::string& copyPath, mode_t& mode, std::string& error)
{
    platform::InputFile in(path);
    if (in.fd() < 0) {
        error = "cannot open " + path + ": " + std::generic_category().message(errno);
        return false;
    }
    struct stat st {};
    fstat(in.fd(), &st);
    mode = st.st_mode & 07777;
    int fd = platform::CreateTempBeside(path, copyPath);
    if (fd < 0) {
        error = "cannot create a file beside " + path + ": " + std::generic_category().message(errno);
        return false;
    }
    platform::PartialOutput out(copyPath, fd);
    auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBuffer);
    if (!platform::CopyRange(in.fd(), 0, st.st_size, fd, buffer.get(), kCopyBuffer) || !out.Close()) {
        error = "cannot copy " + path + ": " + std::generic_category().message(errno);
        return false;
    }
    out.keep();
    return true;
}

}  // namespace

void SetId3Frame(const std::string& frameId, TagLib::ID3v2::Tag& tag, const std::string& text)
{
    std::unique_ptr<TagLib::ID3v2::Frame> frame;
    // The picture is read before anything is removed: a missing image leaves the tag as it was.
    if (frameId == kId3PictureFrame) frame = MakePicture(text);
    try {
        tag.removeFrames(TagLib::ByteVector(frameId.c_str()));
        if (!frame && !text.empty()) frame = MakeText(frameId, text);
        if (frame) tag.addFrame(frame.release());
    } catch (const std::system_error&) {
        throw;
    } catch (...) {
        // A tag-library failure only costs this frame.
    }
}

bool WriteDeliveryId3Tag(const std::string& mp3Path, const Id3DeliveryFields& fields, const std::string& imagePath,
                         std::string& error, const std::string& outputPath)
{
    error.clear();
    std::string copyPath;
    mode_t mode = 0;
    if (!CopyBeside(mp3Path, copyPath, mode, error)) return false;
    platform::PartialOutput copy(copyPath, -1);

    {
        TagLib::MPEG::File file(copyPath.c_str(), false);
        // TagLib opens any bytes; only a file with an MPEG audio frame is an MP3.
        if (!file.isValid() || file.firstFrameOffset() < 0) {
            error = "not an MPEG audio file: " + mp3Path;
            return false;
        }
        TagLib::ID3v2::Tag& tag = *file.ID3v2Tag(true);
        const std::pair<const char*, const std::string*> frames[] = {
            {"TIT2", &fields.title},    {"TOPE", &fields.artist},         {"TPE1", &fields.artist},
            {"TLEN", &fields.length},   {"TRCK", &fields.trackNumber},    {"TALB", &fields.album},
            {"TCOM", &fields.composer}, {"TCOP", &fields.copyrightOwner}, {"TYER", &fields.copyrightDate},
            {"TSRC", &fields.isrc},
        };
        for (const auto& [id, value] : frames) SetId3Frame(id, tag, *value);
        if (!imagePath.empty()) {
            try {
                SetId3Frame(kId3PictureFrame, tag, imagePath);
            } catch (const std::system_error& e) {
                error = e.what();
            }
        }
        // ID3v2.3 keeps every frame as named (TYER, TOPE) and is what
        // broadcast systems read most widely; an ID3v1 tag stays as it is.
        if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3)) {
            error = "cannot write the tag of " + mp3Path;
            return false;
        }
    }
    // On disk before it replaces the delivered file.
    if (const platform::InputFile written(copyPath); written.fd() >= 0) {
        fchmod(written.fd(), mode);
        fsync(written.fd());
    }
    const std::string& target = outputPath.empty() ? mp3Path : outputPath;
    if (rename(copyPath.c_str(), target.c_str()) != 0) {
        error = "cannot replace " + target + ": " + std::generic_category().message(errno);
        return false;
    }
    copy.keep();
    return error.empty();
}

}  // namespace plenk
