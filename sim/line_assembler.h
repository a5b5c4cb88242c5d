// Splits the received byte stream into lines, noting when each line began and ended.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace sim {

struct ReceivedLine {
    std::string_view bytes;  // as received, with its line end (if any)
    std::int64_t first_ns;   // when its first byte was read (CLOCK_MONOTONIC)
    std::int64_t last_ns;    // when its last byte was read
};

class LineAssembler {
public:
    using Handler = std::function<void(const ReceivedLine &)>;
    // Longer runs without LF are handed on in pieces of this size, so memory stays bounded.
    static constexpr std::size_t max_line = 512;

    explicit LineAssembler(Handler handler) : handler_(std::move(handler)) {}

    // Bytes read at `now_ns`. Calls the handler for each line completed by an LF.
    void feed(std::string_view bytes, std::int64_t now_ns);
    // Hands on a partial last line, if any (at the end of the run).
    void finish(std::int64_t now_ns);

private:
    void emit(std::int64_t now_ns);

    Handler handler_;
    std::string line_;
    std::int64_t first_ns_ = 0;
};

}  // namespace sim
