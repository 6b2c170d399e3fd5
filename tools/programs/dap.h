// kestrix-dap: the machine behind the Debug Adapter Protocol, for debugging a cartridge from an
// editor. One session drives one machine on the headless host: the editor's requests arrive as
// messages on standard input (or a TCP connection), the responses and events leave on standard
// output (or the same connection). The machine's printed lines go to the editor as output events
// (through the machine's print sink), and anything else printed to standard output to standard
// error, so that the protocol stream carries nothing else.
//
// The parts: the wire (dap_wire.cpp: message framing, the reader thread, sending), the session
// (dap_session.cpp: launch, breakpoints, running and stopping), the inspection (dap_variables.cpp:
// stack, variables, evaluate, memory, disassembly). All requests are handled on the main thread,
// which also runs the machine; the reader thread only queues messages and says that one waits.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

using json = nlohmann::json;

// ---- The wire (dap_wire.cpp) ----
// A message's body is at most this long; a longer Content-Length is a bad header.
constexpr size_t WireMaxBody = 64u << 20;
// A header block is at most this long.
constexpr size_t WireMaxHeader = 8192;

enum WireResult : uint8_t {
    WireMessage,   // *body holds the next message's body, taken off the buffer
    WireNeedMore,  // the buffer holds no whole message yet
    WireBadHeader, // the header is malformed: *error says how; the stream cannot be followed
};
// Takes the next message off the front of buffer ("Content-Length: N\r\n\r\n" and N bytes).
WireResult WireTake(std::string *buffer, std::string *body, std::string *error);

// What the reader thread hands to the main thread.
enum WireItemKind : uint8_t { ItemMessage, ItemBadHeader, ItemEnd };
struct WireItem {
    WireItemKind kind;
    std::string text; // the body, or the bad header's description
};

// Starts the reader thread on fd; the items come out of WireNext in their order.
void WireStart(int in_fd, int out_fd);
// Waits for the next item (wait) or returns false at once when none is queued.
bool WireNext(WireItem *item, bool wait);
// Waits at most ms milliseconds for the next item; false when none came.
bool WireNextWithin(WireItem *item, int ms);
extern std::atomic<bool> WirePending; // an item is queued
// Stops the reader thread (it may be blocked in a read: the fd is shut down first).
void WireStop();

// Sends one message; responses and events take the next sequence number.
void Send(json message);
void SendEvent(const std::string &event, json body = json::object());
// An output event in a category ("console", "stdout", "stderr", "important").
void SendOutput(const std::string &category, const std::string &text);

std::string Base64Encode(const uint8_t *data, size_t size);
bool Base64Decode(const std::string &text, std::string *out); // false when not base64

// ---- The hosts (dap_host.cpp) ----
// The machine's host for this process, chosen by the first launch before the machine comes up:
// the window host (true: a window, the keyboard, the audio device, real time) or the headless
// host (false).
extern bool HostWindow;

// ---- The session (dap_session.cpp) ----
// Serves one session on the wire until it ends; returns the process's exit status.
int SessionServe();

// A request's handler: fills body, or returns false with *error for success: false.
using Handler = bool (*)(const json &args, json *body, std::string *error);
struct Request {
    const char *command;
    Handler handler;
};

// ---- The inspection (dap_variables.cpp) ----
// The handlers of the requests that look at the stopped machine and change its memory.
bool HandleThreads(const json &args, json *body, std::string *error);
bool HandleStackTrace(const json &args, json *body, std::string *error);
bool HandleScopes(const json &args, json *body, std::string *error);
bool HandleVariables(const json &args, json *body, std::string *error);
bool HandleSetVariable(const json &args, json *body, std::string *error);
bool HandleEvaluate(const json &args, json *body, std::string *error);
bool HandleSource(const json &args, json *body, std::string *error);
bool HandleReadMemory(const json &args, json *body, std::string *error);
bool HandleWriteMemory(const json &args, json *body, std::string *error);
bool HandleDisassemble(const json &args, json *body, std::string *error);
void InspectForget(); // drops the disassembly sources of the last stop

// A value as the adapter shows it: "$2A (42)"; wider values with four or eight digits.
std::string ShowValue(int64_t v);
// The address a memory reference or instruction reference names ("cpu", "vram", "0x8020",
// "$8020"): space 0 for the CPU's, 1 for video memory; false when it names neither.
bool ParseMemoryReference(const std::string &ref, int *space, int64_t *addr);
// A DAP source object for a place in the listing, or for a disassembly when there is none.
json SourceFor(uint16_t addr, int *line);
// The name of a variable at addr: the label reader's first choice that is not written in
// capitals (the hardware include's constants); empty when there is none.
std::string VariableName(uint16_t addr);
// Writes a byte as the debugger does: work RAM in all its mirrors, ROM patched in the image;
// false for the ports, which take no debugger writes.
bool DebugWrite(uint16_t addr, uint8_t v);
