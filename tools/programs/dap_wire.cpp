// kestrix-dap's wire: the Debug Adapter Protocol's framing (a Content-Length header, a blank
// line, a JSON body), a reader thread that queues incoming messages, and sending.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "dap.h"

// ---- Framing ----

static bool header_name_is(const std::string &line, const char *name) {
    size_t n = strlen(name);
    // The colon must follow the name directly, so "Content-Length : 5" does not match; WireTake
    // then passes over it as some other header.
    if (line.size() <= n || line[n] != ':') return false;
    for (size_t i = 0; i < n; i++)
        if (tolower(static_cast<unsigned char>(line[i])) !=
            tolower(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// The value of a Content-Length line: decimal digits after blanks; -1 when it is not that.
static long long content_length(const std::string &line) {
    size_t at = line.find(':') + 1;
    while (at < line.size() && line[at] == ' ')
        at++;
    size_t end = line.find_last_not_of(' ');
    // With nothing but blanks after the colon, the last non-blank is the colon itself, so at lies
    // past end.
    if (at > end || end == std::string::npos) return -1;
    long long v = 0;
    for (size_t i = at; i <= end; i++) {
        if (!isdigit(static_cast<unsigned char>(line[i]))) return -1;
        v = v * 10 + (line[i] - '0');
        // Stopping at the first value past the limit keeps v from overflowing on a long run of
        // digits, and lets WireTake report a size that is too large instead of a malformed one.
        if (v > static_cast<long long>(WireMaxBody)) return static_cast<long long>(WireMaxBody) + 1;
    }
    return v;
}

// Text for a message about bytes from the stream: printable, at most 60 characters.
static std::string shown(const std::string &text) {
    std::string out;
    for (unsigned char c : text.substr(0, 60)) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02X", c);
        out += c < 0x20 || c >= 0x7F ? std::string(hex) : std::string(1, static_cast<char>(c));
    }
    return out;
}

// Takes one message off the front of buffer. Only WireMessage changes buffer and body, so after
// WireNeedMore the caller appends bytes and calls again, and the header is parsed afresh. For
// "Content-Length: 2", the blank line and "{}", end is 17, start is 21 and 23 bytes are erased.
WireResult WireTake(std::string *buffer, std::string *body, std::string *error) {
    size_t end = buffer->find("\r\n\r\n");
    if (end == std::string::npos) {
        if (buffer->size() <= WireMaxHeader) return WireNeedMore;
        *error = "no end of header after " + std::to_string(WireMaxHeader) + " bytes";
        return WireBadHeader;
    }
    if (end > WireMaxHeader) {
        *error = "a header longer than " + std::to_string(WireMaxHeader) + " bytes";
        return WireBadHeader;
    }
    long long length = -1;
    for (size_t at = 0; at < end;) {
        // The last header line ends at end itself, where the blank line's first CRLF stands, so
        // this search always finds one.
        size_t eol = buffer->find("\r\n", at);
        std::string line = buffer->substr(at, eol - at);
        at = eol + 2;
        if (header_name_is(line, "Content-Length")) {
            // When the header is repeated, the last value counts.
            length = content_length(line);
            if (length < 0) {
                *error = "'" + shown(line) + "' is not a Content-Length of decimal digits";
                return WireBadHeader;
            }
        } else if (line.find(':') == std::string::npos) {
            *error = "'" + shown(line) + "' is not a header line";
            return WireBadHeader;
        }
    }
    if (length < 0) {
        *error = "a header without Content-Length";
        return WireBadHeader;
    }
    if (length > static_cast<long long>(WireMaxBody)) {
        *error = "a Content-Length beyond " + std::to_string(WireMaxBody) + " bytes";
        return WireBadHeader;
    }
    size_t start = end + 4;
    // The blank line was found, so start is at most the buffer's size and the subtraction cannot
    // wrap.
    if (buffer->size() - start < static_cast<size_t>(length)) return WireNeedMore;
    *body = buffer->substr(start, static_cast<size_t>(length));
    buffer->erase(0, start + static_cast<size_t>(length));
    return WireMessage;
}

// ---- The reader thread ----

static std::mutex QueueLock;
static std::condition_variable QueueSignal;
static std::deque<WireItem> Queue;
// Mirrors whether Queue holds anything. It is written under QueueLock together with the queue, and
// being atomic it can be read without the lock.
std::atomic<bool> WirePending;
static std::thread Reader;
static int InFd = -1, OutFd = -1;

static void push(WireItem item) {
    std::lock_guard<std::mutex> hold(QueueLock);
    Queue.push_back(std::move(item));
    WirePending = true;
    QueueSignal.notify_one();
}

// Runs on the Reader thread. The last item it queues is either ItemBadHeader or ItemEnd; a message
// still incomplete when the stream ends is dropped.
static void read_messages(int fd) {
    std::string buffer, body, error;
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // A read error other than an interruption counts as the end of the stream.
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
        WireResult r;
        // One read can bring several messages or part of one, so whole messages are taken until
        // WireTake wants more bytes or refuses the header.
        while ((r = WireTake(&buffer, &body, &error)) == WireMessage)
            push({ItemMessage, body});
        if (r == WireBadHeader) {
            push({ItemBadHeader, error});
            // After a bad header there is no telling where the next message begins, so reading
            // ends here.
            return;
        }
    }
    push({ItemEnd, ""});
}

void WireStart(int in_fd, int out_fd) {
    InFd = in_fd;
    OutFd = out_fd;
    Queue.clear();
    WirePending = false;
    // Assigning to a thread that is still joinable terminates the process, so another start needs
    // WireStop first.
    Reader = std::thread(read_messages, in_fd);
}

// Without wait, an empty queue gives false at once. With wait, it returns only with an item, so a
// caller that has taken the reader's closing item must not wait again.
bool WireNext(WireItem *item, bool wait) {
    std::unique_lock<std::mutex> hold(QueueLock);
    if (wait) QueueSignal.wait(hold, [] { return !Queue.empty(); });
    if (Queue.empty()) return false;
    *item = std::move(Queue.front());
    Queue.pop_front();
    WirePending = !Queue.empty();
    return true;
}

bool WireNextWithin(WireItem *item, int ms) {
    std::unique_lock<std::mutex> hold(QueueLock);
    // The predicate is tested first, so an item already queued is returned without waiting, and a
    // spurious wakeup does not cut the time short.
    if (!QueueSignal.wait_for(hold, std::chrono::milliseconds(ms), [] { return !Queue.empty(); }))
        return false;
    *item = std::move(Queue.front());
    Queue.pop_front();
    WirePending = !Queue.empty();
    return true;
}

void WireStop() {
    if (!Reader.joinable()) return;
    shutdown(InFd, SHUT_RD); // a socket's read returns at once; a pipe's at its writer's end
    if (InFd != 0) close(InFd);
    Reader.detach(); // standard input cannot be woken: the thread ends with the process
}

// ---- Sending ----

static int Seq = 1;

static void write_all(const std::string &data) {
    size_t done = 0;
    // write may accept only part of the data, so the rest is offered again from done.
    while (done < data.size()) {
        ssize_t n = write(OutFd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // the client is gone; the reader sees the end too
        done += static_cast<size_t>(n);
    }
}

void Send(json message) {
    // Replaces any seq the caller set. Neither Seq nor the write is locked, so calls to Send must
    // not overlap.
    message["seq"] = Seq++;
    // Invalid UTF-8 in a string becomes the replacement character, where the default handler would
    // throw. The length sent is that of the serialized bytes.
    std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
    write_all("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

void SendEvent(const std::string &event, json body) {
    Send({{"type", "event"}, {"event", event}, {"body", std::move(body)}});
}

void SendOutput(const std::string &category, const std::string &text) {
    SendEvent("output", {{"category", category}, {"output", text}});
}

// ---- Base64, for memory contents ----

static const char Base64Digits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(const uint8_t *data, size_t size) {
    std::string out;
    for (size_t i = 0; i < size; i += 3) {
        // Bytes missing from the last group count as zero bits. A lone 0x4D gives v = 0x4D0000,
        // digits 19 and 16, and so "TQ==".
        uint32_t v = data[i] << 16;
        if (i + 1 < size) v |= data[i + 1] << 8;
        if (i + 2 < size) v |= data[i + 2];
        out += Base64Digits[v >> 18 & 63];
        out += Base64Digits[v >> 12 & 63];
        out += i + 1 < size ? Base64Digits[v >> 6 & 63] : '=';
        out += i + 2 < size ? Base64Digits[v & 63] : '=';
    }
    return out;
}

// Gathers six bits per digit and emits a byte whenever eight are there. For "TQ==", T and Q make
// 1232 with 12 bits; shifted right by 4 that is 0x4D, and the 4 left over are dropped. On false,
// out may already hold the bytes before the bad character.
bool Base64Decode(const std::string &text, std::string *out) {
    out->clear();
    uint32_t v = 0;
    int bits = 0;
    size_t pad = 0;
    for (char c : text) {
        if (c == '=') {
            pad++;
            continue;
        }
        const char *d = strchr(Base64Digits, c);
        // strchr also finds the terminating zero, so a zero character needs its own test; a digit
        // after padding is refused too.
        if (!d || !c || pad) return false;
        v = v << 6 | static_cast<uint32_t>(d - Base64Digits);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out->push_back(static_cast<char>(v >> bits & 0xFF));
        }
    }
    // Padding may be left out: "TQ" decodes like "TQ==".
    return pad <= 2;
}
