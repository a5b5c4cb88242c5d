// What the receiver says of itself, read from the bytes the program already reads: its answers
// to the two PMTK commands it was sent, whether it has a fix, and the satellites it sees. Bytes
// and times go in, news comes out, with the words for it. No I/O and no heap: the serial layer
// feeds it and writes the line.
#pragma once

#include <cstddef>

// How long the receiver has to answer, from the first bytes read after the last command sent.
inline constexpr long long answer_wait_ns = 5'000'000'000;
// A first fix, or one lost, is worth a word only after this long: a cold start often takes
// half a minute, and a tunnel or a bridge takes a fix away for seconds.
inline constexpr long long fix_wait_ns = 60'000'000'000;
// While the first fix stays away, said again at most this often.
inline constexpr long long no_fix_repeat_ns = 600'000'000'000;

// An NMEA sentence is at most 82 characters with its '$' and line end; some receivers send
// longer proprietary ones. Longer is not a sentence the watch reads.
inline constexpr int max_sentence_body = 100;
inline constexpr int max_command_text = 82;
// Fields of a sentence indexed: GSV's 21 (four satellites and a signal) the most read.
inline constexpr int max_fields = 24;

// The commands whose answers are watched, in this order: the output interval and the set of
// sentences.
inline constexpr int watched_commands = 2;
inline constexpr int watched_command_numbers[watched_commands] = {220, 314};

// Satellites in view are kept per talker and signal (NMEA 4.1 sends one GSV series per
// signal): GP, GL, GA, GB, GQ, GI, each with a band or two, fit.
inline constexpr int sky_slots = 12;

struct WatchedCommand {
    char text[max_command_text + 1] = "";  // as it was sent, "$PMTK220,400": "" until then
    int flag = -1;                        // the $PMTK001 answer's flag; -1 before one came
};

struct SkySlot {
    char talker[2] = {0, 0};  // "GP", "GL", ...; {0, 0}: the slot is free
    char signal = 0;          // NMEA 4.1's signal id, 0 before it
    int in_view = 0;
    int strongest = -1;       // dB-Hz of the last whole series, -1: none heard
    int series_strongest = -1;
    int series_next = 0;      // the number of the series' next sentence; 0: no series whole so far
};

enum class ReceiverNewsKind {
    nothing,
    answer,       // a watched command answered with flag 0, 1 or 2
    unanswered,   // no answer to one, or both, within answer_wait_ns while sentences came
    no_fix_yet,   // no RMC with status A since the start
    first_fix,    // after no_fix_yet
    fix_lost,     // no RMC with status A for fix_wait_ns after there was one
    fix_back,     // after fix_lost
};

struct ReceiverNews {
    ReceiverNewsKind kind = ReceiverNewsKind::nothing;
    int command = -1;          // answer: its index; unanswered: its index, or -1 for both
    long long after_ns = 0;    // no_fix_yet, fix_lost: since the start or the last fix, as
                               // the rule counts it; first_fix, fix_back: how long it took
};

struct ReceiverWatch {
    // A sentence being read: its body between '$' and '*', then the two hex digits.
    char body[max_sentence_body] = {};
    int length = 0;
    int state = 0;
    unsigned char sum = 0;
    unsigned char given = 0;
    int field_starts[max_fields + 1] = {};  // of a whole sentence, into body
    int fields = 0;
    // A command being sent.
    char sending[max_command_text + 1] = {};
    int sending_length = -1;  // -1: not inside a command

    WatchedCommand commands[watched_commands];
    bool answer_clock_waits = false;   // a command went out; the next byte read starts the wait
    long long answers_due_ns = 0;
    bool answers_due = false;
    bool unanswered_said = false;

    SkySlot sky[sky_slots];
    int used = -1;  // satellites in use, from GGA; -1: no GGA said

    long long start_ns = 0;
    bool had_fix = false;
    long long last_fix_ns = 0;
    int no_fix_said = 0;  // how many times
    bool lost_said = false;

    ReceiverNews news;  // the last news receiver_watch_byte said there was
};


// The port was opened at now_ns: nothing sent, nothing seen, the fix's clock starts.
void receiver_watch_start(ReceiverWatch *watch, long long now_ns);

// A byte written to the receiver: a watched command, once its '*' goes out, is one to answer.
void receiver_watch_sent(ReceiverWatch *watch, unsigned char byte);

// A byte read at now_ns (the time of the read that got it). True when a sentence ending with
// this byte brings news, at most one, in watch->news; news still due comes with a later one.
bool receiver_watch_byte(ReceiverWatch *watch, unsigned char byte, long long now_ns);

// A byte that did not come: the sentence it was in is cut and not read.
void receiver_watch_missing_byte(ReceiverWatch *watch);

// The words for watch->news: *detail and *hint for "receiver on serial port PATH: DETAIL
// (HINT)". detail is cut to cap like text_append; hint is a constant, "" for none.
void describe_receiver_news(char *detail, size_t cap, const char **hint, const ReceiverWatch *watch);
