// The receiver's end of the serial line: a new pseudo-terminal, a given terminal or socket.
#pragma once
#include <string>

namespace sim {

struct Line {
    int fd = -1;           // non-blocking; read commands from it, write sentences to it
    int held_slave = -1;   // pseudo-terminal only: kept open so the program's close and
                           // reopen of the port never hang up the line
    std::string terminal;  // pseudo-terminal only: the slave's path
    std::string link;      // symlink to the slave, removed at the end
    std::string socket;    // socket file we listen on, removed at the end
};

// Each returns false with a reason in `error`.

// A new pseudo-terminal in raw mode; its slave published as the symlink `link` when that is
// not empty (an existing symlink there is replaced, anything else is left alone).
bool open_pty(const std::string &link, Line &line, std::string *error);
// An existing terminal (set raw) or another file to open read-write, or a unix socket
// to connect to.
bool open_device(const std::string &path, Line &line, std::string *error);
// Listens on the unix socket `path` and waits for one connection. Returns false with an empty
// `error` when a stop signal came first.
bool open_socket_server(const std::string &path, Line &line, std::string *error);

// Closes everything and removes the link or socket file.
void close_line(Line &line);

}  // namespace sim
