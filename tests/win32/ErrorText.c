/* Prints the system's text for each Win32 error code given as an argument,
 * as FormatMessageA gives it, each followed by a NUL: what the tests expect
 * the tool to put in its messages. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    int i;
    for (i = 1; i < argc; ++i) {
        char text[512];
        const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                                       (DWORD)strtoul(argv[i], NULL, 10), 0, text, sizeof text, NULL);
        if (n == 0) {
            fprintf(stderr, "no text for error %s\n", argv[i]);
            return 1;
        }
        fwrite(text, 1, n, stdout);
        fputc('\0', stdout);
    }
    return 0;
}
