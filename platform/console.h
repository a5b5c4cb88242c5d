// The console in the report loop: a pass's lines leave the program in one write.
#pragma once

// From this call on, what the program prints on stdout is held in the program (4 KB, more
// than a pass prints) until fflush(stdout), which writes it whole in one write(2): a partial
// write is completed, an EINTR retried, and an EAGAIN (a descriptor left non-blocking by the
// caller) waited out with poll, so no byte is lost or written twice. The lines printed before
// the call went out as they were printed. A flush that cannot write (EPIPE, EIO, ENOSPC)
// returns EOF with errno from write(2) and drops what it held. Returns 0, or -1 with errno set
// and stdout as it was. Start-up only: it allocates the stream once.
int hold_console_until_flush();

// Marks everything the held console holds as whole lines, the point up to which a stop
// writes it. Async-signal-safe to interrupt: a stop sees the mark before or after.
void mark_whole_lines();

// Writes what the held console holds up to the last mark and has not begun to write (the
// lines of a pass that a stop interrupted), so that a line written after it follows every
// whole line printed before; nothing while a flush is under way, whose bytes the kernel may
// have taken in part. Async-signal-safe: write(2) and poll only, waiting out EAGAIN; the
// caller bounds it.
void write_held_console();
