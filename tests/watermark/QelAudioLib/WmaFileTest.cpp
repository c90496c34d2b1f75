// The WMA reader and writer over FFmpeg, on files made by ffmpeg.
#include "tests/watermark/QelAudioLib/AudioFixtures.h"

#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>
#include <sstream>

using namespace plenk::test;

namespace {

// The sine source is mono and -ac 2 makes it stereo, so a decoded frame of 16-bit samples is 4
// bytes. The title set here is what later tests look for in a copy. Paths stand in single quotes
// in the shell command and must hold none themselves.
std::string MakeWma(const TempDir& dir, const std::string& name, int seconds)
{
    const std::string path = dir / name;
    Tool("ffmpeg -v error -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds) +
         "' -ac 2 -c:a wmav2 -b:a 128k -metadata title='Wma Title' -metadata artist='Wma Artist' '" + path + "'");
    return path;
}

}  // namespace

TEST(WmaFile, ReportsTheDurationAndDecodesThePcm)
{
    TempDir dir;
    const std::string wma = MakeWma(dir, "long.wma", 250);
    std::unique_ptr<IAudioFileReader> reader(MakeFactory(AudioFactoryWma)->CreateReader());
    ASSERT_EQ(reader->Init("."), 0);
    ASSERT_EQ(reader->Open(wma.c_str()), 0);
    std::int32_t seconds = 0;
    ASSERT_EQ(reader->GetDuration(&seconds), 0);
    EXPECT_EQ(seconds, 250);
    AudioStreamFormat format{};
    std::uint32_t size = 0;
    ASSERT_EQ(reader->GetData(StreamFormat, &format, &size), 0);
    EXPECT_EQ(format.sampleRate, 44100);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.bitsPerSample, 16);
    std::int64_t dataSize = 0;
    // For WMA this is the size of the whole file on disk, while the WAV reader reports its sample
    // bytes.
    ASSERT_EQ(reader->GetDataSize(&dataSize), 0);
    EXPECT_EQ(dataSize, static_cast<std::int64_t>(ReadFile(wma).size()));
    EXPECT_EQ(reader->SetOutputBufferSize(8192), AudioStatus::FileAlreadyOpen);
    const auto pcm = ReadAll(*reader, 32768);
    // Bytes over 4 per frame over 44100 frames per second gives seconds: 250 s are 44100000 bytes.
    // The tolerance of 0.1 s, 17640 bytes, leaves room for the codec's whole frames.
    EXPECT_NEAR(static_cast<double>(pcm.size()) / 4 / 44100, 250.0, 0.1);
}

