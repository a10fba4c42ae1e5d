#!/bin/sh
# The shell's way to send one mode command (USB) to the receiver: set the line, then print the
# five bytes to it. The benchmark's yardstick for one `frg9600 send`.
stty -F "$1" 4800 cs8 cstopb -parenb raw -echo -crtscts clocal &&
    printf '\021\001\001\001\001' >"$1"
