#!/usr/bin/env python3
"""Two builds of bench_txt_speed side by side, in turns.

    before_after.py BEFORE AFTER DOCUMENTS ROUNDS TARGET... [--cores 2-5]

Each round runs `compare DOCUMENTS 1 TARGET` with one build, then with the
other (the first alternates), pinned to the given cores with taskset; every
run times its own engine and its own one-call converter. Prints a Markdown
table of the medians per target and build.
"""

import re
import statistics
import subprocess
import sys

ROUND = re.compile(r"^(\w+) round \d+: engine (\d+) ms .*one call (\d+) ms, ratio ([\d.]+), (\d+) failures")


def run(binary, documents, target, cores):
    command = ["taskset", "-c", cores, binary, "compare", documents, "1", target]
    result = subprocess.run(command, capture_output=True, text=True)
    for line in result.stderr.splitlines():
        match = ROUND.match(line)
        if match:
            return int(match.group(2)), int(match.group(3)), float(match.group(4)), int(match.group(5))
    sys.exit("no round in the output of %s:\n%s" % (" ".join(command), result.stderr[-2000:]))


def main():
    arguments = sys.argv[1:]
    cores = "2-5"
    if "--cores" in arguments:
        at = arguments.index("--cores")
        cores = arguments[at + 1]
        del arguments[at:at + 2]
    if len(arguments) < 5:
        sys.exit(__doc__)
    builds = {"before": arguments[0], "after": arguments[1]}
    documents, rounds, targets = arguments[2], int(arguments[3]), arguments[4:]
    samples = {}
    for target in targets:
        for number in range(rounds):
            order = ["before", "after"] if number % 2 == 0 else ["after", "before"]
            for build in order:
                sample = run(builds[build], documents, target, cores)
                samples.setdefault((target, build), []).append(sample)
                print("%s %s round %d: engine %d ms, one call %d ms, ratio %.3f, %d failures"
                      % ((target, build, number + 1) + sample), file=sys.stderr, flush=True)
    print("| target | build | engine (ms) | one call (ms) | one call / engine | engine failures |")
    print("|---|---|---|---|---|---|")
    for (target, build), values in samples.items():
        print("| %s | %s | %d | %d | %.3f | %d |" % (
            target, build,
            statistics.median(v[0] for v in values),
            statistics.median(v[1] for v in values),
            statistics.median(v[2] for v in values),
            max(v[3] for v in values)))


if __name__ == "__main__":
    main()
