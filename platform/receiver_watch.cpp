// What the receiver says of itself: its answers, its fix and its sky, and the words for them.
#include "receiver_watch.h"

#include <cstring>

#include "text.h"

namespace {

constexpr long long ns_per_s = 1'000'000'000;
// "GNRMC", "PMTK001": an address's first five characters tell whether the sentence is read.
constexpr int address_length = 5;

enum ReadState { outside, in_body, first_digit, second_digit };

// One comma-separated field of the sentence's body; field 0 is the address.
struct Field {
    const char *at = nullptr;
    int length = 0;
    bool exists = false;
};

// Where each field of the whole sentence starts, found once: field_of is then a look-up. One
// start more than max_fields is kept, where the last field read ends.
void index_fields(ReceiverWatch *watch)
{
    int count = 1;
    watch->field_starts[0] = 0;
    for (int i = 0; i < watch->length; ++i) {
        if (watch->body[i] != ',')
            continue;
        if (count <= max_fields)
            watch->field_starts[count] = i + 1;
        ++count;
    }
    watch->fields = count;
}

int field_count(const ReceiverWatch *watch)
{
    return watch->fields;
}

// Field index of the sentence; one beyond the last, or beyond max_fields, does not exist.
Field field_of(const ReceiverWatch *watch, int index)
{
    if (index >= watch->fields || index >= max_fields)
        return {};
    const int start = watch->field_starts[index];
    const int end = index + 1 < watch->fields ? watch->field_starts[index + 1] - 1 : watch->length;
    return {watch->body + start, end - start, true};
}

bool field_is(Field field, const char *text)
{
    const size_t length = strlen(text);
    return field.exists && static_cast<size_t>(field.length) == length &&
           memcmp(field.at, text, length) == 0;
}

// A field of one to max_digits decimal digits, and nothing else.
bool number_of(Field field, int max_digits, int *value)
{
    if (!field.exists || field.length == 0 || field.length > max_digits)
        return false;
    int n = 0;
    for (int i = 0; i < field.length; ++i) {
        if (field.at[i] < '0' || field.at[i] > '9')
            return false;
        n = n * 10 + (field.at[i] - '0');
    }
    *value = n;
    return true;
}

int hex_value(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// --- The answers: $PMTK001,<command>,<flag>
//   1. the command's number, as sent: 220, 314
//   2. 0 invalid, 1 unsupported, 2 valid but failed, 3 done
constexpr int answer_fields = 3;
constexpr int flag_done = 3;
constexpr int command_digits = 3;

int watched_index(int number)
{
    for (int i = 0; i < watched_commands; ++i)
        if (watched_command_numbers[i] == number)
            return i;
    return -1;
}

// "PMTK220,400", a command's text between '$' and '*': the watched command it is, or -1.
int sent_command_index(const char *text)
{
    constexpr size_t prefix_length = 4;
    if (strncmp(text, "PMTK", prefix_length) != 0)
        return -1;
    int number = 0;
    for (size_t i = prefix_length; i < prefix_length + command_digits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        number = number * 10 + (text[i] - '0');
    }
    const char after = text[prefix_length + command_digits];
    return after == ',' || after == '\0' ? watched_index(number) : -1;
}

ReceiverNews read_answer(ReceiverWatch *watch)
{
    int number = 0;
    int flag = 0;
    if (field_count(watch) != answer_fields || !number_of(field_of(watch, 1), command_digits, &number) ||
        !number_of(field_of(watch, 2), 1, &flag) || flag > flag_done)
        return {};
    const int index = watched_index(number);
    if (index < 0)
        return {};  // another command's answer, whoever sent it
    WatchedCommand &command = watch->commands[index];
    if (command.text[0] == '\0' || command.flag >= 0)
        return {};  // not sent by us, or answered already
    command.flag = flag;
    if (flag == flag_done)
        return {};
    return {ReceiverNewsKind::answer, index, 0};
}

// The commands still waiting for an answer once the wait is over, while sentences come.
ReceiverNews unanswered_news(ReceiverWatch *watch, long long now_ns)
{
    if (!watch->answers_due || watch->unanswered_said || now_ns < watch->answers_due_ns)
        return {};
    int waiting = 0;
    int which = -1;
    for (int i = 0; i < watched_commands; ++i) {
        if (watch->commands[i].text[0] != '\0' && watch->commands[i].flag < 0) {
            ++waiting;
            which = i;
        }
    }
    if (waiting == 0)
        return {};
    watch->unanswered_said = true;
    return {ReceiverNewsKind::unanswered, waiting == 1 ? which : -1, answer_wait_ns};
}

// --- The fix: $xxRMC,hhmmss.ss,A,...   2. status, A valid, V none
//   $GNRMC,155958.400,A,3958.8620,N,11621.2439,E,0.13,252.27,280524,,,A*78
ReceiverNews read_rmc(ReceiverWatch *watch, long long now_ns)
{
    const Field status = field_of(watch, 2);
    const long long since_start = now_ns > watch->start_ns ? now_ns - watch->start_ns : 0;
    if (field_is(status, "A")) {
        ReceiverNews news;
        if (!watch->had_fix && watch->no_fix_said > 0)
            news = {ReceiverNewsKind::first_fix, -1, since_start};
        else if (watch->had_fix && watch->lost_said)
            news = {ReceiverNewsKind::fix_back, -1, now_ns - watch->last_fix_ns};
        watch->had_fix = true;
        watch->lost_said = false;
        watch->last_fix_ns = now_ns;
        return news;
    }
    if (!field_is(status, "V"))
        return {};
    if (!watch->had_fix) {
        // Said at 60 s, then at 11, 21, 31 min ...: the words name the mark that was passed.
        const long long due = fix_wait_ns + watch->no_fix_said * no_fix_repeat_ns;
        if (since_start < due)
            return {};
        const long long passed = fix_wait_ns + (since_start - fix_wait_ns) / no_fix_repeat_ns * no_fix_repeat_ns;
        watch->no_fix_said = static_cast<int>((passed - fix_wait_ns) / no_fix_repeat_ns) + 1;
        return {ReceiverNewsKind::no_fix_yet, -1, passed};
    }
    if (watch->lost_said || now_ns - watch->last_fix_ns < fix_wait_ns)
        return {};
    watch->lost_said = true;
    return {ReceiverNewsKind::fix_lost, -1, fix_wait_ns};
}

// --- Satellites used: $xxGGA,time,lat,N,lon,E,quality,used,...   7. satellites in use
//   $GNGGA,155958.400,3958.8620,N,11621.2439,E,1,14,0.78,52.2,M,-8.0,M,,*5B
constexpr int gga_used_field = 7;
constexpr int used_digits = 3;

void read_gga(ReceiverWatch *watch)
{
    const Field used = field_of(watch, gga_used_field);
    int count = 0;
    if (used.exists && used.length == 0)
        watch->used = -1;
    else if (number_of(used, used_digits, &count))
        watch->used = count;
}

// --- Satellites in view: $xxGSV,total,number,in view{,prn,elevation,azimuth,snr}[,signal]
//   $GPGSV,3,1,10,05,62,296,33,13,29,052,43,15,44,093,47,18,25,300,20*7D
//   $GPGSV,2,2,06,19,09,087,38,25,31,260,24,1*60   (NMEA 4.1: the signal id last)
//   1. sentences in the series  2. this one's number  3. satellites in view
//   then four fields a satellite, the fourth its signal in dB-Hz, empty when not tracked.
constexpr int gsv_head_fields = 4;  // the address and fields 1 to 3
constexpr int gsv_satellite_fields = 4;
constexpr int series_digits = 1;    // at most 9 sentences, 36 satellites, per series
constexpr int in_view_digits = 3;
constexpr int snr_digits = 2;

SkySlot *sky_slot(ReceiverWatch *watch, char first, char second, char signal)
{
    if (first == 'B' && second == 'D')
        first = 'G', second = 'B';  // BeiDou: BD before NMEA 4.1, GB since
    SkySlot *free_slot = nullptr;
    for (SkySlot &slot : watch->sky) {
        if (slot.talker[0] == first && slot.talker[1] == second && slot.signal == signal)
            return &slot;
        if (slot.talker[0] == 0 && free_slot == nullptr)
            free_slot = &slot;
    }
    if (free_slot != nullptr) {
        free_slot->talker[0] = first;
        free_slot->talker[1] = second;
        free_slot->signal = signal;
    }
    return free_slot;
}

void read_gsv(ReceiverWatch *watch)
{
    int total = 0;
    int number = 0;
    int in_view = 0;
    if (!number_of(field_of(watch, 1), series_digits, &total) ||
        !number_of(field_of(watch, 2), series_digits, &number) ||
        !number_of(field_of(watch, 3), in_view_digits, &in_view) || number < 1 || number > total)
        return;
    if (field_count(watch) > max_fields)
        return;  // more than four satellites a sentence: no GSV
    const int rest = field_count(watch) - gsv_head_fields;
    const bool has_signal = rest % gsv_satellite_fields == 1;
    if (rest % gsv_satellite_fields != 0 && !has_signal)
        return;
    char signal = 0;
    if (has_signal) {
        const Field id = field_of(watch, field_count(watch) - 1);
        if (id.length != 1 || hex_value(static_cast<unsigned char>(id.at[0])) < 0)
            return;
        signal = id.at[0];
    }
    int strongest = -1;
    for (int sat = 0; sat < rest / gsv_satellite_fields; ++sat) {
        const Field snr = field_of(watch, gsv_head_fields + sat * gsv_satellite_fields + 3);
        int db = 0;
        if (snr.length == 0)
            continue;  // in view, not tracked
        if (!number_of(snr, snr_digits, &db))
            return;
        if (db > strongest)
            strongest = db;
    }
    SkySlot *slot = sky_slot(watch, watch->body[0], watch->body[1], signal);
    if (slot == nullptr)
        return;
    slot->in_view = in_view;
    // The strongest counts only from a whole series: a sentence lost takes its satellites.
    if (number == 1)
        slot->series_strongest = -1;
    else if (number != slot->series_next)
        slot->series_next = 0;
    if (number != 1 && slot->series_next == 0)
        return;
    slot->series_next = number + 1;
    if (strongest > slot->series_strongest)
        slot->series_strongest = strongest;
    if (number == total) {
        slot->strongest = slot->series_strongest;
        slot->series_next = 0;
    }
}

// A talker's satellites in view: the most any of its signals' series counts; the talkers'
// summed.
int satellites_in_view(const ReceiverWatch *watch)
{
    int sum = 0;
    for (int i = 0; i < sky_slots; ++i) {
        const SkySlot &slot = watch->sky[i];
        bool talker_counted = slot.talker[0] == 0;
        for (int j = 0; j < i && !talker_counted; ++j)
            talker_counted = memcmp(watch->sky[j].talker, slot.talker, 2) == 0;
        if (talker_counted)
            continue;
        int most = 0;
        for (const SkySlot &other : watch->sky)
            if (memcmp(other.talker, slot.talker, 2) == 0 && other.in_view > most)
                most = other.in_view;
        sum += most;
    }
    return sum;
}

bool sky_heard(const ReceiverWatch *watch)
{
    return watch->sky[0].talker[0] != 0;  // slots fill from the first
}

int strongest_signal(const ReceiverWatch *watch)
{
    int strongest = -1;
    for (const SkySlot &slot : watch->sky)
        if (slot.strongest > strongest)
            strongest = slot.strongest;
    return strongest;
}

// A whole sentence with a good checksum: the news it brings.
ReceiverNews read_sentence(ReceiverWatch *watch, long long now_ns)
{
    const Field address = field_of(watch, 0);
    if (field_is(address, "PMTK001"))
        return read_answer(watch);
    if (address.length != address_length)
        return {};
    const Field code = {address.at + 2, 3, true};
    if (field_is(code, "RMC"))
        return read_rmc(watch, now_ns);
    if (field_is(code, "GGA"))
        read_gga(watch);
    else if (field_is(code, "GSV"))
        read_gsv(watch);
    return {};
}

// --- The words.

void append_duration(char *buf, size_t cap, size_t *len, long long ns)
{
    const unsigned long s = static_cast<unsigned long>(ns / ns_per_s);
    constexpr unsigned long minutes_from = 120;  // "90 s" reads better than "1 min 30 s"
    if (s < minutes_from) {
        text_append_decimal(buf, cap, len, s);
        text_append(buf, cap, len, " s");
        return;
    }
    text_append_decimal(buf, cap, len, s / 60);
    text_append(buf, cap, len, " min");
    if (s % 60 != 0) {
        text_append(buf, cap, len, " ");
        text_append_decimal(buf, cap, len, s % 60);
        text_append(buf, cap, len, " s");
    }
}

// "12 satellites in view, 0 used, the strongest at 24 dB-Hz"
void append_sky(char *buf, size_t cap, size_t *len, const ReceiverWatch *watch)
{
    if (sky_heard(watch)) {
        const int in_view = satellites_in_view(watch);
        text_append_decimal(buf, cap, len, static_cast<unsigned long>(in_view));
        text_append(buf, cap, len, in_view == 1 ? " satellite in view" : " satellites in view");
    } else {
        text_append(buf, cap, len, "no satellites in view reported (no GSV sentence)");
    }
    if (watch->used >= 0) {
        text_append(buf, cap, len, ", ");
        text_append_decimal(buf, cap, len, static_cast<unsigned long>(watch->used));
        text_append(buf, cap, len, " used");
    } else {
        text_append(buf, cap, len, ", none reported used (no GGA sentence with a count)");
    }
    const int strongest = strongest_signal(watch);
    if (strongest >= 0) {
        text_append(buf, cap, len, ", the strongest at ");
        text_append_decimal(buf, cap, len, static_cast<unsigned long>(strongest));
        text_append(buf, cap, len, " dB-Hz");
    } else if (sky_heard(watch)) {
        text_append(buf, cap, len, ", none of them heard (no signal strength)");
    }
}

const char *const flag_meanings[] = {
    "an invalid command",
    "a command it does not support",
    "a valid command it could not carry out",
};

// What follows for the user when a command does not take, in watched_command_numbers' order.
const char *const keeps_own[watched_commands] = {
    "the receiver keeps its own output interval",
    "the receiver keeps its own set of sentences",
};

const char *const unheard_hint =
    "the receiver keeps its own settings: the Pi's TXD (GPIO 14, header pin 8) does not reach "
    "the receiver's RX, or the receiver does not speak PMTK, as many on these HATs do not";
const char *const one_unheard_hint[watched_commands] = {
    "the receiver keeps its own output interval: it answered the other command, so it hears "
    "the Pi; it ignored this one, or its answer was lost on the line",
    "the receiver keeps its own set of sentences: it answered the other command, so it hears "
    "the Pi; it ignored this one, or its answer was lost on the line",
};
const char *const no_fix_hint =
    "give it open sky, and patience: a first fix after a cold start can take minutes, and "
    "longer without a backup battery";
const char *const lost_fix_hint =
    "give it open sky: roofs, walls and trees block the satellites' signals";

void describe_unanswered(char *detail, size_t cap, size_t *len, const char **hint,
                         const ReceiverWatch *watch, int which)
{
    text_append(detail, cap, len, "no answer in ");
    append_duration(detail, cap, len, answer_wait_ns);
    text_append(detail, cap, len, " to ");
    if (which >= 0) {
        text_append(detail, cap, len, watch->commands[which].text);
        const WatchedCommand &other = watch->commands[1 - which];
        *hint = other.flag >= 0 ? one_unheard_hint[which] : unheard_hint;
    } else {
        text_append(detail, cap, len, watch->commands[0].text);
        text_append(detail, cap, len, " or ");
        text_append(detail, cap, len, watch->commands[1].text);
        *hint = unheard_hint;
    }
    text_append(detail, cap, len, ", though sentences come");
}

// Only these are read: the answers, RMC, GGA and GSV. The rest go by unkept.
bool worth_reading(const ReceiverWatch *watch)
{
    const char *address = watch->body;
    if (memcmp(address, "PMTK0", address_length) == 0)
        return true;
    const char *code = address + 2;
    return memcmp(code, "RMC", 3) == 0 || memcmp(code, "GGA", 3) == 0 || memcmp(code, "GSV", 3) == 0;
}

// A byte that starts, ends or cuts a sentence, or follows its address: the watch's work
// beyond keeping the byte. Kept out of line, so that the byte's common path stays short.
[[gnu::noinline]] bool sentence_edge(ReceiverWatch *watch, unsigned char byte, long long now_ns)
{
    if (watch->answer_clock_waits) {
        watch->answer_clock_waits = false;
        watch->answers_due = true;
        watch->answers_due_ns = now_ns + answer_wait_ns;
    }
    if (byte == '$') {
        watch->state = in_body;
        watch->length = 0;
        watch->sum = 0;
        return false;
    }
    switch (watch->state) {
    case in_body:
        if (byte == '*') {
            watch->state = first_digit;
        } else if (byte < ' ' || byte > '~' || watch->length == max_sentence_body ||
                   (watch->length == address_length && !worth_reading(watch))) {
            watch->state = outside;  // a line end, a byte no sentence holds, too long, or not read
        } else {
            watch->body[watch->length++] = static_cast<char>(byte);
            watch->sum = static_cast<unsigned char>(watch->sum ^ byte);
        }
        return false;
    case first_digit: {
        const int digit = hex_value(byte);
        watch->state = digit < 0 ? outside : second_digit;
        watch->given = static_cast<unsigned char>(digit << 4);
        return false;
    }
    case second_digit: {
        const int digit = hex_value(byte);
        watch->state = outside;
        if (digit < 0 || (watch->given | digit) != watch->sum)
            return false;
        index_fields(watch);
        ReceiverNews news = read_sentence(watch, now_ns);
        watch->news = news.kind != ReceiverNewsKind::nothing ? news : unanswered_news(watch, now_ns);
        return watch->news.kind != ReceiverNewsKind::nothing;
    }
    default:
        return false;
    }
}

}  // namespace

void receiver_watch_start(ReceiverWatch *watch, long long now_ns)
{
    *watch = ReceiverWatch{};
    watch->start_ns = now_ns;
}

void receiver_watch_sent(ReceiverWatch *watch, unsigned char byte)
{
    if (byte == '$') {
        watch->sending_length = 0;
        return;
    }
    if (watch->sending_length < 0)
        return;
    if (byte != '*') {
        // A command is printable ASCII, and no command of ours is this long: the line that
        // names it must stay one line.
        if (byte < ' ' || byte > '~' || watch->sending_length == max_command_text - 1)
            watch->sending_length = -1;
        else
            watch->sending[watch->sending_length++] = static_cast<char>(byte);
        return;
    }
    watch->sending[watch->sending_length] = '\0';
    watch->sending_length = -1;
    const int index = sent_command_index(watch->sending);
    if (index < 0)
        return;
    WatchedCommand &command = watch->commands[index];
    size_t len = 0;
    text_append(command.text, sizeof command.text, &len, "$");
    text_append(command.text, sizeof command.text, &len, watch->sending);
    command.flag = -1;
    watch->unanswered_said = false;
    watch->answer_clock_waits = true;
}

bool receiver_watch_byte(ReceiverWatch *watch, unsigned char byte, long long now_ns)
{
    // Most bytes are the middle of a sentence, kept and summed, or of one not read.
    if (byte != '$') {
        if (watch->state == outside)
            return false;
        if (watch->state == in_body && byte >= ' ' && byte <= '~' && byte != '*' &&
            watch->length != address_length && watch->length != max_sentence_body) {
            watch->body[watch->length++] = static_cast<char>(byte);
            watch->sum = static_cast<unsigned char>(watch->sum ^ byte);
            return false;
        }
    }
    return sentence_edge(watch, byte, now_ns);
}

void receiver_watch_missing_byte(ReceiverWatch *watch)
{
    watch->state = outside;
}

void describe_receiver_news(char *detail, size_t cap, const char **hint, const ReceiverWatch *watch)
{
    const ReceiverNews &news = watch->news;
    size_t len = 0;
    if (cap > 0)
        detail[0] = '\0';
    *hint = "";
    switch (news.kind) {
    case ReceiverNewsKind::answer: {
        const WatchedCommand &command = watch->commands[news.command];
        text_append(detail, cap, &len, command.text);
        text_append(detail, cap, &len, " answered with flag ");
        text_append_decimal(detail, cap, &len, static_cast<unsigned long>(command.flag));
        text_append(detail, cap, &len, ", ");
        text_append(detail, cap, &len, flag_meanings[command.flag]);
        *hint = keeps_own[news.command];
        break;
    }
    case ReceiverNewsKind::unanswered:
        describe_unanswered(detail, cap, &len, hint, watch, news.command);
        break;
    case ReceiverNewsKind::no_fix_yet:
        text_append(detail, cap, &len, "no fix yet, ");
        append_duration(detail, cap, &len, news.after_ns);
        text_append(detail, cap, &len, " after the start: ");
        append_sky(detail, cap, &len, watch);
        *hint = no_fix_hint;
        break;
    case ReceiverNewsKind::first_fix:
        text_append(detail, cap, &len, "first fix ");
        append_duration(detail, cap, &len, news.after_ns);
        text_append(detail, cap, &len, " after the start");
        break;
    case ReceiverNewsKind::fix_lost:
        text_append(detail, cap, &len, "fix lost for ");
        append_duration(detail, cap, &len, news.after_ns);
        text_append(detail, cap, &len, ": ");
        append_sky(detail, cap, &len, watch);
        *hint = lost_fix_hint;
        break;
    case ReceiverNewsKind::fix_back:
        text_append(detail, cap, &len, "fix back after ");
        append_duration(detail, cap, &len, news.after_ns);
        text_append(detail, cap, &len, " without one");
        break;
    case ReceiverNewsKind::nothing:
        break;
    }
}
