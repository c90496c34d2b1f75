/*
 * Merges settings in memory and writes the outcome to a third file. The delivered document is
 * loaded as the base, the installed values are laid over it key by key, and the result is turned
 * into text before the target is opened. A failure in any of those steps therefore leaves the
 * target path untouched. Once the target is open, a failed write, flush or close removes it again,
 * so true means a complete file.
 */
#include "updater/logic/ConfigMerge.h"

#include "core/settings/SettingKeys.h"
#include "platform/fs/FileIo.h"
#include "platform/xml/XmlFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plenk {
namespace {

// The 124 rows of the merge table, then the other rows marked for the merge.
std::vector<std::string> MergedKeys()
{
    std::vector<std::string> keys;
    for (const SettingKey& key : MergeSettingKeys()) keys.emplace_back(key.name);
    // The full table starts with the merge rows, so the scan begins behind them: with 124 merge
    // rows it starts at index 124, and no row is taken twice.
    for (const SettingKey& key : AllSettingKeys().subspan(MergeSettingKeys().size()))
        if (key.users & kMerge) keys.emplace_back(key.name);
    return keys;
}

// A new element after the root's last element, indented like it.
pugi::xml_node AppendLikeSiblings(pugi::xml_node root, const std::string& name)
{
    // In an indented file the root's last child is the line break before its end tag. If there is
    // none, the file is not laid out that way and a plain append is enough.
    pugi::xml_node trailing = root.last_child();
    if (!trailing || trailing.type() != pugi::node_pcdata) return root.append_child(name.c_str());
    pugi::xml_node before = trailing.previous_sibling();
    const pugi::xml_node indentSource =
        before && before.type() == pugi::node_element ? before.previous_sibling() : pugi::xml_node();
    const std::string indent = indentSource && indentSource.type() == pugi::node_pcdata
                                   ? indentSource.value()
                                   : std::string("\n  ");
    // Both inserts go before the trailing text, first the indent and then the element. A root
    // holding "\n  <a/>\n" becomes "\n  <a/>\n  <b/>\n", so the end tag keeps its own line.
    root.insert_child_before(pugi::node_pcdata, trailing).set_value(indent.c_str());
    return root.insert_child_before(name.c_str(), trailing);
}

// The merge in memory: `delivered` gets the user's values. False when a
// file cannot be read.
bool MergeInto(platform::XmlFile& delivered, const std::string& newPath, const std::string& installedPath,
               const std::function<void(const std::string&)>& log)
{
    std::string error;
    if (!delivered.Load(newPath, &error)) {
        log("PLENK Updater App: The delivered settings file cannot be read: " + error);
        return false;
    }
    struct stat st {};
    if (stat(installedPath.c_str(), &st) != 0) {
        log("PLENK Updater App: No installed settings file; the delivered one is taken as it is");
        return true;
    }
    platform::XmlFile installed;
    if (!installed.Load(installedPath, &error)) {
        log("PLENK Updater App: The installed settings file cannot be read: " + error);
        return false;
    }
    for (const std::string& key : MergedKeys()) {
        const std::string xpath = "//" + key;
        // The path starts with "//", so a key is found at any depth and need not sit at the same
        // place in both files.
        const pugi::xml_node source = installed.SelectElement(xpath);
        pugi::xml_node target = delivered.SelectElement(xpath);
        if (!source) {
            if (target)
                log("PLENK Updater App: Key missing in the installed settings file, keeping the delivered value: " +
                    key);
            continue;
        }
        const std::string value = platform::ElementText(source);
        if (!target) {
            // An older delivered file: the user's value must not get lost with it.
            log("PLENK Updater App: The delivered settings file lacks the key, adding the installed value: " + key);
            // The new element is empty at this point; it skips the comparison below and gets its
            // value from the shared SetElementText call.
            target = AppendLikeSiblings(delivered.doc().document_element(), key);
        } else if (value == platform::ElementText(target)) {
            continue;
        }
        platform::SetElementText(target, value);
    }
    return true;
}

}  // namespace

bool MergeConfigFile(const std::string& newPath, const std::string& installedPath, const std::string& mergedPath,
                     const std::function<void(const std::string&)>& log)
{
    platform::XmlFile delivered;
    if (!MergeInto(delivered, newPath, installedPath, log)) return false;
    std::string text;
    std::string refusal;
    if (!delivered.SaveToText(text, &refusal)) {
        log("PLENK Updater App: The merged settings file cannot be saved: " + refusal);
        return false;
    }
    const int fd = platform::OpenOwnFile(mergedPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        // errno is saved before the message is built, because the string work could overwrite it.
        const int error = errno;
        log("PLENK Updater App: The merged settings file cannot be saved: " +
            platform::WhyNotOpened(mergedPath, error));
        return false;  // what stands at the name is not ours to remove
    }
    // The flush comes before success is reported, so a caller that swaps the file in does not rely
    // on data still waiting in the cache.
    bool written = platform::WriteAll(fd, text.data(), text.size()) && fsync(fd) == 0;
    int error = errno;
    // close runs whatever happened before, but its error counts just when the write and flush
    // succeeded; otherwise the earlier cause would be lost.
    if (close(fd) != 0 && written) written = false, error = errno;
    if (!written) {
        log(std::string("PLENK Updater App: The merged settings file cannot be saved: ") + std::strerror(error));
        unlink(mergedPath.c_str());
    }
    return written;
}

}  // namespace plenk
