// Arbitrary bytes as a contact archive from a peer device.
#include <cstddef>
#include <cstdint>

#include "app/PersonArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const PersonArchive archive(bytes, bytes + size);
    ABRecordRef person = PersonArchiver::createPersonFromArchive(archive);
    (void)PersonArchiver::contactNameFromPerson(person);
    if (!person) return 0;
    // Whatever is accepted is a person this side could have sent: it archives
    // and rebuilds to the same archive.
    const PersonArchive again = PersonArchiver::archivePerson(person);
    ABRecordRef rebuilt = PersonArchiver::createPersonFromArchive(again);
    if (!rebuilt || PersonArchiver::archivePerson(rebuilt) != again) __builtin_trap();
    return 0;
}
