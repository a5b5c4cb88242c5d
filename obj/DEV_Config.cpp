// Device access layer: serial line and GPIO pins, reached only through the wiringPi-style calls.
#include "DEV_Config.h"

#include <cerrno>
#include <cstdio>

#include "wiring.h"

int32_t fd = -1;  // a stop before the opening must not flush and close stdin

namespace {
constexpr int start_baud = 9600;

// Pins the board gave us at start-up. The exit touches only these: for a pin the board
// refused (a driver holds it), it would otherwise ask for the line anew from the signal
// handler, with the board's reporting, which is not async-signal-safe.
bool in_pin_held = false;
bool out_pin_held = false;
}  // namespace

uint8_t DEV_ModuleInit(void)
{
    if (wiringPiSetupGpio() < 0) {
        printf("set wiringPi lib failed\t!!! \r\n");
        return 1;
    }
    printf("set wiringPi lib success  !!! \r\n");

    fd = serialOpen(UART_DEVICE, start_baud);
    if (fd < 0)
        return 1;  // the platform layer has said why on stderr
    printf("set uart success  !!! \r\n");

    in_pin_held = pinMode(DEV_IN_PIN, INPUT) == 0;
    out_pin_held = pinMode(DEV_OUT_PIN, OUTPUT) == 0;
    digitalWrite(DEV_OUT_PIN, LOW);
    return 0;
}

void DEV_ModuleExit(void)
{
    serialFlush(fd);
    serialClose(fd);
    if (in_pin_held)
        pinMode(DEV_IN_PIN, INPUT);
    if (out_pin_held)
        pinMode(DEV_OUT_PIN, INPUT);
}

void DEV_Set_Baudrate(uint32_t Baudrate)
{
    serialClose(fd);
    fd = serialOpen(UART_DEVICE, static_cast<int>(Baudrate));
    int err = errno;  // why an opening failed, for the caller
    if (fd < 0)
        printf("set uart successfailed\t!!! \r\n");
    else
        printf("set uart success  !!! \r\n");
    errno = err;
}

void DEV_Set_GPIOMode(uint16_t Pin, uint16_t mode)
{
    // The layer's encoding is the reverse of the library's: 1 asks for an input.
    if (mode == 1)
        pinMode(Pin, INPUT);
    else if (mode == 0)
        pinMode(Pin, OUTPUT);
}

void DEV_Uart_SendByte(char data)
{
    serialPutchar(fd, static_cast<unsigned char>(data));
}

void DEV_Uart_SendString(char *data)
{
    for (uint16_t i = 0; data[i] != '\0'; i++)
        serialPutchar(fd, static_cast<unsigned char>(data[i]));
}

uint8_t DEV_Uart_ReceiveByte(void)
{
    return static_cast<uint8_t>(serialGetchar(fd));
}

void DEV_Uart_ReceiveString(char *data, uint16_t Num)
{
    // Signed, so that Num 0 reads nothing instead of 65,535 bytes.
    const int count = static_cast<int>(Num) - 1;
    // The layer may then wait for the block in a few wake-ups instead of one per burst.
    serialExpect(fd, count > 0 ? count : 0);
    int i = 0;
    for (; i < count; i++)
        data[i] = static_cast<char>(static_cast<uint8_t>(serialGetchar(fd)));
    data[i] = '\0';
}