namespace {

// A WMA file with tags of every kind the content descriptions hold and two
// markers, made by ffmpeg from a metadata file.
std::string MakeTaggedWma(const TempDir& dir)
{
    const std::string meta = dir / "meta.txt";
    WriteFile(meta,
              ";FFMETADATA1\ntitle=Wma Title\nartist=Wma Artist\nalbum=An Album\ngenre=Jazz\ndate=2021\n"
              "comment=A comment\ncopyright=(c) Someone\ncomposer=A Composer\ntrack=7\nmood=Calm\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Intro\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=3000\ntitle=Verse\n");
    // Input 0 gives the sound and input 1, the metadata file, the tags and chapters. Its time base
    // is 1/1000 s, so Intro runs from 0 to 1 s and Verse from 1 s to the end at 3 s.
    const std::string path = dir / "src.wma";
    Tool("ffmpeg -v error -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=3' -i '" + meta +
         "' -map 0 -map_metadata 1 -map_chapters 1 -ac 2 -c:a wmav2 -b:a 128k '" + path + "'");
    return path;
}

// Copies a WMA file through the reader and the writer with the source's
// header; with `closeReaderFirst` the reader is closed before the first Write.
void CopyWma(const std::string& in, const std::string& out, bool closeReaderFirst)
{
    // An ASSERT that fails here leaves only this function. The caller goes on and then checks a
    // copy that is absent or incomplete, so look at the first failure reported.
    std::unique_ptr<IAudioFileReader> reader(MakeFactory(AudioFactoryWma)->CreateReader());
    ASSERT_EQ(reader->Init("."), 0);
    ASSERT_EQ(reader->Open(in.c_str()), 0);
    std::uint32_t streams = 0;
    // Asked with a null buffer, the reader gives the number of streams, which sizes the array for
    // the second call.
    ASSERT_EQ(reader->GetData(WmaHeaderInfo, nullptr, &streams), 0);
    ASSERT_GE(streams, 1u);
    std::vector<std::uint16_t> numbers(streams);
    // The record holds a pointer into `numbers`, so the vector must neither die nor be resized
    // while the record is in use, up to the writer's SetData below.
    WmaHeaderInfoRecord header{0, 0, numbers.data(), nullptr, nullptr};
    std::uint32_t size = 0;
    ASSERT_EQ(reader->GetData(WmaHeaderInfo, &header, &size), 0);
    EXPECT_EQ(header.streamCount, static_cast<std::int32_t>(streams));
    std::uint8_t mediaType[32];
    ASSERT_EQ(reader->GetData(WmaMediaType, mediaType, &size), 0);
    EXPECT_EQ(size, 32u);
    AudioStreamFormat format{};
    ASSERT_EQ(reader->GetData(StreamFormat, &format, &size), 0);
    const std::vector<std::uint8_t> pcm = ReadAll(*reader, 32768);

    std::unique_ptr<IAudioFileWriter> writer(MakeFactory(AudioFactoryWma)->CreateWriter());
    ASSERT_EQ(writer->Init("."), 0);
    // Comes before Open and matches the largest piece written below; without it Write answers
    // RequestTooLarge.
    ASSERT_EQ(writer->SetInputBufferSize(32768), 0);
    ASSERT_EQ(writer->Open(out.c_str()), 0);
    ASSERT_EQ(writer->SetData(StreamFormat, &format, sizeof format), 0);
    ASSERT_EQ(writer->SetData(WmaHeaderInfo, &header, sizeof header), 0);
    ASSERT_EQ(writer->SetData(WmaMediaType, mediaType, 32), 0);
    if (closeReaderFirst) reader.reset();
    // Every piece but the last is 32768 bytes, a whole number of 4-byte frames, as the writer
    // refuses a partial one. Exactly 3 s, 529200 bytes, would make 16 full pieces and one of 4912.
    for (std::size_t at = 0; at < pcm.size(); at += 32768) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(32768, pcm.size() - at));
        ASSERT_EQ(writer->Write(pcm.data() + at, piece, nullptr), 0);
    }
    ASSERT_EQ(writer->Write(nullptr, 0, nullptr), 0);
    ASSERT_EQ(writer->Close(), 0);
}

// ffprobe's flat lines for `entries`, sorted, without those that name `except`.
std::string Probe(const std::string& entries, const std::string& path, const std::string& except = "\n")
{
    std::istringstream lines(RunCommand("ffprobe -v error " + entries + " -of flat '" + path + "'"));
    // The set sorts the lines, so two files compare equal whatever order their lines come in;
    // identical lines would merge into one.
    std::set<std::string> kept;
    // The default `except` is a newline, which getline has already taken off, so no line matches
    // it and all are kept.
    for (std::string line; std::getline(lines, line);)
        if (line.find(except) == std::string::npos) kept.insert(line);
    std::string out;
    for (const std::string& line : kept) out += line + "\n";
    return out;
}

}  // namespace

