/*
 * Builds the absolute path of a plug-in, loads it and creates the codec whose category and name
 * both match. The module's export function returns a record that heads a linked list of
 * descriptors, and the first match supplies the instance. The caller owns that instance, whose
 * code lives in the module.
 */
#include "watermark/QelAudioLib/CodecPlugin.h"

#include "platform/process/ProgramFolder.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>

namespace qelaudio {

std::string CodecPluginPath(const std::string& folder, const std::string& name)
{
    std::string text = folder;
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.empty() || text.front() != '/') {
        // This function's own address tells which library to look beside. If that library is in
        // /opt/app, "." gives /opt/app/mp3_dec.so and "codecs" gives /opt/app/codecs/mp3_dec.so.
        const std::string base = plenk::platform::FolderOfSymbol(reinterpret_cast<const void*>(&CodecPluginPath));
        text = text.empty() || text == "." ? base : base + "/" + text;
    }
    if (text.back() != '/') text += '/';
    return text + name + ".so";
}

std::unique_ptr<plenk::codecs::AudioCodec> CreatePluginCodec(const std::string& folder, const std::string& name)
{
    using namespace plenk::codecs;
    const std::string path = CodecPluginPath(folder, name);
    // RTLD_NOW makes an unresolved function fail here, as null, instead of at its first call;
    // RTLD_LOCAL keeps one plug-in's symbols from satisfying another's.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    auto exportObjects = reinterpret_cast<ExportObjectsListProc>(dlsym(module, kExportObjectsListName));
    CodecModuleRecord* record = exportObjects ? exportObjects() : nullptr;
    if (!record) {
        dlclose(module);
        return nullptr;
    }
    record->next = nullptr;
    record->moduleHandle = module;
    for (const CodecObjectDescriptor* d = record->first; d; d = d->next) {
        const char* category = d->GetCategory();
        const char* objectName = d->GetName();
        if (category && objectName && std::strcmp(category, kAudioCodecCategory) == 0 &&
            std::strcmp(objectName, name.c_str()) == 0)
            return std::unique_ptr<AudioCodec>(d->CreateInstance());
    }
    return nullptr;
}

}  // namespace qelaudio
