/*
 * Maps a service host to its media host by looking for a marker anywhere in the host text.
 */
#include "preferences/settings/MediaHostTable.h"

namespace plenk {

const MediaHostTable& ShippedMediaHostTable()
{
    static const MediaHostTable table{PLENK_MEDIA_HOST_FT, PLENK_MEDIA_HOST_QA, PLENK_MEDIA_HOST_V5,
                                      PLENK_MEDIA_HOST_ZEPH};
    return table;
}

std::string DeriveMediaHost(const std::string& host, const MediaHostTable& table)
{
    auto has = [&](const char* marker) { return host.find(marker) != std::string::npos; };
    // The order decides when several markers occur: a host with both "qa" and "www" takes the qa
    // entry.
    const std::string* entry = has("ft")                 ? &table.ft
                               : has("qa")               ? &table.qa
                               : has("www") || has("v5") ? &table.v5
                               : has("zeph")             ? &table.zeph
                                                         : nullptr;
    // An empty entry does not fall through to a later marker; the host itself is returned.
    return entry && !entry->empty() ? *entry : host;
}

}  // namespace plenk