TEST(WmaFile, WriterTakesTheSourceProfileEveryTagAndEveryMarker)
{
    TempDir dir;
    const std::string wma = MakeTaggedWma(dir);
    const std::string out = dir / "out.wma";
    CopyWma(wma, out, false);

    // CopyWma sets no bit rate of its own, so the 128000 has to come with the records handed from
    // reader to writer.
    EXPECT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate "
                         "-of csv=p=0 '" +
                         out + "'"),
              "wmav2,44100,2,128000\n");
    // The source is checked first, because two empty probes would compare equal too.
    const std::string tags = Probe("-show_entries format_tags", wma);
    for (const char* tag :
         {"Wma Title", "Wma Artist", "An Album", "Jazz", "2021", "A comment", "(c) Someone", "A Composer", "Calm"})
        EXPECT_NE(tags.find(tag), std::string::npos) << tag << " missing from the source: " << tags;
    EXPECT_EQ(Probe("-show_entries format_tags", out), tags);
    // The last marker ends where the stream does, which the encoder's frames round.
    const std::string chapters = Probe("-show_chapters", wma, ".end");
    EXPECT_NE(chapters.find("Verse"), std::string::npos) << chapters;
    EXPECT_EQ(Probe("-show_chapters", out, ".end"), chapters);
    const double seconds =
        std::stod(RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + out + "'"));
    EXPECT_NEAR(seconds, 3.0, 0.2);
}

