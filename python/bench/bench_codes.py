#!/usr/bin/env python3
"""Codes per second of the quorvane module's routes, against a loop of
ctypes calls of the shared library's Quorvane export on the same records.

    bench_codes.py [--library build/release/libquorvane.so.4] [--records N] [--length L]

Each route codes the same N records of L random bytes with one prefix; the
figure is the median of five runs. Not a test: the numbers depend on the
machine and its load."""
import argparse
import ctypes
import random
import statistics
import time

import numpy as np

import quorvane


def median_rate(route, count, runs=5):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        route()
        times.append(time.perf_counter() - start)
    return count / statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--library", default="libquorvane.so.4",
                        help="the shared library for the ctypes route")
    parser.add_argument("--records", type=int, default=1_000_000)
    parser.add_argument("--length", type=int, default=15)
    args = parser.parse_args()

    rng = random.Random(0)
    records = [rng.randbytes(args.length) for _ in range(args.records)]
    data = b"".join(records)
    offsets = np.arange(0, len(data) + 1, args.length, dtype=np.int64)
    prefix = b"654321"

    library = ctypes.CDLL(args.library)
    export = library.Quorvane
    export.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_char_p, ctypes.c_uint32]
    export.restype = ctypes.c_char_p

    code = quorvane.code
    expected = [export(r, len(r), prefix, 0) for r in records]
    assert quorvane.codes(records, prefix) == expected

    routes = {
        "ctypes loop of Quorvane": lambda: [export(r, len(r), prefix, 0) for r in records],
        "loop of quorvane.code": lambda: [code(r, prefix) for r in records],
        "quorvane.codes": lambda: quorvane.codes(records, prefix),
        "quorvane.column_codes": lambda: quorvane.column_codes(data, offsets, prefix),
    }
    print(f"{args.records} records of {args.length} bytes, medians of 5 runs")
    print(f"{'route':<26} {'codes/s':>12} {'vs ctypes':>10} {'vs code loop':>13}")
    rates = {name: median_rate(route, args.records) for name, route in routes.items()}
    for name, rate in rates.items():
        print(f"{name:<26} {rate:>12,.0f} {rate / rates['ctypes loop of Quorvane']:>10.2f} "
              f"{rate / rates['loop of quorvane.code']:>13.2f}")


if __name__ == "__main__":
    main()
