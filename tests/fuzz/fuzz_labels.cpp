// The label-file reader on files from outside, and what is built from what it accepts: names by
// address, address arguments and disassembly with names. The labels of one input are cleared
// before the next, so that every input is read alone.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "labels.h"
#include "zenbo.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // An address space and video memory for the disassembly, as kestrix-dasm keeps them.
    RAM = static_cast<uint8_t *>(calloc(0x10000, 1));
    VRAM = static_cast<uint8_t *>(calloc(VRAMSize, 1));
    for (int i = 0; i < 0x10000; i++)
        RAM[i] = static_cast<uint8_t>(i * 7);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size), error;
    LabelsClear();
    if (!LabelsReadText(text, "fuzz.lbl", &error)) {
        if (error.compare(0, 9, "fuzz.lbl:") != 0) abort(); // the message names file and line
        return 0;
    }
    // Each line of the input as an address argument, and every address the first bytes name.
    size_t at = 0;
    for (int n = 0; n < 8 && at < text.size(); n++) {
        size_t end = text.find('\n', at);
        std::string arg = text.substr(at, end == std::string::npos ? end : end - at);
        int32_t v = LabelsParseAddress(arg, &error);
        if (v < -1 || v > 0xFFFF || (v < 0 && error.empty())) abort();
        at = end == std::string::npos ? text.size() : end + 1;
    }
    for (size_t i = 0; i + 1 < size && i < 16; i += 2) {
        uint16_t addr = static_cast<uint16_t>(data[i] | data[i + 1] << 8);
        const char *name = LabelAt(addr);
        if (name && LabelValue(name) < 0) abort(); // a name for an address names one
        int len;
        LabelsDisasm(addr, &len);
        if (len < 1 || len > 3) abort();
    }
    return 0;
}
