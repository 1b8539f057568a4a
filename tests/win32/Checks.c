#include "Checks.h"

#include <stdarg.h>
#include <stdio.h>

long checks, failures;

void Check(int ok, const char* format, ...) {
    va_list args;
    ++checks;
    if (ok) return;
    ++failures;
    va_start(args, format);
    fputs("FAILED: ", stdout);
    vprintf(format, args);
    putchar('\n');
    va_end(args);
    fflush(stdout);
}
