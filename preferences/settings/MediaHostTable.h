#pragma once
#include <string>

namespace plenk {

// The content-delivery hosts of the service's environments. The build sets
// them (CMake cache entries PLENK_MEDIA_HOST_FT, _QA, _V5, _ZEPH; empty by
// default); an empty entry gives the host text itself.
struct MediaHostTable {
    std::string ft;
    std::string qa;
    std::string v5;
    std::string zeph;
};

const MediaHostTable& ShippedMediaHostTable();

// devovovar_protocol as the preferences save derives it from `host`: the first
// environment whose marker the host contains ("ft", "qa", "www" or "v5",
// "zeph"; case-sensitive), else the host itself.
std::string DeriveMediaHost(const std::string& host, const MediaHostTable& table);

}  // namespace plenk
