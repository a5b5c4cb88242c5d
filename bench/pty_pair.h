// A pseudo-terminal pair for the measuring tools: we hold the master, a program opens the slave.
#pragma once
#include <string>

struct PtyPair {
    int master = -1;   // non-blocking; what we write here, the slave side reads
    int slave = -1;    // kept open by us so that the program's reopenings never hang up the line
    std::string path;  // the slave's name, e.g. /dev/pts/7
};

// Makes a raw (no echo, no line editing) pair. Exits the tool with a message on failure.
PtyPair open_pty_pair();
