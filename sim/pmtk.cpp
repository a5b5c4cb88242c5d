// PMTK commands the simulated receiver understands, and its $PMTK001 answers.
#include "pmtk.h"

#include <charconv>
#include <vector>

#include "nmea.h"

namespace sim {
namespace {

// MTK receivers accept output intervals from 100 ms (10 Hz) to 10 s.
constexpr long min_interval_ms = 100;
constexpr long max_interval_ms = 10'000;
constexpr std::string_view prefix = "PMTK";
constexpr std::size_t number_digits = 3;

// Never returns an empty vector: text without a comma is one field, so fields[0] exists. A
// trailing comma adds an empty last field. The views point into `text` and live no longer than it
// does.
std::vector<std::string_view> split_fields(std::string_view text)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        // At the last field `comma` is npos, and substr() cuts the huge count down to what is
        // left.
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos)
            return fields;
        start = comma + 1;
    }
}

// A whole field of decimal digits within [lo, hi].
std::optional<long> number_in(std::string_view field, long lo, long hi)
{
    long value = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The '-' test is there for "-0", which reads as 0 and would pass a range starting at 0.
    // Leading zeros are accepted.
    if (field.empty() || error != std::errc() || end != field.data() + field.size() ||
        field.front() == '-' || value < lo || value > hi)
        return std::nullopt;
    return value;
}

bool fits(long interval_ms, const LineBudget &budget)
{
    if (budget.bytes_per_second == 0)
        return true;
    // Multiplied out so that no division rounds: at 960 bytes a second, 480 bytes fit 500 ms
    // exactly (480000 on both sides) but not 499 ms.
    return static_cast<long long>(budget.epoch_bytes) * 1000 <=
           static_cast<long long>(interval_ms) * budget.bytes_per_second;
}

AckFlag set_interval(const std::vector<std::string_view> &fields, OutputSettings &settings,
                     const LineBudget &budget)
{
    if (fields.size() != 2)
        return AckFlag::invalid;
    std::optional<long> ms = number_in(fields[1], min_interval_ms, max_interval_ms);
    if (!ms)
        return AckFlag::invalid;
    // Comes after the range test, so 50 ms is answered invalid, not failed, however fast the line
    // is.
    if (!fits(*ms, budget))
        return AckFlag::failed;
    settings.interval_ms = *ms;
    return AckFlag::done;
}

AckFlag set_sentences(const std::vector<std::string_view> &fields, OutputSettings &settings)
{
    if (fields.size() != pmtk314_values + 1)
        return AckFlag::invalid;
    // Filled aside, so a bad value late in the list leaves the earlier rates in force.
    SentenceRates rates{};
    for (std::size_t i = 0; i < pmtk314_values; ++i) {
        std::optional<long> rate = number_in(fields[i + 1], 0, max_sentence_rate);
        if (!rate)
            return AckFlag::invalid;
        rates[i] = static_cast<unsigned char>(*rate);
    }
    settings.rates = rates;
    return AckFlag::done;
}

}  // namespace

std::optional<std::string> pmtk_answer(std::string_view line, OutputSettings &settings,
                                       const LineBudget &budget, const ChosenAnswers &chosen)
{
    std::optional<std::string_view> body = nmea_checked_body(line);
    if (!body || !body->starts_with(prefix))
        return std::nullopt;
    std::vector<std::string_view> fields = split_fields(*body);
    // "PMTK220" leaves "220"; a longer or shorter number gets no answer at all, not even
    // unsupported.
    std::string_view number = fields[0].substr(prefix.size());
    if (number.size() != number_digits || !number_in(number, 0, 999))
        return std::nullopt;

    // The command works on a copy, because a chosen flag can still veto the change.
    OutputSettings changed = settings;
    AckFlag flag = AckFlag::unsupported;
    std::optional<AckFlag> chosen_flag;
    if (number == "220") {
        flag = set_interval(fields, changed, budget);
        chosen_flag = chosen.interval;
    } else if (number == "314") {
        flag = set_sentences(fields, changed);
        chosen_flag = chosen.sentences;
    }
    // Both flags must be done. With 220=2 chosen, a good PMTK220 is answered 2 and changes
    // nothing; with 220=3, an interval of 50 ms is answered 3 but is not applied either.
    if (flag == AckFlag::done && chosen_flag.value_or(AckFlag::done) == AckFlag::done)
        settings = changed;
    flag = chosen_flag.value_or(flag);
    return nmea_frame("PMTK001," + std::string(number) + "," +
                      std::to_string(static_cast<int>(flag)));
}

}  // namespace sim
