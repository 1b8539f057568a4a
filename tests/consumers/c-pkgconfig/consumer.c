/* A C host of the installed library, built with the flags pkg-config gives:
 * derives a known code and moves a file. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <quorvane.h>

static int failures;

static void check(int ok, const char* what) {
    printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (!ok) ++failures;
}

int main(void) {
    /* The arguments differ from the expected text only in the last nine characters: the code keeps
       the six-character prefix 654321, and 792703274 is derived from the fifteen data bytes.
       Because strcmp is used, the code must also end in a NUL right after those digits. */
    const char* code = Quorvane("123456789012345", 15, "654321", 0);
    check(strcmp(code, "654321792703274") == 0, "Quorvane(\"123456789012345\", 15, \"654321\", 0)");

    char dir[] = "/tmp/quorvane-c-XXXXXX";
    if (!mkdtemp(dir)) {
        perror("mkdtemp");
        return 1;
    }
    char source[64], dest[64], read_back[32] = {0};
    snprintf(source, sizeof source, "%s/source", dir);
    snprintf(dest, sizeof dest, "%s/dest", dir);
    static const char content[] = "moved by a C host\n";
    FILE* f = fopen(source, "wb");
    /* The fclose result counts too: fputs may only have filled the stdio buffer, and the content
       must be on disk before the file is moved. */
    if (!f || fputs(content, f) == EOF || fclose(f) != 0) {
        perror(source);
        return 1;
    }

    check(ChangFileName(source, dest) == 0, "ChangFileName returns 0");
    f = fopen(dest, "rb");
    /* At most 31 of the 32 bytes are read. A missing file counts as zero bytes read, which fails
       the check below instead of crashing. */
    size_t got = f ? fread(read_back, 1, sizeof read_back - 1, f) : 0;
    if (f) fclose(f);
    check(got == strlen(content) && memcmp(read_back, content, got) == 0,
          "the destination holds the source's content");
    /* errno is read only once access has failed, so ENOENT tells a missing file from, say, a
       permission error. */
    check(access(source, F_OK) != 0 && errno == ENOENT, "the source is gone");

    /* If the move failed, source is still there, and rmdir refuses a directory that isn't empty. */
    remove(source);
    remove(dest);
    rmdir(dir);
    return failures ? 1 : 0;
}
