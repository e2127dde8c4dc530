#!/usr/bin/env python3
"""The table of `./dev.sh bench`: every ratio the benchmarks report beside its goal.

Reads the JSON output of the benchmark programs. A counter "NAME" with a counter "NAME.at_most"
or "NAME.at_least" beside it is a goal (bench/Goal.h; the bound lives in the benchmark's
source). Other ratios (counters named "ratio", "x_...", "vs_..." or "..._over_...") are listed
with no goal. Exits 0 whatever the outcome: the table is the report.
"""
import json
import sys


def is_ratio(name):
    return name == "ratio" or name.startswith(("x_", "vs_")) or "_over_" in name


def rows(path):
    with open(path) as f:
        data = json.load(f)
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
                yield name, key, value, "<= %g" % goal, "yes" if value <= goal else "NO"
            elif key + ".at_least" in counters:
                goal = counters[key + ".at_least"]
                yield name, key, value, ">= %g" % goal, "yes" if value >= goal else "NO"
            else:
                yield name, key, value, "-", "-"


def main(paths):
    table = []
    for path in paths:
        try:
            table.extend(rows(path))
        except (OSError, ValueError) as error:
            table.append((path, "(no results: %s)" % error, float("nan"), "-", "-"))
    header = ("benchmark", "ratio", "value", "goal", "met")
    cells = [header] + [(n, k, "%.3g" % v, g, m) for n, k, v, g, m in table]
    widths = [max(len(row[i]) for row in cells) for i in range(len(header))]
    for i, row in enumerate(cells):
        print("  ".join(c.ljust(w) for c, w in zip(row, widths)).rstrip())
        if i == 0:
            print("  ".join("-" * w for w in widths))
    goals = [r for r in table if r[4] != "-"]
    print("\n%d of %d goals met" % (sum(r[4] == "yes" for r in goals), len(goals)))


if __name__ == "__main__":
    main(sys.argv[1:])
