// Fuzz target for the watch on what the receiver says of itself: arbitrary bytes read, and sent,
// at times that move on as the input says, after the program's two commands. Every news must
// be one the watch can give for what was sent, and its words must fit and stay one line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "receiver_watch.h"

namespace {

// Input bytes that steer instead of being read.
constexpr std::uint8_t later = 0xFE;     // the next byte, times 0.5 s, passes
constexpr std::uint8_t missing = 0xFD;   // a byte that did not come
constexpr std::uint8_t sending = 0xFC;   // the bytes up to the next one are sent, not read

[[noreturn]] void finding(const char *what)
{
    std::fprintf(stderr, "receiver_watch_fuzz: %s\n", what);
    std::abort();
}

void send(ReceiverWatch *watch, const char *framed)
{
    for (const char *c = framed; *c != '\0'; ++c)
        receiver_watch_sent(watch, static_cast<unsigned char>(*c));
}

void check(const ReceiverWatch &watch, bool said)
{
    const ReceiverNews &news = watch.news;
    if (!said)
        return;
    if (news.kind == ReceiverNewsKind::nothing)
        finding("news of nothing");
    if (news.kind == ReceiverNewsKind::answer) {
        if (news.command < 0 || news.command >= watched_commands)
            finding("an answer to no watched command");
        const WatchedCommand &command = watch.commands[news.command];
        if (command.text[0] != '$' || command.flag < 0 || command.flag > 2)
            finding("an answer to a command not sent, or with flag 3");
    }
    if (news.kind == ReceiverNewsKind::unanswered && (news.command < -1 || news.command >= watched_commands))
        finding("no answer to no watched command");
    char detail[512];
    const char *hint = nullptr;
    describe_receiver_news(detail, sizeof detail, &hint, &watch);
    if (hint == nullptr || std::strlen(detail) >= sizeof detail || std::strchr(detail, '\n') != nullptr ||
        std::strchr(hint, '\n') != nullptr || detail[0] == '\0')
        finding("words that do not fit one line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    ReceiverWatch watch;
    receiver_watch_start(&watch, 0);
    send(&watch, "$PMTK220,400*2A\r\n");
    send(&watch, "$PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0*29\r\n");
    long long now = 0;
    bool to_receiver = false;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = data[i];
        if (byte == later && i + 1 < size) {
            now += static_cast<long long>(data[++i]) * 500'000'000;
        } else if (byte == sending) {
            to_receiver = !to_receiver;
        } else if (to_receiver) {
            receiver_watch_sent(&watch, byte);
        } else if (byte == missing) {
            receiver_watch_missing_byte(&watch);
        } else {
            check(watch, receiver_watch_byte(&watch, byte, now));
        }
    }
    return 0;
}
