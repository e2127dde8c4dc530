#!/usr/bin/env python3
"""The table of `./dev.sh bench`: every ratio the benchmarks report beside its goal.

Reads the JSON output of the benchmark programs. A counter "NAME" with a counter "NAME.at_most"
or "NAME.at_least" beside it is a goal (bench/Goal.h; the bound lives in the benchmark's
source). Other ratios (counters named "ratio", "x_...", "vs_..." or "..._over_...") are listed
with no goal. The rows that miss their goals are gathered again at the end, each with the notes
file (docs/*.md) that names its benchmark, where a miss is explained. Exits 0 whatever the
outcome: the table is the report. A program that ran no benchmark (the filter of
`./dev.sh bench FILTER` left none of its own) has no row.
"""
import glob
import json
import os
import re
import sys

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs")


def is_ratio(name):
    return name == "ratio" or name.startswith(("x_", "vs_")) or "_over_" in name


def program_of(path):
    """The benchmark program a results file came from: build/.../bench_x.json is bench_x."""
    return os.path.splitext(os.path.basename(path))[0]


def notes_texts():
    texts = {}
    for path in sorted(glob.glob(os.path.join(DOCS, "*.md"))):
        with open(path, encoding="utf-8") as f:
            texts["docs/" + os.path.basename(path)] = f.read()
    return texts


def mentions(text, word):
    return len(re.findall(r"(?<![A-Za-z0-9_])" + re.escape(word) + r"(?![A-Za-z0-9_])", text))


def notes_file(texts, program, benchmark):
    """The notes file that names the benchmark (its function, else its program); the one that
    names it most when several do."""
    base = benchmark.split("/")[0]
    for word in (base, program):
        counts = [(mentions(text, word) + mentions(text, program), name) for name, text in texts.items()
                  if mentions(text, word)]
        if counts:
            return max(counts, key=lambda c: c[0])[1]
    return "(no notes file names %s or %s)" % (base, program)


def rows(path):
    with open(path) as f:
        data = json.load(f)
    program = program_of(path)
    for bench in data.get("benchmarks", []):
        if bench.get("run_type") == "aggregate":
            continue
        name = bench.get("run_name") or bench.get("name")
        counters = {k: v for k, v in bench.items() if isinstance(v, (int, float))}
        for key, value in counters.items():
            if "." in key or not is_ratio(key) and key + ".at_most" not in counters and key + ".at_least" not in counters:
                continue
            if key + ".at_most" in counters:
                goal = counters[key + ".at_most"]
                yield name, key, value, "<= %g" % goal, "yes" if value <= goal else "NO", program
            elif key + ".at_least" in counters:
                goal = counters[key + ".at_least"]
                yield name, key, value, ">= %g" % goal, "yes" if value >= goal else "NO", program
            else:
                yield name, key, value, "-", "-", program


def print_table(header, cells):
    cells = [header] + cells
    widths = [max(len(row[i]) for row in cells) for i in range(len(header))]
    for i, row in enumerate(cells):
        print("  ".join(c.ljust(w) for c, w in zip(row, widths)).rstrip())
        if i == 0:
            print("  ".join("-" * w for w in widths))


def ran_nothing(path):
    """A program whose benchmarks the filter left out writes an empty results file (or none)."""
    try:
        return os.path.getsize(path) == 0
    except OSError:
        return True


def main(paths):
    table = []
    for path in paths:
        if ran_nothing(path):
            continue
        try:
            table.extend(rows(path))
        except (OSError, ValueError) as error:
            table.append((path, "(no results: %s)" % error, float("nan"), "-", "-", program_of(path)))
    print_table(("benchmark", "ratio", "value", "goal", "met"),
                [(n, k, "%.3g" % v, g, m) for n, k, v, g, m, _ in table])
    goals = [r for r in table if r[4] != "-"]
    print("\n%d of %d goals met" % (sum(r[4] == "yes" for r in goals), len(goals)))
    missed = [r for r in goals if r[4] == "NO"]
    if missed:
        texts = notes_texts()
        print("\nGoals missed, with the notes file that explains each:\n")
        print_table(("benchmark", "ratio", "value", "goal", "notes"),
                    [(n, k, "%.3g" % v, g, notes_file(texts, p, n)) for n, k, v, g, _, p in missed])


if __name__ == "__main__":
    main(sys.argv[1:])