namespace {

// Runs a mutagen script on a WMA file (its path is sys.argv[1]); its output.
std::string Mutagen(const std::string& script, const std::string& path)
{
    // The script lies beside the audio file, and a second call for the same file overwrites it.
    // The lines put before it open the file as `f`; a script that changes tags must call f.save()
    // itself.
    const std::string file = path + ".py";
    WriteFile(file,
              "import sys, struct\n"
              "from mutagen.asf import ASF, ASFUnicodeAttribute, ASFByteArrayAttribute, ASFBoolAttribute, "
              "ASFDWordAttribute, ASFQWordAttribute, ASFWordAttribute\n"
              "f = ASF(sys.argv[1])\n" +
                  script);
    int status = -1;
    const std::string out = RunCommand("/usr/bin/python3 '" + file + "' '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

// Every attribute: name, type, stream, language and value (byte arrays by size and digest).
const char* const kListAttributes =
    "import hashlib\n"
    "for name, values in sorted(f.tags.items()):\n"
    "  for v in values:\n"
    "    value = hashlib.md5(v.value).hexdigest() if isinstance(v.value, bytes) else v.value\n"
    "    print(name, type(v).__name__, v.stream, v.language, value)\n";

}  // namespace

TEST(WmaFile, WriterKeepsCoverArtEveryValueAndTheTypesOfTheAttributes)
{
    TempDir dir;
    const std::string wma = MakeWma(dir, "src.wma", 3);
    // A small picture goes to the extended content description, one above
    // 64 KiB and the second genre to the metadata library, a value of the
    // audio stream to the metadata object.
    Mutagen("def picture(kind, size):\n"
            "  return ASFByteArrayAttribute(bytes([kind]) + struct.pack('<I', size) +\n"
            "    'image/jpeg\\0'.encode('utf-16-le') + 'Cover\\0'.encode('utf-16-le') + bytes(range(256)) * (size // 256))\n"
            "f['WM/Genre'] = ['Jazz', 'Blues']\n"
            "f['WM/BeatsPerMinute'] = [ASFDWordAttribute(120)]\n"
            "f['WM/TrackNumber'] = [ASFDWordAttribute(7)]\n"
            "f['WM/IsCompilation'] = [ASFBoolAttribute(True)]\n"
            "f['WM/Duration64'] = [ASFQWordAttribute(1234567890123)]\n"
            "f['WM/SharedUserRating'] = [ASFWordAttribute(99)]\n"
            "f['WM/Picture'] = [picture(3, 1024), picture(4, 70000)]\n"
            "f['WM/StreamNote'] = [ASFUnicodeAttribute('audio', stream=1)]\n"
            "f.save()\n",
            wma);
    const std::string expected = Mutagen(kListAttributes, wma);
    // Printed fields are name, type, stream, language and value: the lines looked for show a
    // second value, a number type and a stream other than 0. If the source lacked one, the
    // comparison could pass without testing it.
    for (const char* line : {"WM/Genre ASFUnicodeAttribute 0 0 Blues", "WM/BeatsPerMinute ASFDWordAttribute",
                             "WM/StreamNote ASFUnicodeAttribute 1"})
        ASSERT_NE(expected.find(line), std::string::npos) << "mutagen did not write " << line << ":\n" << expected;

    const std::string out = dir / "out.wma";
    CopyWma(wma, out, true);
    EXPECT_EQ(Mutagen(kListAttributes, out), expected);
    EXPECT_NE(Probe("-show_entries format_tags", out).find("Wma Title"), std::string::npos);
    const double seconds =
        std::stod(RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + out + "'"));
    EXPECT_NEAR(seconds, 3.0, 0.2);
    // The copy decodes whole.
    int status = -1;
    // -xerror makes ffmpeg stop with a failing status at the first error, and -f null throws the
    // decoded sound away.
    RunCommand("ffmpeg -v error -xerror -i '" + out + "' -map 0:a -f null - 2>&1", &status);
    EXPECT_EQ(status, 0);
}

// The reader is destroyed between the writer's SetData and its first Write, so a writer that kept
// pointers into the reader would be left with dangling ones.
TEST(WmaFile, WriterOutlivesTheReaderItTookTheHeaderFrom)
{
    TempDir dir;
    const std::string out = dir / "out.wma";
    CopyWma(MakeTaggedWma(dir), out, true);
    EXPECT_NE(Probe("-show_chapters", out).find("Verse"), std::string::npos);
    EXPECT_NE(Probe("-show_entries format_tags", out).find("Wma Title"), std::string::npos);
}

// The child reports through its exit code: 2 if SetData failed, 1 if its peak memory grew by more
// than 64 MiB, 0 if neither. ru_maxrss counts KiB on Linux, hence 64 * 1024; the claimed size
// would come to about 244000 of them.
TEST(WmaFile, AHeaderSizeBeyondTheFileIsRefusedBeforeAnyAllocation)
{
    // The writer reads the source's attributes again from its path. A file
    // of 30 bytes there, whose header object claims 250 MB, is refused on
    // sight: the writer goes on without its attributes, and the memory it
    // holds at the most does not grow by anything near the claim.
    TempDir dir;
    const std::string source = MakeWma(dir, "src.wma", 2);
    std::unique_ptr<IAudioFileReader> reader(MakeFactory(AudioFactoryWma)->CreateReader());
    ASSERT_EQ(reader->Init("."), 0);
    ASSERT_EQ(reader->Open(source.c_str()), 0);
    std::uint32_t streams = 0;
    ASSERT_EQ(reader->GetData(WmaHeaderInfo, nullptr, &streams), 0);
    std::vector<std::uint16_t> numbers(streams);
    WmaHeaderInfoRecord header{0, 0, numbers.data(), nullptr, nullptr};
    std::uint32_t size = 0;
    ASSERT_EQ(reader->GetData(WmaHeaderInfo, &header, &size), 0);
    AudioStreamFormat format{};
    ASSERT_EQ(reader->GetData(StreamFormat, &format, &size), 0);
    // The explicit length is needed because the bytes hold zeros, at which a plain literal would
    // end.
    std::string claim("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
    // Eight bytes, low one first: 250000000 is 0x0EE6B280 and becomes 80 B2 E6 0E 00 00 00 00.
    // With 16 before and 6 after, the file has 30.
    for (int i = 0; i < 8; ++i) claim += static_cast<char>((250000000ull >> (8 * i)) & 0xFF);
    claim += std::string("\x05\0\0\0\x01\x02", 6);
    ASSERT_EQ(claim.size(), 30u);
    WriteFile(source, claim);

    std::unique_ptr<IAudioFileWriter> writer(MakeFactory(AudioFactoryWma)->CreateWriter());
    ASSERT_EQ(writer->Init("."), 0);
    ASSERT_EQ(writer->Open((dir / "out.wma").c_str()), 0);
    ASSERT_EQ(writer->SetData(StreamFormat, &format, sizeof format), 0);
    // In a child of its own, whose peak starts at what this process holds now.
    EXPECT_EXIT(
        {
            rusage before{};
            getrusage(RUSAGE_SELF, &before);
            const AudioResult result = writer->SetData(WmaHeaderInfo, &header, sizeof header);
            rusage after{};
            getrusage(RUSAGE_SELF, &after);
            std::exit(result != 0 ? 2 : after.ru_maxrss - before.ru_maxrss > 64 * 1024 ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(WmaFile, WriterNeedsItsInputSizeAndAFinalWrite)
{
    TempDir dir;
    std::unique_ptr<IAudioFileWriter> writer(MakeFactory(AudioFactoryWma)->CreateWriter());
    ASSERT_EQ(writer->Init("."), 0);
    ASSERT_EQ(writer->Open((dir / "a.wma").c_str()), 0);
    const AudioStreamFormat format{44100, 16, 2, 0, 0};
    ASSERT_EQ(writer->SetData(StreamFormat, &format, sizeof format), 0);
    const std::vector<std::uint8_t> pcm(8192, 0);
    // No SetInputBufferSize came before, so even 8192 bytes are too many.
    EXPECT_EQ(writer->Write(pcm.data(), 8192, nullptr), AudioStatus::RequestTooLarge);
    ASSERT_EQ(writer->Close(), 0);
    EXPECT_EQ(writer->Close(), AudioStatus::NoFile);

    // Without the final Write of 0 bytes the file stays unfinished.
    ASSERT_EQ(writer->Uninit(), 0);
    ASSERT_EQ(writer->Init("."), 0);
    ASSERT_EQ(writer->SetInputBufferSize(8192), 0);
    ASSERT_EQ(writer->Open((dir / "b.wma").c_str()), 0);
    ASSERT_EQ(writer->SetData(StreamFormat, &format, sizeof format), 0);
    // 819200 bytes, or 204800 frames, are about 4.6 s of sound, so a duration under 0.5 s cannot
    // be that of a finished file. Close returns 0 all the same, so its result does not tell a
    // caller that the last Write is missing.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(writer->Write(pcm.data(), 8192, nullptr), 0);
    ASSERT_EQ(writer->Close(), 0);
    int status = 0;
    const std::string duration =
        RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + dir / "b.wma" + "'", &status);
    // The order counts: std::stod throws on text such as "N/A", so it runs only when ffprobe
    // succeeded and gave something else.
    EXPECT_TRUE(status != 0 || duration == "N/A\n" || std::stod(duration) < 0.5) << duration;
}

// 4098 bytes are 1024 frames of 4 bytes and 2 more. The writer refuses the whole piece rather than
// trimming it, so a caller must cut its data at frame bounds.
TEST(WmaFile, WriterRefusesAPartialSampleFrame)
{
    TempDir dir;
    std::unique_ptr<IAudioFileWriter> writer(MakeFactory(AudioFactoryWma)->CreateWriter());
    ASSERT_EQ(writer->Init("."), 0);
    ASSERT_EQ(writer->SetInputBufferSize(8192), 0);
    ASSERT_EQ(writer->Open((dir / "a.wma").c_str()), 0);
    const AudioStreamFormat format{44100, 16, 2, 0, 0};
    ASSERT_EQ(writer->SetData(StreamFormat, &format, sizeof format), 0);
    const std::vector<std::uint8_t> pcm(8192, 0);
    std::uint32_t accepted = 99;
    EXPECT_EQ(writer->Write(pcm.data(), 4098, &accepted), AudioStatus::PartialSampleFrame);
    EXPECT_EQ(accepted, 0u);
    // The refusal does not end the stream: the 1024 whole frames then go in and the file closes
    // normally.
    EXPECT_EQ(writer->Write(pcm.data(), 4096, &accepted), 0);
    EXPECT_EQ(accepted, 4096u);
    EXPECT_EQ(writer->Write(pcm.data(), 0, &accepted), 0);
    EXPECT_EQ(writer->Close(), 0);
}

namespace {

// The ASF header's objects read with Python: "insert" puts a script command
// object (two types, three timed commands) into the file's header, "list"
// prints the commands of the file's script command object.
const char* const kScriptCommands = R"(import struct, sys
GUID = bytes.fromhex('301afb1e620bd011a39b00a0c90348f6')
RESERVED = bytes.fromhex('e3cb1a4b0b10d011a39b00a0c90348f6')
FILE_PROPERTIES = bytes.fromhex('a1dcab8c47a9cf118ee400c00c205365')
def text(s):
    return struct.pack('<H', len(s) + 1) + (s + '\0').encode('utf-16-le')
def objects(data):
    count = struct.unpack_from('<I', data, 24)[0]
    at = 30
    for _ in range(count):
        size = struct.unpack_from('<Q', data, at + 16)[0]
        yield at, data[at:at + size]
        at += size
mode, path = sys.argv[1], sys.argv[2]
data = bytearray(open(path, 'rb').read())
if mode == 'insert':
    types = ['URL', 'CAPTION']
    commands = [(500, 0, 'http://example.org/a'), (1500, 1, 'Second caption'), (2500, 0, 'http://example.org/b')]
    body = RESERVED + struct.pack('<HH', len(commands), len(types)) + b''.join(text(t) for t in types)
    body += b''.join(struct.pack('<IH', ms, kind) + text(name) for ms, kind, name in commands)
    obj = GUID + struct.pack('<Q', 24 + len(body)) + body
    size = struct.unpack_from('<Q', data, 16)[0]
    count = struct.unpack_from('<I', data, 24)[0]
    for at, o in objects(data):
        if o[:16] == FILE_PROPERTIES:
            struct.pack_into('<Q', data, at + 40, struct.unpack_from('<Q', data, at + 40)[0] + len(obj))
    struct.pack_into('<Q', data, 16, size + len(obj))
    struct.pack_into('<I', data, 24, count + 1)
    data[size:size] = obj
    open(path, 'wb').write(data)
else:
    for _, o in objects(data):
        if o[:16] != GUID:
            continue
        ncommands, ntypes = struct.unpack_from('<HH', o, 40)
        at = 44
        types = []
        for _ in range(ntypes):
            n = struct.unpack_from('<H', o, at)[0]
            types.append(o[at + 2:at + 2 + 2 * n].decode('utf-16-le').rstrip('\0'))
            at += 2 + 2 * n
        for _ in range(ncommands):
            ms, kind, n = struct.unpack_from('<IHH', o, at)
            print(ms, types[kind], o[at + 8:at + 8 + 2 * n].decode('utf-16-le').rstrip('\0'))
            at += 8 + 2 * n
)";

// "list" prints a line per command, with time in ms, type and text; "insert" prints nothing. The
// object inserted is 210 bytes: 24 of head, 16 reserved, 4 of counts, 28 for the two type names
// and 138 for the three commands. The script adds that length to the header's size and to the file
// size in the file properties, and raises the object count by one. The script's name differs from
// the one Mutagen uses, so neither overwrites the other.
std::string ScriptCommands(const std::string& mode, const std::string& path)
{
    const std::string script = path + ".script.py";
    WriteFile(script, kScriptCommands);
    int status = -1;
    const std::string out = RunCommand("/usr/bin/python3 '" + script + "' " + mode + " '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

}  // namespace

TEST(WmaFile, WriterCarriesTheScriptCommands)
{
    TempDir dir;
    const std::string wma = MakeWma(dir, "src.wma", 3);
    ScriptCommands("insert", wma);
    const std::string commands = ScriptCommands("list", wma);
    // The source's list is pinned to literal text, so the comparison with the copy cannot pass on
    // two empty lists.
    ASSERT_EQ(commands,
              "500 URL http://example.org/a\n1500 CAPTION Second caption\n2500 URL http://example.org/b\n");
    // ffprobe must still read the edited file: a size or count patched wrongly would spoil the
    // source, and a failure further down would say nothing about the writer.
    ASSERT_NEAR(std::stod(RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + wma + "'")),
                3.0, 0.2)
        << "the source no longer reads";

    const std::string out = dir / "out.wma";
    CopyWma(wma, out, true);
    EXPECT_EQ(ScriptCommands("list", out), commands);
    EXPECT_NE(Probe("-show_entries format_tags", out).find("Wma Title"), std::string::npos);
    int status = -1;
    RunCommand("ffmpeg -v error -xerror -i '" + out + "' -map 0:a -f null - 2>&1", &status);
    EXPECT_EQ(status, 0);
}
