/* A host linked against Quorvane.dll through its import library and the
 * public header, as a MinGW program would be. Exits 1 on a wrong result. */
#include <stdio.h>
#include <string.h>

#include "quorvane.h"

int main(void) {
    const char* code = Quorvane("123456789012345", 15, "654321", 0);
    const int32_t moved = ChangFileName("no such file", "nor this one");
    const int ok = strcmp(code, "654321792703274") == 0 && moved == 0;
    printf("linked host: Quorvane gave \"%s\", ChangFileName gave %ld: %s\n", code, (long)moved,
           ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
