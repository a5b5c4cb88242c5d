// Bounded text building for code that may run in a signal handler: no stdio, no heap.
#pragma once

#include <cstddef>

// Appends text to buf (capacity cap, *len < cap bytes in use) and keeps it NUL-terminated;
// what does not fit is cut off. Returns false when something was cut.
inline bool text_append(char *buf, size_t cap, size_t *len, const char *text)
{
    if (cap == 0 || *len >= cap)
        return false;
    bool whole = true;
    for (; *text != '\0'; ++text) {
        if (*len + 1 == cap) {
            whole = false;
            break;
        }
        buf[(*len)++] = *text;
    }
    buf[*len] = '\0';
    return whole;
}

// Appends value in decimal, as text_append does.
inline bool text_append_decimal(char *buf, size_t cap, size_t *len, unsigned long value)
{
    char digits[24];
    size_t n = sizeof digits;
    digits[--n] = '\0';
    do {
        digits[--n] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return text_append(buf, cap, len, digits + n);
}

// Appends a signed value in decimal, as text_append does.
inline bool text_append_int(char *buf, size_t cap, size_t *len, long value)
{
    if (value < 0 && !text_append(buf, cap, len, "-"))
        return false;
    unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value)
                                        : static_cast<unsigned long>(value);
    return text_append_decimal(buf, cap, len, magnitude);
}
