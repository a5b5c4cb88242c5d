// gpsd as the reference peer: the daemon on a pseudo-terminal, and gpspipe watching it.
#pragma once
#include <string>
#include <sys/types.h>

struct GpsdPeer {
    pid_t daemon = -1;
    pid_t client = -1;
};

// Starts gpsd on device, serving on TCP port, and once it listens, `gpspipe -w` with its
// reports going to the file log. Exits the tool with a message when gpsd does not come up.
GpsdPeer start_gpsd(const std::string &device, int port, const std::string &log);
