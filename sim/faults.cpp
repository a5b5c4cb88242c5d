// Misbehaviour on purpose: silence, junk between sentences, RMC sentences cut short.
#include "faults.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace sim {
namespace {

constexpr int max_junk_run = 8;
// Commas before the E/W field of RMC: address, time, status, latitude, N/S, longitude.
constexpr int commas_before_east_west = 6;

bool due(unsigned every, unsigned long epoch)
{
    // A period of 0 means off, and testing it first also keeps the modulo from dividing by zero.
    // With every = 3, epochs 0, 3 and 6 are due.
    return every != 0 && epoch % every == 0;
}

bool is_rmc(std::string_view line)
{
    // Skipping the two characters after '$' accepts any talker: in "$GPRMC,", positions 3 to 6
    // hold "RMC,".
    return line.size() > 7 && line[0] == '$' && line.substr(3, 4) == "RMC,";
}

// The RMC line up to its longitude, then the line end: the fifth comma's field is the last.
std::string cut_before_east_west(const std::string &line)
{
    std::size_t at = 0;
    for (int commas = 0; commas < commas_before_east_west; ++commas) {
        // Each search starts one past the previous comma, so at ends on the sixth:
        // "$GPRMC,1,A,48,N,11,E,..." becomes "$GPRMC,1,A,48,N,11" plus the line end, without a
        // checksum. A line with fewer commas is returned whole.
        at = line.find(',', at + 1);
        if (at == std::string::npos)
            return line;
    }
    return line.substr(0, at) + "\r\n";
}

std::string junk(Random &random, unsigned char fixed, bool any)
{
    std::string bytes(static_cast<std::size_t>(random.between(1, max_junk_run)), '\0');
    for (char &c : bytes) {
        // With any set, fixed must be one of the refused values, as the caller's 0x00 is, or the
        // loop would never draw and each byte would be fixed.
        unsigned char b = fixed;
        // Anything but the two bytes that are faults of their own, and '$', which would start
        // a sentence of its own.
        while (any && (b == 0x00 || b == 0xFF || b == '$'))
            b = static_cast<unsigned char>(random.between(0, 255));
        c = static_cast<char>(b);
    }
    return bytes;
}

bool parse_count(std::string_view text, unsigned &count)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // The whole text must be digits, so "3x" fails, and so does a number too large for unsigned.
    // Zero is refused because due() reads it as off.
    return error == std::errc() && end == text.data() + text.size() && count > 0;
}

bool parse_seconds(std::string_view text, double &seconds)
{
    // strtod needs a terminating NUL, which a string_view does not promise.
    std::string copy(text);
    char *end = nullptr;
    seconds = std::strtod(copy.c_str(), &end);
    // Empty text would pass the end test, hence its own check; isfinite turns away "inf" and
    // "nan", which strtod accepts.
    return !copy.empty() && *end == '\0' && std::isfinite(seconds) && seconds >= 0;
}

}  // namespace

bool parse_fault(std::string_view text, Faults &faults, std::string *error)
{
    std::size_t equals = text.find('=');
    std::string_view kind = text.substr(0, equals);
    std::string_view value = equals == std::string_view::npos ? "" : text.substr(equals + 1);
    // Tells "cut" from "cut=": the first takes the default, the second has an empty value and is
    // refused.
    bool has_value = equals != std::string_view::npos;

    if (kind == "silence") {
        // Plain "silence" keeps this 0.
        double seconds = 0;
        if (has_value && !parse_seconds(value, seconds)) {
            *error = "silence=N wants N seconds, not '" + std::string(value) + "'";
            return false;
        }
        faults.silence_after_s = seconds;
        return true;
    }
    // Picks the field to set, so the four periodic kinds share one parse; it is written only once
    // the count is accepted, leaving faults unchanged on an error.
    unsigned *every = kind == "garbage" ? &faults.garbage_every
                      : kind == "nul"   ? &faults.nul_every
                      : kind == "ff"    ? &faults.ff_every
                      : kind == "cut"   ? &faults.cut_every
                                        : nullptr;
    if (every == nullptr) {
        *error = "unknown fault '" + std::string(kind) +
                 "' (silence, garbage, nul, ff or cut)";
        return false;
    }
    unsigned count = 1;
    if (has_value && !parse_count(value, count)) {
        *error = std::string(kind) + "=N wants N, every Nth epoch, not '" + std::string(value) + "'";
        return false;
    }
    *every = count;
    return true;
}

std::vector<EpochItem> apply_faults(const Faults &faults, unsigned long epoch, Random &random,
                                    const std::vector<std::string> &lines)
{
    // Decided once per epoch, so a due fault touches all its lines, each with freshly drawn junk
    // in front.
    bool garbage = due(faults.garbage_every, epoch);
    bool nul = due(faults.nul_every, epoch);
    bool ff = due(faults.ff_every, epoch);
    bool cut = due(faults.cut_every, epoch);

    std::vector<EpochItem> items;
    for (const std::string &line : lines) {
        if (garbage)
            items.push_back({junk(random, 0x00, true), false});
        if (nul)
            items.push_back({junk(random, 0x00, false), false});
        if (ff)
            items.push_back({junk(random, 0xFF, false), false});
        // A cut sentence still carries true, like a whole one; only junk carries false.
        items.push_back({cut && is_rmc(line) ? cut_before_east_west(line) : line, true});
    }
    return items;
}

}  // namespace sim
