#!/usr/bin/env python3
"""The bench itself; run.sh builds the programs and calls this.

Times mklinks against the floor (bench/floor.cpp), `xargs ln -s` and
bench/links.py on a scratch tree, alternating the programs within every
repetition and giving each run fresh targets, then checks the targets of
the tool's performance goals and prints one report."""
import argparse
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time

WORKLOADS = ("new", "same", "force")
MIB = 1024 * 1024


class Bench:
    def __init__(self, args):
        self.args = args
        self.bin = os.path.abspath(args.bin_dir)
        self.scratch = os.path.abspath(args.scratch)
        self.root = os.path.join(self.scratch, "tree")
        self.log = os.path.join(self.scratch, "log.txt")
        self.tree_tool = os.path.join(self.bin, "tree")
        self.measure_tool = os.path.join(self.bin, "measure")
        here = os.path.dirname(os.path.abspath(__file__))
        xargs_line = r"sed -e 's/,/\n/' -e 's/,.*//' | xargs -d '\n' -n 2 ln -s"
        self.programs = {
            "floor": lambda w: [os.path.join(self.bin, "floor")],
            "mklinks": lambda w: [os.path.abspath(args.mklinks)],
            "python": lambda w: [sys.executable, os.path.join(here, "links.py")],
            # The shell user's replacement has to force every link it replaces.
            "xargs ln -s": lambda w: ["sh", "-c", xargs_line if w == "new" else xargs_line + "fn"],
        }
        if args.candidate:
            self.programs["candidate"] = lambda w: [os.path.abspath(args.candidate)]
        self.results = {}  # (workload, n, program) -> dict
        self.sources_made = 0

    # -- scratch tree -------------------------------------------------------
    def tree(self, *words):
        subprocess.run([self.tree_tool, words[0], self.root, *map(str, words[1:])], check=True)

    def ensure_sources(self, n):
        if n > self.sources_made:
            self.tree("sources", n)
            self.sources_made = n

    def lines_file(self, n, workload):
        path = os.path.join(self.scratch, f"lines-{workload}-{n}.txt")
        with open(path, "wb") as out:
            subprocess.run([self.tree_tool, "lines", self.root, str(n), workload], stdout=out, check=True)
        return path

    def prepare(self, n, workload):
        self.tree("prepare", n, workload)
        os.sync()

    # -- one timed run -------------------------------------------------------
    def measure(self, command, input_path, log_path=None, cwd=None):
        out = subprocess.run([self.measure_tool, input_path, log_path or self.log, "--", *command],
                             capture_output=True, text=True, check=True, cwd=cwd)
        wall, rss, code, cpu = out.stdout.split()
        return float(wall), int(rss), int(code), float(cpu)

    # -- the timing matrix ---------------------------------------------------
    def time_workload(self, workload, n, programs, reps, limits=None):
        """limits: program -> how many of the repetitions it takes part in."""
        limits = limits or {}
        lines = self.lines_file(n, workload)
        size = os.path.getsize(lines)
        walls = {p: [] for p in programs}
        cpus = {p: [] for p in programs}
        rss = {p: 0 for p in programs}
        # One untimed run first: the first pass over a fresh tree meets cold
        # caches, which would otherwise fall on whichever program went first.
        self.prepare(n, workload)
        self.measure(self.programs["floor"](workload), lines)
        for rep in range(reps):
            # Rotate the order so no program always runs first or last.
            order = programs[rep % len(programs):] + programs[:rep % len(programs)]
            for name in order:
                if rep >= limits.get(name, reps):
                    continue
                if workload != "same" or rep == 0:
                    self.prepare(n, workload)
                wall, peak, code, cpu = self.measure(self.programs[name](workload), lines)
                if code != 0:
                    sys.exit(f"{name} exited with {code} on {workload} N={n}; see {self.log}")
                if rep == 0:
                    self.tree("check", n)
                walls[name].append(wall)
                cpus[name].append(cpu)
                rss[name] = max(rss[name], peak)
            print(f"  {workload:5} N={n:<8} rep {rep + 1}/{reps}: "
                  + "  ".join(f"{p} {walls[p][-1] / n * 1e6:.2f}" for p in programs if len(walls[p]) > rep)
                  + " µs/instr", flush=True)
        for name in programs:
            # Each repetition's time over the floor's in the same repetition:
            # neighbours in time share the machine's state, so the median of
            # these ratios is steadier than a ratio of medians.
            paired = sorted(w / f for w, f in zip(walls[name], walls["floor"]))
            self.results[(workload, n, name)] = {
                "per": statistics.median(walls[name]) / n,
                "cpu": statistics.median(cpus[name]) / n,
                "ratio": statistics.median(paired),
                "ratios": paired,
                "rss": rss[name],
                "size": size,
                "walls": walls[name],
            }
        os.remove(lines)

    # -- system calls per instruction -------------------------------------------
    def strace_counts(self, workload, name, n):
        lines = self.lines_file(n, workload)
        self.prepare(n, workload)
        out = os.path.join(self.scratch, "strace.txt")
        self.measure(["strace", "-c", "-f", "-o", out, *self.programs[name](workload)], lines)
        os.remove(lines)
        counts = {}
        with open(out) as f:
            for row in f:
                words = row.split()
                if len(words) >= 5 and words[0][0].isdigit() and words[-1] != "total":
                    counts[words[-1]] = counts.get(words[-1], 0) + int(words[3])
        return counts

    def syscalls(self):
        small, large = self.args.strace_n
        self.ensure_sources(large)
        table = {}
        for workload in WORKLOADS:
            for name in ("floor", "mklinks"):
                a = self.strace_counts(workload, name, small)
                b = self.strace_counts(workload, name, large)
                per = {k: (b.get(k, 0) - a.get(k, 0)) / (large - small) for k in set(a) | set(b)}
                per = {k: v for k, v in per.items() if abs(v) >= 0.005}
                table[(workload, name)] = per
            self.tree("clean", large)
        return table

    # -- pathological lines ----------------------------------------------------
    def pathological(self):
        where = os.path.join(self.scratch, "pathological")
        os.makedirs(where, exist_ok=True)
        mk = [os.path.abspath(self.args.mklinks)]
        total = self.args.path_bytes
        sizes = self.args.path_sizes

        def path_line(length):
            # a/../ elements, then a name that does not exist, so every line
            # stops at the source probe, like the baseline line "x,t".
            body = length - 2
            m = (body - 1) // 5
            return "a/../" * m + "x" * (body - 5 * m) + ",t"

        kinds = {
            "a/../ path": (path_line, "x,t"),
            "commas": (lambda length: "," * length, ","),
        }
        rows = []
        for kind, (make, base) in kinds.items():
            for length in sizes:
                line = make(length)
                assert len(line) == length
                count = max(1, total // length)
                long_file = os.path.join(where, "long.txt")
                base_file = os.path.join(where, "base.txt")
                with open(long_file, "w") as f:
                    f.write((line + "\n") * count)
                with open(base_file, "w") as f:
                    f.write((base + "\n") * count)
                longs, bases = [], []
                for _ in range(self.args.path_reps):
                    longs.append(self.measure(mk, long_file, "/dev/null", cwd=where)[0])
                    bases.append(self.measure(mk, base_file, "/dev/null", cwd=where)[0])
                # The least disturbed run of each: other load only ever adds time.
                extra = min(longs) - min(bases)
                per_byte = extra / (count * (length - len(base)))
                rows.append((kind, length, count, per_byte))
                print(f"  {kind:10} {length:6} bytes x {count:6}: {per_byte * 1e9:.3f} ns/byte", flush=True)
        shutil.rmtree(where)
        return rows

    def pathological_in_process(self):
        tool = os.path.join(self.bin, "linear")
        if not os.path.exists(tool):
            return []
        out = subprocess.run([tool, *map(str, self.args.path_sizes)], capture_output=True, text=True, check=True)
        rows = []
        for row in out.stdout.splitlines():
            kind, size, ns = row.split("\t")
            rows.append((kind, int(size), 0, float(ns) * 1e-9))
            print(f"  in process {kind:10} {int(size):6} bytes: {float(ns):.3f} ns/byte", flush=True)
        return rows


def machine(scratch):
    model = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for row in f:
                if row.startswith("model name"):
                    model = row.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    fs = subprocess.run(["df", "--output=fstype", scratch], capture_output=True, text=True).stdout.split()
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 1024**3
    here = os.path.dirname(os.path.abspath(__file__))
    commit = subprocess.run(["git", "-C", here, "describe", "--always", "--dirty"],
                            capture_output=True, text=True).stdout.strip() or "unknown"
    return (f"{os.cpu_count()} CPUs (nproc {len(os.sched_getaffinity(0))}), {model}, "
            f"{mem:.0f} GiB RAM, Linux {platform.release()}, file system {fs[-1] if fs else '?'}; "
            f"mklinks at {commit}")


def report(bench, sizes, syscalls, patho, inproc, info):
    r = bench.results
    out = []
    out.append(f"Machine: {info}")
    out.append("")
    out.append("| workload | N | program | wall µs / instruction | × floor | CPU µs / instruction | peak RSS (MiB) | system calls / instruction |")
    out.append("|---|---:|---|---:|---:|---:|---:|---:|")
    for workload in WORKLOADS:
        for n in sizes:
            floor = r.get((workload, n, "floor"))
            for name in ("floor", "mklinks", "candidate", "python", "xargs ln -s"):
                row = r.get((workload, n, name))
                if not row:
                    continue
                calls = syscalls.get((workload, name))
                calls_text = f"{sum(calls.values()):.2f}" if calls and name in ("floor", "mklinks") else ""
                ratio = f"{row['ratio']:.3f}" if floor else ""
                out.append(f"| {workload} | {n:,} | {name} | {row['per'] * 1e6:.2f} | {ratio} | "
                           f"{row['cpu'] * 1e6:.2f} | {row['rss'] / 1024:.1f} | {calls_text} |")
    out.append("")
    out.append("System calls per instruction (strace -c -f, difference of two small runs, so start-up drops out):")
    out.append("")
    out.append("| workload | floor | mklinks |")
    out.append("|---|---|---|")
    for workload in WORKLOADS:
        cells = []
        for name in ("floor", "mklinks"):
            per = syscalls[(workload, name)]
            cells.append(", ".join(f"{k} {v:.2f}".replace(".00", "") for k, v in sorted(per.items())))
        out.append(f"| {workload} | {cells[0]} | {cells[1]} |")
    sizes_row = " | ".join(f"{length:,} B" for length in bench.args.path_sizes)
    for title, rows in (
            ("Long lines, in process: the tool's line reader and parseLine (split, home, normalise) over "
             "16 MiB of such lines, with a fixed working directory; time per byte of input:", inproc),
            (f"Long lines through the binary: the fastest run over {bench.args.path_bytes // MIB} MiB of such "
             "lines less the fastest over as many one-byte-field lines, per extra byte (the per-line system "
             "calls make this noisy):", patho)):
        if not rows:
            continue
        out.append("")
        out.append(title)
        out.append("")
        out.append(f"| line | {sizes_row} | largest / smallest |")
        out.append("|---|" + "---:|" * (len(bench.args.path_sizes) + 1))
        for kind in dict.fromkeys(row[0] for row in rows):
            values = [row[3] for row in rows if row[0] == kind]
            growth = values[-1] / values[0] if values[0] > 0 else float("nan")
            out.append(f"| {kind} | " + " | ".join(f"{v * 1e9:.2f} ns" for v in values) + f" | {growth:.2f} |")

    # The goals, each with its measured value.
    out.append("")
    out.append("| goal | measured | met |")
    out.append("|---|---|---|")
    mid, top = bench.args.mid_n, bench.args.top_n
    goals = []
    for workload in WORKLOADS:
        m, f = r.get((workload, mid, "mklinks")), r.get((workload, mid, "floor"))
        if m and f:
            ratio, runs = m["ratio"], m["ratios"]
            goals.append((f"{workload}: time at N={mid:,} ≤ 1.05 × floor",
                          f"{ratio:.3f} × (single runs {runs[0]:.2f} to {runs[-1]:.2f})", ratio <= 1.05))
    for workload in WORKLOADS:
        m, f = syscalls[(workload, "mklinks")], syscalls[(workload, "floor")]
        sm, sf = sum(m.values()), sum(f.values())
        goals.append((f"{workload}: system calls = floor's", f"{sm:.2f} vs {sf:.2f}", round(sm, 2) == round(sf, 2)))
    for workload in WORKLOADS:
        a, b = r.get((workload, mid, "mklinks")), r.get((workload, top, "mklinks"))
        fa, fb = r.get((workload, mid, "floor")), r.get((workload, top, "floor"))
        if a and b:
            change = b["per"] / a["per"] - 1
            # The floor's own growth is the file system's share of it.
            floor_change = f" (floor: {(fb['per'] / fa['per'] - 1) * 100:+.1f} %)" if fa and fb else ""
            goals.append((f"{workload}: time/instr at N={top:,} within 10 % of N={mid:,}",
                          f"{change * 100:+.1f} %{floor_change}", abs(change) <= 0.10))
    for workload in WORKLOADS:
        b = r.get((workload, top, "mklinks"))
        if b:
            limit = 1.3 * b["size"] + 8 * MIB
            peak = b["rss"] * 1024
            goals.append((f"{workload}: peak RSS at N={top:,} ≤ 1.3 × file ({b['size'] / MIB:.1f} MiB) + 8 MiB",
                          f"{peak / MIB:.1f} MiB of {limit / MIB:.1f} MiB ({peak / b['size']:.2f} × file)",
                          peak <= limit))
    for workload in WORKLOADS:
        xn = bench.args.xargs_n
        x, m, f = (r.get((workload, xn, p)) for p in ("xargs ln -s", "mklinks", "floor"))
        if x and m:
            ratio = x["per"] / m["per"]
            # The floor's own lead is the most that any program could show here.
            goals.append((f"{workload}: ≥ 50 × faster than xargs ln -s (N={xn:,})",
                          f"{ratio:.0f} × (floor: {x['per'] / f['per']:.0f} ×)", ratio >= 50))
    for workload in WORKLOADS:
        p, m = r.get((workload, mid, "python")), r.get((workload, mid, "mklinks"))
        if p and m:
            ratio = p["per"] / m["per"]
            goals.append((f"{workload}: faster than links.py (N={mid:,})", f"{ratio:.2f} ×", ratio > 1))
    # Linear work keeps the time per byte from growing with the line's
    # length; quadratic work would multiply it by 64 from 1 KB to 64 KB.
    for kind in dict.fromkeys(row[0] for row in inproc):
        values = [row[3] for row in inproc if row[0] == kind]
        growth = max(values) / values[0]
        goals.append((f"{kind}: linear, time per byte from {bench.args.path_sizes[0]:,} B to "
                      f"{bench.args.path_sizes[-1]:,} B never above 2 × that at {bench.args.path_sizes[0]:,} B",
                      f"at most {growth:.2f} ×", growth <= 2))
    for goal, value, met in goals:
        out.append(f"| {goal} | {value} | {'yes' if met else '**no**'} |")
    return "\n".join(out), all(met for _, _, met in goals)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--mklinks", required=True)
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--only", choices=WORKLOADS, action="append", help="limit to these workloads")
    parser.add_argument("--skip-pathological", action="store_true")
    parser.add_argument("--candidate", help="another mklinks build, timed beside the others")
    parser.add_argument("--sizes", help="comma-separated N to run instead of the default ones")
    parser.add_argument("--reps", type=int, help="repetitions for every N")
    parser.add_argument("--programs", help="comma-separated subset of floor,mklinks,candidate,python,xargs")
    args = parser.parse_args()
    if args.quick:
        sizes, reps = [1000, 3000], {1000: 3, 3000: 3}
        args.mid_n, args.top_n, args.xargs_n, args.xargs_reps, args.python_max = 1000, 3000, 1000, 1, 3000
        args.strace_n = (200, 400)
        args.path_sizes, args.path_bytes, args.path_reps = [1024, 8192, 65535], 8 * MIB, 3
    else:
        sizes, reps = [10_000, 100_000, 1_000_000], {10_000: 9, 100_000: 9, 1_000_000: 3}
        args.mid_n, args.top_n, args.xargs_n, args.xargs_reps, args.python_max = 100_000, 1_000_000, 10_000, 3, 100_000
        args.strace_n = (1000, 3000)
        args.path_sizes = [1024, 2048, 4096, 8192, 16384, 32768, 65535]
        args.path_bytes, args.path_reps = 64 * MIB, 7
    if args.sizes:
        sizes = [int(x) for x in args.sizes.split(",")]
        reps = {n: reps.get(n, 5) for n in sizes}
    if args.reps:
        reps = {n: args.reps for n in sizes}
    workloads = args.only or list(WORKLOADS)

    bench = Bench(args)
    if os.path.exists(bench.scratch):
        shutil.rmtree(bench.scratch)
    os.makedirs(bench.scratch)
    info = machine(bench.scratch)
    print(f"Machine: {info}", flush=True)
    started = time.time()
    try:
        print("System calls per instruction (strace):", flush=True)
        syscalls = bench.syscalls()
        for workload in workloads:
            print(f"Workload {workload}:", flush=True)
            for n in sizes:
                bench.ensure_sources(n)
                programs = ["floor", "mklinks"]
                if n <= args.python_max:
                    programs += (["candidate"] if args.candidate else []) + ["python"]
                if args.programs:
                    wanted = args.programs.replace("xargs", "xargs ln -s").split(",")
                    programs = [p for p in programs if p in wanted or p == "floor"]
                limits = {}
                if n == args.xargs_n and (not args.programs or "xargs" in args.programs):
                    # One ln process per line is slow: fewer repetitions.
                    programs.append("xargs ln -s")
                    limits["xargs ln -s"] = args.xargs_reps
                bench.time_workload(workload, n, programs, reps[n], limits)
            bench.tree("clean", max(sizes))
        patho, inproc = [], []
        if not args.skip_pathological:
            print("Pathological lines:", flush=True)
            inproc = bench.pathological_in_process()
            patho = bench.pathological()
    finally:
        shutil.rmtree(bench.scratch, ignore_errors=True)
    text, ok = report(bench, sizes, syscalls, patho, inproc, info)
    text += f"\n\nRun took {time.time() - started:.0f} s{' (--quick)' if args.quick else ''}.\n"
    print()
    print(text)
    results = os.path.join(bench.bin, "results.md")
    with open(results, "w") as f:
        f.write(text)
    with open(os.path.join(bench.bin, "results.json"), "w") as f:
        json.dump({"machine": info, "runs": [{"workload": w, "n": n, "program": p, **v}
                                             for (w, n, p), v in bench.results.items()],
                   "pathological": patho, "in_process": inproc}, f, indent=1)
    print(f"(also in {results})")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
