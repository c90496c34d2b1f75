#pragma once
#include "upload/metadata/TransferFileArrays.h"

#include <string>

namespace plenk {

// What the commit of one socket-uploaded file names besides its metadata.
struct SocketCommitValues {
    std::string uploadGuid, assetGuid, extension;
    std::string managerContact;  // the log-in's contact XML, root-less lower-camel form
    bool release = false;        // the upload makes a release (or order)
    bool advertising = false;    // an order rather than a release
    std::string releaseTitle;
};

// The inner text of "<commitAsset>": the ids, the contact, the Release or
// Order element (with a release) and the media element of the file's
// MetaTypeID holding its metadata XML (none for an unknown kind).
std::string BuildCommitXml(const TransferFileArrays& arrays, int index, const SocketCommitValues& values);

}  // namespace plenk
