/* The native library's per-record call on the bench's records: count
 * records of 15 bytes, each of its own, in a loop; prints the nanoseconds
 * per record. Usage: native COUNT */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "quorvane.h"

int main(int argc, char** argv) {
    const unsigned long count = argc > 1 ? strtoul(argv[1], NULL, 10) : 1000000;
    char* data = malloc(15 * count);
    if (!data) return 1;
    for (unsigned long i = 0; i < count; i++) snprintf(data + 15 * i, 16, "%015lu", i * 7919);
    unsigned sum = 0;
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (unsigned long i = 0; i < count; i++)
        sum += (unsigned char)Quorvane(data + 15 * i, 15, "654321", 0)[14];
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double ns = (end.tv_sec - start.tv_sec) * 1e9 + (end.tv_nsec - start.tv_nsec);
    printf("%.2f %u\n", ns / count, sum);
    return 0;
}
