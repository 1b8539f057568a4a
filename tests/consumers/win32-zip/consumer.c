/* A Windows host, 32- or 64-bit, built from the unpacked zip alone (its
 * an import library), run beside Quorvane.dll: derives a known code and
 * moves a file in the current folder. */
#include <stdio.h>
#include <string.h>

#include <quorvane.h>

static int failures;

static void check(int ok, const char* what) {
    printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (!ok) ++failures;
}

int main(void) {
    static const char content[] = "moved by a Windows host\n";
    char read_back[32] = {0};
    size_t got = 0;
    FILE* f;

    check(strcmp(Quorvane("123456789012345", 15, "654321", 0), "654321792703274") == 0,
          "Quorvane(\"123456789012345\", 15, \"654321\", 0)");

    remove("dest.txt");
    f = fopen("source.txt", "wb");
    if (!f || fputs(content, f) == EOF || fclose(f) != 0) {
        perror("source.txt");
        return 1;
    }
    check(ChangFileName("source.txt", "dest.txt") == 0, "ChangFileName returns 0");
    f = fopen("dest.txt", "rb");
    if (f) {
        got = fread(read_back, 1, sizeof read_back - 1, f);
        fclose(f);
    }
    check(got == strlen(content) && memcmp(read_back, content, got) == 0,
          "the destination holds the source's content");
    f = fopen("source.txt", "rb");
    check(f == NULL, "the source is gone");
    if (f) fclose(f);
    return failures ? 1 : 0;
}
