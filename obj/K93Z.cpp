// Receiver driver: PMTK command framing, the RMC sentence reader and the datum conversions.
#include "K93Z.h"

#include <cstdio>

#include "DEV_Config.h"
#include "wiring.h"

GNRMC GPS;
const char Temp[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                       '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

namespace {
constexpr unsigned command_pause_ms = 200;  // lets the receiver act before the next command
}

void K93Z_Send_Command(char *data)
{
    // NMEA checksum: XOR of everything between the leading '$' and the '*'.
    uint8_t Check = static_cast<uint8_t>(data[1]);
    for (uint8_t i = 2; data[i] != '\0'; i++)
        Check = static_cast<uint8_t>(Check ^ static_cast<uint8_t>(data[i]));

    char Check_char[3] = {Temp[(Check >> 4) & 0x0F], Temp[Check & 0x0F], '\0'};

    DEV_Uart_SendString(data);
    DEV_Uart_SendByte('*');
    DEV_Uart_SendString(Check_char);
    DEV_Uart_SendByte('\r');
    DEV_Uart_SendByte('\n');
    delay(command_pause_ms);
}

// RMC_READER: K93Z_Gat_GNRMC and its parser go here.

// DATUM_CONVERSION: K93Z_Baidu_Coordinates, K93Z_Google_Coordinates and helpers go here.
