// The record of what the receiver was sent: one text line per received line, with times.
#include "recorder.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace sim {
namespace {

// Turns each received line into one line of escaped text and appends it to a file. Recorder::write
// builds the text with record_line, which formats both times through seconds and passes each byte
// through escape. The finished text goes out in a single ::write call. Until open has succeeded,
// write does nothing.
std::string seconds(std::int64_t ns)
{
    // Digits below a microsecond are cut off, not rounded: 12'345'678'901 ns gives 12.345678.
    char text[32];
    (void)std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(ns / 1'000'000'000),
                        static_cast<long long>(ns % 1'000'000'000 / 1000));
    return text;
}

void escape(std::string &out, unsigned char c)
{
    switch (c) {
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    // A received backslash is doubled, so a literal backslash and r stay distinct from an escaped
    // carriage return.
    case '\\': out += "\\\\"; return;
    }
    if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
        return;
    }
    char hex[8];
    (void)std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
}

}  // namespace

std::string record_line(const ReceivedLine &line)
{
    std::string out = seconds(line.first_ns) + " " + seconds(line.last_ns) + " ";
    for (char c : line.bytes)
        escape(out, static_cast<unsigned char>(c));
    out += '\n';
    return out;
}

bool Recorder::open(const std::string &path)
{
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

void Recorder::write(const ReceivedLine &line)
{
    if (fd_ < 0)
        return;
    std::string text = record_line(line);
    ssize_t n;
    do {
        n = ::write(fd_, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
}

Recorder::~Recorder()
{
    if (fd_ >= 0)
        close(fd_);
}

}  // namespace sim
