// gpsd as the reference peer: the daemon on a pseudo-terminal, and gpspipe watching it.
#include "gpsd_peer.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "child_process.h"

namespace {

constexpr int listen_timeout_ms = 10000;
constexpr long retry_ms = 20;

bool port_open(int port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
}

}  // namespace

GpsdPeer start_gpsd(const std::string &device, int port, const std::string &log)
{
    GpsdPeer peer;
    // Speed and framing fixed as the line has them: left to hunt for them on a terminal fed
    // faster than real time, gpsd stops reading it.
    peer.daemon = start_child({"gpsd", "-N", "-n", "-b", "-s", "9600", "-f", "8N1", "-S",
                               std::to_string(port), device},
                              {}, -1);
    for (long waited = 0; !port_open(port); waited += retry_ms) {
        if (waited > listen_timeout_ms) {
            fprintf(stderr, "paced-run: gpsd does not listen on port %d\n", port);
            exit(2);
        }
        struct timespec pause = {0, retry_ms * 1000000L};
        nanosleep(&pause, nullptr);
    }
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Line-buffered, so that what it got is all in the log when it is stopped.
    peer.client = start_child({"stdbuf", "-oL", "gpspipe", "-w",
                               "127.0.0.1:" + std::to_string(port)},
                              {}, out);
    close(out);
    return peer;
}
