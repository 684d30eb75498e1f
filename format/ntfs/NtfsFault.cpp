/*
 * Maps each Fault to a fixed English phrase; the results are string literals, so callers may keep
 * the pointer and must not free it.
 */
#include "format/ntfs/NtfsFault.h"

namespace ntfs {

const char* describe(Fault fault) {
    switch (fault) {
        case Fault::None: return "no fault";
        case Fault::Truncated: return "structure truncated";
        case Fault::BadMagic: return "bad record signature";
        case Fault::BadUpdateSequence: return "bad update sequence array";
        case Fault::TornSector: return "torn sector (update sequence mismatch)";
        case Fault::BadHeader: return "bad record header";
        case Fault::ZeroLength: return "zero-length entry";
        case Fault::PastEnd: return "field past the end of its container";
        case Fault::BadField: return "field out of range";
        case Fault::Overflow: return "cluster arithmetic overflow";
        case Fault::MissingTerminator: return "mapping pairs without terminator";
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return "unknown fault";
}

}  // namespace ntfs
