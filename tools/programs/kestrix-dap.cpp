// kestrix-dap: a Debug Adapter Protocol server over the machine, on standard input and output
// or on a TCP port of the loopback interface.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dap.h"
#include "tool_common.h"

const char *const Prog = "kestrix-dap";

static const char Help[] =
    "Usage: kestrix-dap [--stdio | --port N]\n"
    "Debugs a Zenbo cartridge from an editor: a Debug Adapter Protocol server over the\n"
    "machine. The editor starts it and speaks the protocol on its standard input and output,\n"
    "or connects to it on a TCP port of this computer (127.0.0.1) for an editor's debug-server\n"
    "setting; on a port it serves one session after another until it is stopped.\n"
    "\n"
    "  --stdio     speak the protocol on standard input and output (the default)\n"
    "  --port N    listen on 127.0.0.1 port N (1 to 65535)\n"
    "  -h, --help  print this help\n"
    "\n"
    "The cartridge, boot ROM, label files and listing are given by the editor's launch\n"
    "request; see kestrix-dap(1) and the cartridge guide.\n";

// Binds and listens on 127.0.0.1 port N; -1 with a message when it cannot.
static int listen_on(int port) {
    int server = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // this computer only
    if (server < 0 || bind(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(server, 1) != 0) {
        fprintf(stderr, "%s: cannot listen on 127.0.0.1 port %d: %s\n", Prog, port,
                strerror(errno));
        return -1;
    }
    fprintf(stderr, "%s: listening on 127.0.0.1 port %d\n", Prog, port);
    return server;
}

// One session on the next connection. The machine is one per process, so the next session
// starts from a fresh process: this one becomes it, keeping the listening socket.
static int serve_port(int port, int server) {
    if (server < 0 && (server = listen_on(port)) < 0) return StatusFailed;
    int client;
    while ((client = accept(server, nullptr, nullptr)) < 0)
        if (errno != EINTR) {
            fprintf(stderr, "%s: accept: %s\n", Prog, strerror(errno));
            return StatusFailed;
        }
    WireStart(client, client);
    SessionServe();
    WireStop();
    close(client);
    execl("/proc/self/exe", Prog, "--port", std::to_string(port).c_str(), "--listening",
          std::to_string(server).c_str(), static_cast<char *>(nullptr));
    fprintf(stderr, "%s: cannot start the next session: %s\n", Prog, strerror(errno));
    return StatusFailed;
}

int main(int argc, char **argv) {
    int port = 0, listening = -1;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            fputs(Help, stdout);
            return StatusOk;
        } else if (a == "--stdio") {
            port = 0;
        } else if (a == "--port" && i + 1 < argc) {
            char *end;
            long v = strtol(argv[++i], &end, 10);
            if (*end || v < 1 || v > 65535)
                return usage_error(std::string("--port wants a number from 1 to 65535, not '") +
                                   argv[i] + "'");
            port = static_cast<int>(v);
        } else if (a == "--listening" && i + 1 < argc) { // a port's next session, after exec
            listening = atoi(argv[++i]);
        } else {
            return usage_error("unknown argument '" + a + "'");
        }
    }
    // The protocol keeps standard output's file to itself; whatever the machine prints goes to
    // standard error instead.
    int out = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    if (port == 0) {
        WireStart(STDIN_FILENO, out);
        int status = SessionServe();
        WireStop();
        fflush(stdout);
        _exit(status); // the reader thread may still be blocked on standard input
    }
    close(out);
    return serve_port(port, listening);
}
