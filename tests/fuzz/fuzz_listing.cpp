// The listing reader on listings from outside, and the lookups built from what it accepts: rows
// by address, lines by file and the next line with code.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size), error;
    if (!ListingReadText(text, "fuzz.lst", "/nonexistent-fuzz-folder", {}, &error)) {
        if (error.compare(0, 9, "fuzz.lst:") != 0) abort(); // the message names the file
        return 0;
    }
    for (size_t i = 0; i + 1 < size && i < 16; i += 2) {
        uint16_t addr = static_cast<uint16_t>(data[i] | data[i + 1] << 8);
        ListingPlace p;
        uint16_t start;
        if (ListingAt(addr, &p) && (p.file < 0 || p.file >= ListingFileCount() || p.line < 1))
            abort(); // a placed row names a file of the listing and a line from 1
        if (ListingCovering(addr, &p, &start) && start > addr) abort();
    }
    for (int f = 0; f < ListingFileCount(); f++) {
        int actual = 0;
        for (uint16_t a : ListingCodeFrom(f, 1, &actual)) {
            ListingPlace p;
            if (!ListingAt(a, &p) || !ListingIsCode(a)) abort(); // code lines are code rows
        }
    }
    ListingClear();
    return 0;
}
