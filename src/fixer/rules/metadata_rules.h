#pragma once
// The rules of XMP packets shared by the check and the metadata stage.

#include <string_view>

namespace nuvra::fixer::rules {

// True when an object's own XMP packet (an image's, a page's) breaks no rule of the packets,
// with the extension schemas that `documentPacket` (the catalog's packet) declares in force.
bool objectPacketConforms(std::string_view packet, std::string_view documentPacket);

} // namespace nuvra::fixer::rules
