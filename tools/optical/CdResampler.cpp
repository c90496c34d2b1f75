/*
 * Finds the module's entry function at run time and puts the converter it returns under a
 * unique_ptr. The two error texts tell a module that could not be loaded from a source format that
 * was refused.
 */
#include "tools/optical/CdResampler.h"

#include "platform/process/ModuleLoader.h"

namespace plenk {

std::unique_ptr<CdResampler> OpenCdResampler(const std::string& folder, PcmSampleKind kind, int channels,
                                             int sampleRate, std::string& error)
{
    std::string reason;
    const auto open =
        platform::ModuleFunction<OpenCdResamplerEntry>(folder, kCdResampleModuleName, kOpenCdResamplerName, reason);
    if (!open) {
        error = "the sample converter could not be loaded: " + reason;
        return nullptr;
    }
    std::unique_ptr<CdResampler> resampler(open(kind, channels, sampleRate));
    if (!resampler) error = "libswresample refused the source format";
    return resampler;
}

}  // namespace plenk
