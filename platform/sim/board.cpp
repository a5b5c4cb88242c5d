// The PC's stand-in for a Raspberry Pi: serial on a pseudo-terminal, GPIO lines held in memory.
// GNSS_SIM_UART names the terminal, GNSS_SIM_GPIO a file that mirrors the pins after each
// change, and GNSS_SIM_GPIO_FAIL=1 makes the GPIO set-up fail.
