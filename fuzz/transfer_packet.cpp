// Arbitrary bytes from a peer into the packet and photo-header readers.
#include <cstddef>
#include <cstdint>

#include "app/TransferPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    Data data(bytes, bytes + size);
    if (auto packet = TransferPacket::decode(data)) {
        (void)packet->payloadFitsKind();
        if (const Data* inner = packet->payload.data()) (void)TotalPacketsHeader::decode(*inner);
    }
    (void)TotalPacketsHeader::decode(data);
    return 0;
}
