#!/usr/bin/python3
"""A pyserial loop that writes COUNT mode commands (USB) to the line, one write each: the
benchmark's yardstick for `frg9600 --no-handshake send` of as many commands."""
import sys

import serial

line = serial.Serial(sys.argv[1], 4800, serial.EIGHTBITS, serial.PARITY_NONE,
                     serial.STOPBITS_TWO, rtscts=False, dsrdtr=False)
command = bytes([0x11, 1, 1, 1, 1])
for _ in range(int(sys.argv[2])):
    line.write(command)
line.close()
