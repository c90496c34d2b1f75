// Chunked web upload of one file to the local service against curl posting
// the same chunks (prepared beforehand as Base64 files with their digests),
// one request each with --data-urlencode, all from one curl over one
// connection (--next): the two sides take turns over the rounds; the spread
// of the speed ratio and our peak memory are printed.
//
//   build/bin/upload_bench [size in MiB, default 512] [rounds, default 3]
#include "bench/common/SideBySide.h"
#include "core/settings/ConnectionSettings.h"
#include "core/webservices/WebServicesUpload.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Md5.h"
#include "tests/support/LocalService.h"
#include "tests/support/TempDir.h"
#include "upload/transfer/ChunkedUpload.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace plenk;
using namespace plenk::test;
using plenk::bench::PeakRssMiB;
using plenk::bench::Seconds;

// Everything both sides need is prepared untimed: the source file, the running service, and the
// peer's chunks and digests. Each timed run then uploads under an asset token of its own, and the
// stored files are checked only after the last round.
int main(int argc, char** argv)
{
    const std::int64_t mib = argc > 1 ? std::atoll(argv[1]) : 512;
    // The shift by 20 turns MiB into bytes: 512 becomes 536,870,912.
    const std::int64_t size = mib << 20;
    // atoi yields 0 for text that is no number, so the floor of 1 guarantees a round to measure.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    TempDir files, home, data, chunks;
    const std::string path = files / "bench.bin";
    RunCommand("head -c " + std::to_string(size) + " /dev/urandom > '" + path + "'");

    LocalService service(data.path());
    ConnectionSettings connection;
    connection.protocol = "http";
    connection.host = service.host();
    connection.port = std::to_string(service.port());
    // The upload calls below are handed no address, so the settings must be in place before them;
    // curl gets its address from baseUrl().
    SetConnectionSettings(connection);

    // The peer's chunks: the same Base64 texts, digests and form fields.
    const std::int64_t count = ChunkCountOf(size);
    {
        std::ifstream in(path, std::ios::binary);
        std::string block(kUploadChunkSize, '\0');
        for (std::int64_t n = 1; n <= count; ++n) {
            // The last read may come up short, so gcount() sets the length. With a file of two and
            // a half chunks, the third pass takes half a block; the rest of the buffer still holds
            // bytes of chunk 2.
            in.read(block.data(), kUploadChunkSize);
            const std::string_view bytes(block.data(), static_cast<std::size_t>(in.gcount()));
            std::ofstream(chunks / std::to_string(n)) << platform::Base64Encode(bytes);
            // The digest covers the raw bytes, not their Base64 text.
            std::ofstream(chunks / (std::to_string(n) + ".md5")) << platform::Md5Hex(bytes);
        }
    }
    const std::string url = service.baseUrl() + "/PLENK.WebApp.Public/Services/AgentServices.asmx/UploadAssetData";
    std::string hash;
    platform::Md5HexOfFile(path, hash);

    // Both sides raise this one counter, so no two uploads share a number.
    int round = 0;
    // Read after the preparation, so memory that took is already in this figure and the uploads'
    // share shows as the difference.
    const long rssBefore = PeakRssMiB();
    auto runs = bench::Alternate(
        rounds,
        [&] {
            const std::string asset = "OURS-" + std::to_string(++round);
            // Registering the asset stays outside the timer, as it does on the curl side.
            SaveAssetMetaData("BENCH", "<C/>", "UPLOAD", asset, "<M/>", hash, static_cast<int>(count));
            ChunkUploadProgress progress;
            return Seconds([&] {
                const ChunkedFile file{"BENCH", "<C/>", "UPLOAD", asset, path, home.path(),
                                       static_cast<std::int64_t>(std::filesystem::file_size(path))};
                bool changed = false;
                if (UploadFileInChunks(file, progress, changed) != kChunksUploaded)
                    std::fprintf(stderr, "upload failed\n");
            });
        },
        [&] {
            const std::string asset = "CURL-" + std::to_string(++round);
            SaveAssetMetaData("BENCH", "<C/>", "UPLOAD", asset, "<M/>", hash, static_cast<int>(count));
            // One curl posts every chunk over one connection (--next between them).
            std::ofstream config(chunks / "curl.cfg");
            for (std::int64_t n = 1; n <= count; ++n) {
                const std::string chunk = chunks / std::to_string(n);
                std::ifstream digest(chunk + ".md5");
                std::string hex;
                digest >> hex;
                // Plain data goes out as written, so <C/> is already percent-encoded here, while
                // data-urlencode reads the chunk file and escapes the +, / and = of Base64. curl
                // joins the pieces with & into one body. With three chunks, "next" follows the
                // first two only.
                config << "url = \"" << url << "\"\noutput = \"/dev/null\"\nsilent\nfail\n"
                       << "data = \"contactInfoXML=%3CC%2F%3E&uploadToken=UPLOAD&assetToken=" << asset << "\"\n"
                       << "data-urlencode = \"chunkRawData@" << chunk << "\"\n"
                       << "data = \"assetChunkHash=" << hex << "&assetChunkIndex=" << n << "\"\n"
                       << (n < count ? "next\n" : "");
            }
            // Closing flushes the text to disk before curl reads it.
            config.close();
            // Starting the curl process counts towards its time; writing its config does not.
            return Seconds([&] {
                int status = 0;
                RunCommand("curl -K '" + (chunks / "curl.cfg") + "'", &status);
                if (status != 0) std::fprintf(stderr, "curl upload failed\n");
            });
        });
    const long rss = PeakRssMiB();
    const auto ratios = bench::Ratios(runs);
    std::printf("chunked upload of %lld MiB (%lld chunks): ours %.2f s, curl %.2f s (medians)\n",
                static_cast<long long>(mib), static_cast<long long>(count), bench::SpreadOf(runs.ours).median,
                bench::SpreadOf(runs.theirs).median);
    // Above 1 means our side was faster: 6 s for curl against 4 s for ours gives 1.5.
    std::printf("speed ratio (curl time / ours): %s\n",
                bench::SpreadText(bench::SpreadOf(ratios), ratios.size()).c_str());
    std::printf("peak memory: %ld MiB (before the uploads %ld MiB)\n", rss, rssBefore);
    for (const auto& entry : std::filesystem::directory_iterator(data / "uploads"))
        std::printf("stored %s: %s\n", entry.path().filename().c_str(),
                    Md5sum(entry.path()) == hash ? "md5 equal" : "DIFFERENT");
    return 0;
}
