// Device access layer: the only module that touches the receiver's serial line and the GPIO pins.
#pragma once
#include <cstdint>

#define UART_DEVICE "/dev/ttyAMA0"  // the Pi's PL011 UART, wired to the receiver
#define DEV_IN_PIN 17               // BCM numbering; made an input, never read
#define DEV_OUT_PIN 4               // BCM numbering; driven low while the program runs

// Serial handle shared by every send and receive; negative when the port is not open, as it
// is before DEV_ModuleInit. Set by DEV_ModuleInit and by every DEV_Set_Baudrate; keeps its
// last value after exit.
extern int32_t fd;

// Brings up GPIO (BCM numbering), opens UART_DEVICE at 9600 baud, makes DEV_IN_PIN an input
// and DEV_OUT_PIN an output driven low. Returns 0 when ready, 1 on failure (pins untouched).
uint8_t DEV_ModuleInit(void);

// Flushes and closes the port and returns both pins to input; a pin the board refused at
// start-up is left alone. Async-signal-safe.
void DEV_ModuleExit(void);

// Closes the port and opens it again at Baudrate; prints whether that worked, returns nothing.
// When the opening failed, fd is negative and errno says why.
void DEV_Set_Baudrate(uint32_t Baudrate);

// mode 1 makes Pin an input, mode 0 an output; any other mode does nothing.
void DEV_Set_GPIOMode(uint16_t Pin, uint16_t mode);

void DEV_Uart_SendByte(char data);
// Sends the bytes of a NUL-terminated string (shorter than 65,536 bytes), one at a time.
void DEV_Uart_SendString(char *data);

// Reads one byte; a read that got none gives 0xFF.
uint8_t DEV_Uart_ReceiveByte(void);
// Reads exactly Num - 1 bytes into data (0xFF for each byte that did not come), then a NUL.
// data must hold at least Num bytes, and one byte when Num is 0.
void DEV_Uart_ReceiveString(char *data, uint16_t Num);
