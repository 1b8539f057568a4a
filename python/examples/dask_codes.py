#!/usr/bin/env python3
"""Codes a data set partition by partition on a Dask cluster.

Each input file is one partition: each of its lines is a record, taken as
`quorvane code` takes the lines of its input: without the "\\n" or "\\r\\n"
that ends it (a last line without "\\n" counts). The codes go beside the
file, to FILE.codes: one 15-byte code and "\\n" per record, in the records'
order. Messages count records from 1.

    dask_codes.py [--workers N] [--prefix HEAD] [--timeout SECONDS] PATH...
    dask_codes.py --scheduler tcp://scheduler:8786 [--prefix HEAD] PATH...

A PATH is a file or a folder of files (all but *.codes and hidden ones,
such as the temporary files of a run in progress). Without --scheduler
the script starts a cluster of N worker processes on this machine, listening
on 127.0.0.1 only. With --scheduler it runs the same tasks on that cluster's
workers, which need the quorvane module and the files at the same paths:
start them with the Python that has the module (`python -m dask worker`).
"""
import argparse
import os
import secrets
import sys

import numpy as np
from dask.distributed import Client, LocalCluster, wait

import quorvane

SUFFIX = ".codes"


MAX_RECORD = 2**32 - 1


def records(data):
    """The records of data, the bytes of one file, in the column layout of
    quorvane.column_codes: the records back to back, and their offsets. A
    record ends at "\\n", and a "\\r" just before the "\\n" belongs to the
    end of the line, as `quorvane code` reads lines."""
    raw = np.frombuffer(data, dtype=np.uint8)
    newlines = np.flatnonzero(raw == ord("\n"))
    starts = np.concatenate(([0], newlines + 1))
    ends = np.concatenate((newlines, [len(raw)]))
    if starts[-1] == len(raw):  # the data ends with its last line's "\n"
        starts, ends = starts[:-1], ends[:-1]
    lines = len(newlines)
    crlf = (newlines > starts[:lines]) & (raw[newlines - 1] == ord("\r"))
    lengths = ends - starts
    lengths[:lines] -= crlf
    offsets = np.zeros(len(lengths) + 1, dtype=np.int64)
    np.cumsum(lengths, out=offsets[1:])
    cut = np.zeros(len(raw), dtype=bool)
    cut[newlines] = True
    cut[newlines[crlf] - 1] = True
    return raw[~cut], offsets


def code_partition(path, prefix=None):
    """Writes the codes of the lines of the file at path to path + ".codes",
    replacing that file only once every code is written; returns its path
    and the number of records."""
    with open(path, "rb") as f:
        data = f.read()
    column, offsets = records(data)
    lengths = np.diff(offsets)
    count = len(lengths)
    bad = np.flatnonzero((lengths > MAX_RECORD) | (lengths < (0 if prefix else 6)))
    if len(bad):
        i = bad[0]
        problem = ("is longer than 4294967295 bytes" if lengths[i] > MAX_RECORD
                   else "is shorter than six bytes; give a prefix")
        raise ValueError(f"{path}: record {i + 1} of {lengths[i]} bytes {problem}")
    codes = quorvane.column_codes(column, offsets, prefix)
    lines = np.full((count, 16), ord("\n"), dtype=np.uint8)
    lines[:, :15] = np.frombuffer(codes, dtype=np.uint8).reshape(count, 15)
    write_replacing(path + SUFFIX, lines.tobytes())
    return path + SUFFIX, count


def write_replacing(path, data):
    """Writes data to a new hidden file beside path, created as any file is
    (its mode from the umask), and renames it to path once it is on disk."""
    folder = os.path.dirname(os.path.abspath(path))
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_CLOEXEC", 0)
    while True:
        temporary = os.path.join(folder, f".codes-{secrets.token_hex(8)}")
        try:
            fd = os.open(temporary, flags, 0o666)
            break
        except FileExistsError:
            continue
    try:
        with open(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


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

    # Without --timeout the client keeps Dask's own connection timeout.
    timeout = {} if args.timeout is None else {"timeout": args.timeout}
    try:
        if args.scheduler:
            with Client(args.scheduler, **timeout) as client:
                results = code_files(client, files, prefix, args.timeout)
        else:
            with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                              host="127.0.0.1", dashboard_address=None) as cluster, \
                    Client(cluster, **timeout) as client:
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
