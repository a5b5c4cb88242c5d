// SIGINT, SIGTERM and SIGHUP end the run: they are held back everywhere but inside ppoll.
#include "signals.h"

namespace sim {
namespace {

volatile sig_atomic_t stop_flag = 0;
sigset_t wait_mask;

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

void note_stop(int)
{
    stop_flag = 1;
}

}  // namespace

void signals_install()
{
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signo : stop_signals)
        sigaddset(&blocked, signo);
    sigprocmask(SIG_BLOCK, &blocked, &wait_mask);
    for (int signo : stop_signals)
        sigdelset(&wait_mask, signo);

    struct sigaction action {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    for (int signo : stop_signals)
        sigaction(signo, &action, nullptr);
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
}

const sigset_t *signals_wait_mask()
{
    return &wait_mask;
}

bool stop_requested()
{
    return stop_flag != 0;
}

}  // namespace sim
