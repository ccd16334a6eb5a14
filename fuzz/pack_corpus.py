#!/usr/bin/env python3
"""Packs a fuzz target's corpus into a few seed files.

    fuzz/pack_corpus.py <fuzz target> <out dir> <corpus dir>...

Takes the inputs that together reach every edge the corpora reach (the
target's own merge, edges only), joins them end to end with the separator
that the targets split on, and checks that the joined files reach the same
edges, adding back single inputs for any that they miss. The out dir is
replaced. A file stays short (MAX_FILE bytes, as far as its inputs allow):
the fuzzer mutates inputs of about the size of its seeds, and short ones run
fastest.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

SEPARATOR = b"\xf7vardel\xf7"
MAX_FILE = 512


def edges_per_input(target, inputs):
    """The coverage edges of each input, as the target's merge reports them."""
    work = tempfile.mkdtemp()
    try:
        src, out, control = (os.path.join(work, n) for n in ("in", "out", "control"))
        os.mkdir(src)
        os.mkdir(out)
        names = []
        for i, data in enumerate(inputs):
            names.append(os.path.join(src, "%06d" % i))
            with open(names[-1], "wb") as f:
                f.write(data)
        subprocess.run([target, "-merge=1", "-use_counters=0", "-merge_control_file=" + control,
                        out, src], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        lines = open(control).read().split("\n")
        count = int(lines[0])
        order = lines[2:2 + count]
        cov = {}
        for line in lines[2 + count:]:
            fields = line.split()
            if fields and fields[0] == "COV":
                cov[order[int(fields[1])]] = set(fields[2:])
        return [cov.get(name, set()) for name in names]
    finally:
        shutil.rmtree(work)


def main():
    target, out_dir, corpora = sys.argv[1], sys.argv[2], sys.argv[3:]
    minimal = tempfile.mkdtemp()
    try:
        subprocess.run([target, "-merge=1", "-use_counters=0", minimal] + corpora,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        inputs = sorted((open(os.path.join(minimal, n), "rb").read() for n in os.listdir(minimal)),
                        key=len)
    finally:
        shutil.rmtree(minimal)
    single = edges_per_input(target, inputs)
    wanted = set().union(*single)

    files, current = [], b""
    for data in inputs:
        if current and len(current) + len(SEPARATOR) + len(data) > MAX_FILE:
            files.append(current)
            current = b""
        current = current + SEPARATOR + data if current else data
    if current:
        files.append(current)
    missing = wanted - set().union(*edges_per_input(target, files))
    while missing:
        best = max(range(len(inputs)), key=lambda i: len(single[i] & missing))
        if not single[best] & missing:
            break
        files.append(inputs[best])
        missing -= single[best]

    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    for data in files:
        with open(os.path.join(out_dir, hashlib.sha1(data).hexdigest()), "wb") as f:
            f.write(data)
    reached = set().union(*edges_per_input(target, files)) & wanted
    print("%d inputs in %d files, %d of %d edges" % (len(inputs), len(files), len(reached),
                                                    len(wanted)))


if __name__ == "__main__":
    main()
