#!/usr/bin/env python3
"""Codes a data set partition by partition on a Dask cluster.

Each input file is one partition: each of its lines, without the "\\n", is a
record (a last line without "\\n" counts). The codes go beside the file, to
FILE.codes: one 15-byte code and "\\n" per record, in the records' order.

    dask_codes.py [--workers N] [--prefix HEAD] [--timeout SECONDS] PATH...
    dask_codes.py --scheduler tcp://scheduler:8786 [--prefix HEAD] PATH...

A PATH is a file or a folder of files (all but *.codes and hidden ones,
such as the temporary files of a run in progress). Without --scheduler
the script starts a cluster of N worker processes on this machine, listening
on 127.0.0.1 only. With --scheduler it runs the same tasks on that cluster's
workers, which need the quorvane module and the files at the same paths.
"""
import argparse
import os
import sys
import tempfile

import numpy as np
from dask.distributed import Client, LocalCluster, wait

import quorvane

SUFFIX = ".codes"


def code_partition(path, prefix=None):
    """Writes the codes of the lines of the file at path to path + ".codes",
    replacing that file only once every code is written; returns its path
    and the number of records."""
    with open(path, "rb") as f:
        data = f.read()
    ends = np.flatnonzero(np.frombuffer(data, dtype=np.uint8) == ord("\n"))
    if data and not data.endswith(b"\n"):
        ends = np.append(ends, len(data))
    count = len(ends)
    # With the newlines taken out the records lie back to back, and line i
    # ends i bytes before its newline did: the column layout of column_codes.
    offsets = np.zeros(count + 1, dtype=np.int64)
    offsets[1:] = ends - np.arange(count)
    try:
        codes = quorvane.column_codes(data.replace(b"\n", b""), offsets, prefix)
    except ValueError as error:
        raise ValueError(f"{path}: {error}") from None
    lines = np.full((count, 16), ord("\n"), dtype=np.uint8)
    lines[:, :15] = np.frombuffer(codes, dtype=np.uint8).reshape(count, 15)

    output = path + SUFFIX
    folder = os.path.dirname(os.path.abspath(output))
    with tempfile.NamedTemporaryFile(dir=folder, prefix=".codes-", delete=False) as f:
        try:
            f.write(lines.tobytes())
            f.flush()
            os.fsync(f.fileno())
            os.replace(f.name, output)
        except BaseException:
            os.unlink(f.name)
            raise
    return output, count


def code_files(client, paths, prefix=None, timeout=None):
    """Codes the files at paths, one task per file, on the client's cluster;
    returns code_partition's result for each. The first task that fails
    raises its error here."""
    futures = client.map(code_partition, paths, prefix=prefix, pure=False)
    wait(futures, timeout=timeout)
    return client.gather(futures)


def partitions(paths):
    files = []
    for path in paths:
        if os.path.isdir(path):
            names = sorted(n for n in os.listdir(path)
                           if not n.endswith(SUFFIX) and not n.startswith("."))
            files += [os.path.join(path, n) for n in names
                      if os.path.isfile(os.path.join(path, n))]
        else:
            files.append(path)
    return [os.path.abspath(f) for f in files]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("paths", nargs="+", metavar="PATH", help="a file, or a folder of files")
    parser.add_argument("--prefix", help="the six-byte head of every code (default: each "
                        "record's own first six bytes)")
    parser.add_argument("--workers", type=int, default=4,
                        help="worker processes of the local cluster (default: 4)")
    parser.add_argument("--scheduler", help="address of a running cluster's scheduler, "
                        "e.g. tcp://scheduler:8786, instead of a local cluster")
    parser.add_argument("--timeout", type=float, help="give up after this many seconds")
    args = parser.parse_args(argv)
    prefix = os.fsencode(args.prefix) if args.prefix is not None else None
    files = partitions(args.paths)

    try:
        if args.scheduler:
            with Client(args.scheduler) as client:
                results = code_files(client, files, prefix, args.timeout)
        else:
            with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                              host="127.0.0.1", dashboard_address=None) as cluster, \
                    Client(cluster) as client:
                client.wait_for_workers(args.workers, timeout=args.timeout)
                workers = len(client.scheduler_info()["workers"])
                print(f"local cluster of {workers} worker processes")
                results = code_files(client, files, prefix, args.timeout)
    except (OSError, ValueError, TimeoutError) as error:
        print(f"{parser.prog}: {error}", file=sys.stderr)
        return 1
    for output, count in results:
        print(f"{output}: {count} codes")
    print(f"{sum(count for _, count in results)} records in {len(results)} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
