/* A relay of a few lines: each key read from the terminal becomes the five bytes of a mode
 * command on the line (USB). The benchmark's yardstick for key to fifth byte. */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const int line = argc > 1 ? open(argv[1], O_WRONLY | O_NOCTTY) : -1;
    struct termios t;
    if (line < 0 || tcgetattr(0, &t) != 0) {
        return 1;
    }
    cfmakeraw(&t);
    tcsetattr(0, TCSANOW, &t);
    /* The line raw too, as the program sets its own: no output processing of the bytes. */
    struct termios l;
    if (tcgetattr(line, &l) == 0) {
        cfmakeraw(&l);
        tcsetattr(line, TCSANOW, &l);
    }
    const unsigned char usb[] = {0x11, 1, 1, 1, 1};
    char key;
    while (read(0, &key, 1) == 1 && key != 'q') {
        if (write(line, usb, sizeof usb) != (ssize_t)sizeof usb) {
            return 1;
        }
    }
    return 0;
}
