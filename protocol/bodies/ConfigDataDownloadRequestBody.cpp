/*
 * Builds the download request entirely from the lead layout it shares with the upload request,
 * adding no bytes of its own.
 */
#include "protocol/bodies/ConfigDataDownloadRequestBody.h"

#include "protocol/bodies/ConfigDataFields.h"

namespace qv::V1 {

// The layout takes its length from c_leadLength, not from this class, so the build stops if the
// two ever differ.
static_assert(ConfigDataDownloadRequestBody::c_length == configdata::c_leadLength, "the lead is the whole body");

ConfigDataDownloadRequestBody::ConfigDataDownloadRequestBody()
    : TableBody(ConfigDataDownloadType, configdata::c_leadLayout<ConfigDataDownloadRequestBody>) {}

}  // namespace qv::V1
