#pragma once
#include "platform/codecs/AudioCodec.h"

#include <memory>
#include <string>

namespace qelaudio {

// Path of plug-in `name` in `folder`. A relative folder (the watermark library
// passes ".") is taken relative to this library's own folder, never the
// working directory.
std::string CodecPluginPath(const std::string& folder, const std::string& name);

// Loads the plug-in by absolute path and creates an instance of its codec
// object named `name` in category "AudioCodecObject"; null when any step fails.
// A loaded plug-in stays loaded for the life of the process.
std::unique_ptr<plenk::codecs::AudioCodec> CreatePluginCodec(const std::string& folder, const std::string& name);

}  // namespace qelaudio
