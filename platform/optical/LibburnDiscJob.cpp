/*
 * Builds the libburn disc, session and tracks of an audio burn and keeps the paths, texts and
 * sector counts beside them. AddTrack appends to three parallel vectors, so index n - 1 in each of
 * them belongs to disc position n. SetCdText tries the whole set of texts in a scratch session
 * first and stores the new ones in the real session only if that worked. A track must be added
 * before its texts can be set.
 */
#include "platform/optical/LibburnDiscJob.h"

#include <libburn/libburn.h>
#include <sys/stat.h>

namespace plenk::platform {

using namespace burn;

namespace {

constexpr int kTitlePack = 0x80;
constexpr int kPerformerPack = 0x81;

// libburn copies the payload; it wants a writable pointer and the length with the NUL.
bool StoreText(const std::string& text, int pack, burn_session* session, burn_track* track)
{
    // An empty text counts as stored without a call to libburn, so a track without a performer is
    // no failure.
    if (text.empty()) return true;
    std::string payload = text;
    auto* bytes = reinterpret_cast<unsigned char*>(payload.data());
    // size() leaves the NUL out: "Song" gives 4 + 1 = 5 bytes.
    const int length = int(payload.size()) + 1;
    return track ? burn_track_set_cdtext(track, 0, pack, nullptr, bytes, length, 0) > 0
                 : burn_session_set_cdtext(session, 0, pack, nullptr, bytes, length, 0) > 0;
}

// The lead-in packs that texts would need, built in a scratch session:
// libburn cannot take a text back once stored, so a text that does not fit
// must never reach the real session.
int PacksFor(const std::string& discPerformer, const std::string& discTitle, const std::vector<BurnTrack>& tracks)
{
    burn_session* scratch = burn_session_create();
    bool stored = StoreText(discPerformer, kPerformerPack, scratch, nullptr) &&
                  StoreText(discTitle, kTitlePack, scratch, nullptr);
    for (const BurnTrack& text : tracks) {
        burn_track* track = burn_track_create();
        burn_track_define_data(track, 0, 0, 1, BURN_AUDIO);
        stored = stored && burn_session_add_track(scratch, track, BURN_POS_END) != 0 &&
                 StoreText(text.performer, kPerformerPack, scratch, track) &&
                 StoreText(text.title, kTitlePack, scratch, track);
        burn_track_free(track);  // the session keeps its own reference
    }
    // Flag 1 asks only for the number of packs, so no buffer has to be passed or freed.
    const int packs = stored ? burn_cdtext_from_session(scratch, nullptr, nullptr, 1) : -1;
    burn_session_free(scratch);
    // 0 is a valid count and passes; a negative result becomes -1.
    return packs < 0 ? -1 : packs;
}

}  // namespace

LibburnDiscJob::LibburnDiscJob(const std::string& discTitle) : m_disc(burn_disc_create()), m_session(burn_session_create())
{
    // The disc takes its own reference to the session, so the destructor still frees both.
    burn_disc_add_session(m_disc, m_session, BURN_POS_END);
    std::string error;
    SetCdText(0, {}, discTitle, error);
}

LibburnDiscJob::~LibburnDiscJob()
{
    for (burn_track* track : m_burnTracks) burn_track_free(track);
    burn_session_free(m_session);
    burn_disc_free(m_disc);
}

bool LibburnDiscJob::AddTrack(const std::string& pcmPath, std::string& error)
{
    if (m_tracks.size() >= std::size_t(kMaxAudioTracks)) {
        error = "more than 99 tracks";
        return false;
    }
    struct stat info {};
    // 176400 bytes pass as 75 sectors, one second; one byte more is refused.
    if (::stat(pcmPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size % kCdSectorBytes != 0) {
        error = "not a whole-sector audio file: " + pcmPath;
        return false;
    }
    burn_source* source = burn_file_source_new(pcmPath.c_str(), nullptr);
    if (!source) {
        error = "cannot open " + pcmPath;
        return false;
    }
    burn_track* track = burn_track_create();
    burn_track_define_data(track, 0, 0, 1, BURN_AUDIO);
    const bool sourced = burn_track_set_source(track, source) == BURN_SOURCE_OK;
    burn_source_free(source);  // the track holds its own reference
    if (!sourced || burn_session_add_track(m_session, track, BURN_POS_END) == 0) {
        burn_track_free(track);
        error = "libburn refused the track " + pcmPath;
        return false;
    }
    // Only a track libburn accepted gets here, and the three vectors grow together to keep their
    // indexes matched.
    m_burnTracks.push_back(track);
    m_tracks.push_back({pcmPath, {}, {}});
    m_sectors.push_back(info.st_size / kCdSectorBytes);
    return true;
}

bool LibburnDiscJob::SetCdText(int track, const std::string& performer, const std::string& title, std::string& error)
{
    // 0 means the disc itself; tracks count from 1, so track 3 uses index 2.
    if (track < 0 || track > int(m_tracks.size())) {
        error = "no such track";
        return false;
    }
    // The change is made on copies, so a refused text leaves the members as they were.
    std::vector<BurnTrack> texts = m_tracks;
    std::string discPerformer = m_discPerformer, discTitle = m_discTitle;
    if (track == 0) {
        discPerformer = performer;
        discTitle = title;
    } else {
        texts[std::size_t(track) - 1].performer = performer;
        texts[std::size_t(track) - 1].title = title;
    }
    burn_track* target = track == 0 ? nullptr : m_burnTracks[std::size_t(track) - 1];
    // The order matters: the trial with all the texts runs first, and its failure skips both
    // StoreText calls on the real session.
    if (PacksFor(discPerformer, discTitle, texts) < 0 || !StoreText(performer, kPerformerPack, m_session, target) ||
        !StoreText(title, kTitlePack, m_session, target)) {
        error = "the CD-Text does not fit the disc";
        return false;
    }
    m_tracks = std::move(texts);
    m_discPerformer = discPerformer;
    m_discTitle = discTitle;
    return true;
}

int LibburnDiscJob::CdTextPackCount() const
{
    const int packs = burn_cdtext_from_session(m_session, nullptr, nullptr, 1);
    return packs < 0 ? -1 : packs;
}

std::int64_t LibburnDiscJob::TotalSectors() const
{
    std::int64_t total = 0;
    for (std::int64_t sectors : m_sectors) total += sectors;
    return total;
}

}  // namespace plenk::platform
