// Why an NTFS structure could not be decoded.
#pragma once

#include <cstdint>

namespace ntfs {

enum class Fault : std::uint8_t {
    None,               // decoded
    Truncated,          // the span ends before the structure does
    BadMagic,           // the record does not carry the expected signature
    BadUpdateSequence,  // update-sequence offset or count do not fit the record
    TornSector,         // a sector's last word differs from the update sequence number
    BadHeader,          // a record header field is out of range
    ZeroLength,         // an attribute or list entry of length 0
    PastEnd,            // a length or offset reaches past its record or attribute
    BadField,           // a field holds a value the format does not allow
    Overflow,           // cluster arithmetic leaves the 63-bit range
    MissingTerminator,  // mapping pairs end without their 0 byte
};

// A short English description, for logs and test output.
const char* describe(Fault fault);

}  // namespace ntfs
