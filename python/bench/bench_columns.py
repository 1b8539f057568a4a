#!/usr/bin/env python3
"""Codes of a pandas column of str IDs, the documented way and others,
against a loop of quorvane.code over the same Series in the same run.

    bench_columns.py [--records N] [--length L] [--runs R]

Each route starts from the Series and ends with the codes, every
conversion in between included; the figure is the median of R runs. Not a
test: the numbers depend on the machine and its load."""
import argparse
import random
import statistics
import string
import time

import numpy as np
import pandas as pd

import quorvane


def median_seconds(route, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        route()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--records", type=int, default=1_000_000)
    parser.add_argument("--length", type=int, default=15)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    rng = random.Random(0)
    alphabet = string.ascii_uppercase + string.digits
    ids = pd.Series(["".join(rng.choices(alphabet, k=args.length)) for _ in range(args.records)])

    def joined_column():
        data = "".join(ids).encode()
        offsets = np.zeros(len(ids) + 1, dtype=np.int64)
        np.cumsum(ids.str.len().to_numpy(), out=offsets[1:])
        return np.frombuffer(quorvane.column_codes(data, offsets), dtype="S15")

    loop = "loop of quorvane.code(s.encode())"
    routes = {
        loop: lambda: [quorvane.code(s.encode()) for s in ids],
        "quorvane.codes(series, encoding='ascii')": lambda: quorvane.codes(ids, encoding="ascii"),
        "quorvane.codes(series, encoding='utf-8')": lambda: quorvane.codes(ids, encoding="utf-8"),
        "  ... and back to a Series of str": lambda: pd.Series(
            quorvane.codes(ids, encoding="ascii").astype("U15"), index=ids.index),
        "codes(series.to_numpy(dtype='S'))": lambda: quorvane.codes(ids.to_numpy(dtype="S")),
        "column_codes of the joined str": joined_column,
    }
    expected = routes[loop]()
    for name, route in routes.items():
        got = route()
        got = list(got.str.encode("ascii")) if isinstance(got, pd.Series) else list(got)
        assert got == expected, name

    print(f"{args.records} str IDs of {args.length} characters in a pandas Series, "
          f"medians of {args.runs} runs")
    print(f"{'route':<42} {'seconds':>8} {'codes/s':>12} {'vs loop':>8}")
    seconds = {name: median_seconds(route, args.runs) for name, route in routes.items()}
    for name, s in seconds.items():
        print(f"{name:<42} {s:>8.3f} {args.records / s:>12,.0f} {seconds[loop] / s:>8.2f}")


if __name__ == "__main__":
    main()
