/*
 * Copies what the routes need out of the settings into one value, converting on the way: the
 * buffer index becomes bytes, the permission number a flag, and the speed limit bytes per second,
 * so 500 becomes 512,000. A limit that is switched off or not positive leaves the session's
 * default of 0, which means none.
 */
#include "core/transfer/TransferSession.h"

#include "core/transfer/AcceleratedLink.h"

namespace plenk {

TransferSession TakeTransferSession(const AgentSettings& settings, const ConnectionSettings& connection)
{
    TransferSession session;
    session.agentToken = settings.agent_token;
    session.product = settings.product;
    session.environment = settings.environment;
    session.connection = connection;
    session.receiveBufferSize = ReceiveBufferSize(settings.download_buffer_size);
    // The limit counts kilobytes per second.
    if (settings.limit_download_speed && settings.limit_download_speed_limit > 0)
        session.speedLimitBytesPerSecond = std::int64_t{settings.limit_download_speed_limit} * 1024;
    session.cdnHost = settings.devovovar_protocol;
    // Only the exact value 1 permits the accelerated route; other nonzero values do not.
    session.acceleratedPermitted = settings.has_permission_83 == 1;
    session.acceleratedDownload = {settings.aspera_download_host, settings.aspera_download_user,
                                   settings.aspera_download_key_identity, settings.aspera_download_key_passphrase};
    session.acceleratedBytesPerSecond = AcceleratedBytesPerSecond(settings.downloadAccelSpeed);
    session.decryptPassPhrase = settings.decrypt_pass_phrase;
    return session;
}

std::size_t ReceiveBufferSize(int index)
{
    static const std::size_t kSizes[] = {8192, 16384, 32768, 65536, 131072, 262144, 524288, 638976, 1048576};
    // The 9 is the number of entries in kSizes and must change with the table, or an index would
    // read past its end.
    return index >= 0 && index < 9 ? kSizes[index] : 64;
}

}  // namespace plenk
