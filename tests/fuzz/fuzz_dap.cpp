// kestrix-dap's message reader on bytes from outside: the framing takes whole messages off the
// front of the stream, or says the header is bad, or waits for more; never more than it has.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string buffer(reinterpret_cast<const char *>(data), size), body, error;
    // Fed in two pieces, as a pipe may deliver them: the first half, then the rest.
    std::string rest = buffer.substr(size / 2);
    buffer.resize(size / 2);
    for (int piece = 0; piece < 2; piece++) {
        for (;;) {
            size_t before = buffer.size();
            WireResult r = WireTake(&buffer, &body, &error);
            if (r == WireNeedMore) break;
            if (r == WireBadHeader) {
                if (error.empty()) abort();
                return 0;
            }
            if (buffer.size() + body.size() >= before) abort(); // a message takes its header too
            json message = json::parse(body, nullptr, false);
            if (!message.is_discarded())
                message.dump(-1, ' ', false, json::error_handler_t::replace);
        }
        buffer += rest;
        rest.clear();
    }
    return 0;
}
