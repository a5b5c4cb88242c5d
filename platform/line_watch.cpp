// Whether a serial line brings NMEA at all, and the words for a line that does not.
#include "line_watch.h"

#include "text.h"

namespace {

// "$GPRMC": '$', a talker of two letters and a sentence code of three. "$PMTK001" and
// "$PUBX,00": '$', 'P' and a maker's code of three letters.
constexpr int start_length = 5;
constexpr int proprietary_start_length = 4;

bool code_character(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void append_count(char *buf, size_t cap, size_t *len, bool *first, unsigned long count,
                  const char *what)
{
    if (count == 0)
        return;
    text_append(buf, cap, len, *first ? " " : ", ");
    text_append_decimal(buf, cap, len, count);
    text_append(buf, cap, len, what);
    *first = false;
}

}  // namespace

void watch_block_begin(LineWatch *watch)
{
    watch->start_in_block = false;
    watch->bytes_in_block = false;
}

void watch_byte(LineWatch *watch, unsigned char byte)
{
    watch->bytes_in_block = true;
    if (watch->start_in_block)
        return;  // one start is enough for a block
    if (byte == '$') {
        watch->matched = 1;
        watch->proprietary = false;
        return;
    }
    if (watch->matched == 0 || !code_character(byte)) {
        watch->matched = 0;
        return;
    }
    if (watch->matched == 1)
        watch->proprietary = byte == 'P';
    watch->matched++;
    if (watch->matched == start_length ||
        (watch->proprietary && watch->matched == proprietary_start_length)) {
        watch->start_in_block = true;
        watch->matched = 0;
    }
}

void watch_missing_byte(LineWatch *watch)
{
    watch->matched = 0;
}

bool watch_block_end(LineWatch *watch)
{
    if (watch->start_in_block) {
        watch->blocks_without = 0;
        watch->said = false;
        return false;
    }
    if (!watch->bytes_in_block)
        return false;  // a silent line has its own report
    if (watch->blocks_without < blocks_without_nmea)
        watch->blocks_without++;
    if (watch->blocks_without < blocks_without_nmea || watch->said)
        return false;
    watch->said = true;
    return true;
}

void describe_line_without_nmea(char *buf, size_t cap, int baud, const LineErrors *counted)
{
    size_t len = 0;
    if (cap > 0)
        buf[0] = '\0';
    text_append(buf, cap, &len, "read at ");
    text_append_decimal(buf, cap, &len, static_cast<unsigned long>(baud));
    text_append(buf, cap, &len, " baud 8N1");
    if (counted == nullptr)
        return;
    text_append(buf, cap, &len, "; the driver counted");
    bool first = true;
    append_count(buf, cap, &len, &first, counted->frame, " framing errors (the receiver's rate is not this one)");
    append_count(buf, cap, &len, &first, counted->overrun, " overruns (bytes were lost)");
    append_count(buf, cap, &len, &first, counted->parity, " parity errors");
    append_count(buf, cap, &len, &first, counted->brk, " breaks (the line held low: RX unconnected or the receiver off)");
    if (first)
        text_append(buf, cap, &len, " no framing, overrun, parity or break errors");
}
