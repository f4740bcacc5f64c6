#!/usr/bin/env python3
"""The bench itself; run.sh builds the programs (the bench preset) and calls this.

Times mklinks against two floors (bench/floor.cpp: the reference sequence,
and for each workload the program making the least calls it needs),
`xargs ln -s` and bench/links.py on a scratch tree, alternating the programs
within every repetition and giving each run fresh targets; times short runs
as whole processes against a static C program that does nothing, the floors
and `ln -sfn`; counts system calls with strace -c and mklinks's instructions
with callgrind; draws the results with gnuplot; then checks the targets of
the tool's performance goals and prints one report."""
import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

from farms import Ext4Place, Farms, file_system_of

WORKLOADS = ("new", "same", "force")
MIB = 1024 * 1024
REF, LEAST = "reference floor", "least calls"
FLOORS = (REF, LEAST)
# The least calls of a build that makes the link before it looks at the
# target (floor new on every workload): against it, what mklinks adds
# beyond its calls shows apart from what its call sequence costs.
LINK_FIRST = "link-first floor"
# The order of the rows in every table.
ORDER = (REF, LEAST, LINK_FIRST, "mklinks", "candidate", "python", "xargs ln -s")
# Per line, at most this times the least-calls program, in every workload.
LEAST_LIMIT = 1.1
# The bench's own programs, as bench/CMakeLists.txt names them, in --bin-dir.
BENCH_PROGRAMS = ("floor", "parallel_floor", "noop", "tree", "measure", "startup", "linear")


class Bench:
    def __init__(self, args):
        self.args = args
        self.bin = os.path.abspath(args.bin_dir)
        self.out = os.path.abspath(args.out_dir)
        self.scratch = os.path.abspath(args.scratch)
        self.root = os.path.join(self.scratch, "tree")
        self.log = os.path.join(self.scratch, "log.txt")
        self.tree_tool = os.path.join(self.bin, "tree")
        self.measure_tool = os.path.join(self.bin, "measure")
        here = os.path.dirname(os.path.abspath(__file__))
        xargs_line = r"sed -e 's/,/\n/' -e 's/,.*//' | xargs -d '\n' -n 2 ln -s"
        floor = os.path.join(self.bin, "floor")
        self.programs = {
            REF: lambda w: [floor, "reference"],
            # The least calls for this workload's targets: floor new, same or force.
            LEAST: lambda w: [floor, w],
            LINK_FIRST: lambda w: [floor, "new"],
            "mklinks": lambda w: [os.path.abspath(args.mklinks)],
            "python": lambda w: [sys.executable, os.path.join(here, "links.py")],
            # The shell user's replacement has to force every link it replaces.
            "xargs ln -s": lambda w: ["sh", "-c", xargs_line if w == "new" else xargs_line + "fn"],
        }
        if args.candidate:
            self.programs["candidate"] = lambda w: [os.path.abspath(args.candidate)]
        self.results = {}  # (workload, n, program) -> dict
        self.startup = {}  # (workload, lines, program) -> dict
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
        self.measure(self.programs[REF](workload), lines)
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
            # Each repetition's time over a floor's in the same repetition:
            # neighbours in time share the machine's state, so the median of
            # these ratios is steadier than a ratio of medians.
            paired = {floor: sorted(w / f for w, f in zip(walls[name], walls[floor]))
                      for floor in (*FLOORS, LINK_FIRST) if floor in walls}
            self.results[(workload, n, name)] = {
                "per": statistics.median(walls[name]) / n,
                "cpu": statistics.median(cpus[name]) / n,
                "ratio": statistics.median(paired[REF]),
                "ratios": paired[REF],
                "ratio_least": statistics.median(paired[LEAST]),
                "ratios_least": paired[LEAST],
                "ratio_link_first": statistics.median(paired[LINK_FIRST]) if LINK_FIRST in paired else None,
                # CPU time is less disturbed by a busy machine's waits than wall time.
                "cpu_ratio_least": statistics.median(c / f for c, f in zip(cpus[name], cpus[LEAST])),
                "rss": rss[name],
                "size": size,
                "walls": walls[name],
            }
        os.remove(lines)

    # -- short runs as whole processes ----------------------------------------
    def time_startup(self):
        """Runs of 1, 10 and 30 lines given as arguments, as users start
        mklinks, against a static C program that does nothing, the floors
        and a shell loop of ln -sfn."""
        largest = max(self.args.startup_lines)
        self.ensure_sources(largest)
        startup = os.path.join(self.bin, "startup")
        for workload in ("new", "same"):
            for count in self.args.startup_lines:
                lines = [f"{self.root}/src/{i // 1000:04d}/{i:07d},{self.root}/dst/{i // 1000:04d}/{i:07d}"
                         for i in range(count)]
                remove = os.path.join(self.scratch, "remove.txt")
                with open(remove, "w") as f:
                    if workload == "new":
                        f.writelines(line.split(",")[1] + "\n" for line in lines)
                self.prepare(count, workload)
                loop = 'for l; do ln -sfn -- "${l%%,*}" "${l#*,}"; done'
                commands = [
                    ("no-op C", [os.path.join(self.bin, "noop")]),
                    (REF, [*self.programs[REF](workload), *lines]),
                    (LEAST, [*self.programs[LEAST](workload), *lines]),
                    ("mklinks", [os.path.abspath(self.args.mklinks), *lines]),
                ]
                if self.args.candidate:
                    commands.append(("candidate", [os.path.abspath(self.args.candidate), *lines]))
                commands.append(("ln -sfn loop", ["sh", "-c", loop, "sh", *lines]))
                if count == 1:
                    source, target = lines[0].split(",")
                    # No "--": the start-up timer separates its programs with it.
                    commands.append(("ln -sfn", ["ln", "-sfn", source, target]))
                argv = [startup, str(self.args.startup_rounds), remove]
                for name, command in commands:
                    argv += ["--", name, *command]
                out = subprocess.run(argv, capture_output=True, text=True, check=True).stdout
                self.tree("check", count)
                rows = {}
                for row in out.splitlines():
                    name, median, low, high, least = row.split("\t")
                    rows[name] = {"median": float(median), "low": float(low), "high": float(high),
                                  "least": float(least)}
                for name, row in rows.items():
                    row["x_noop"] = row["median"] / rows["no-op C"]["median"]
                    row["x_ref"] = row["median"] / rows[REF]["median"]
                    self.startup[(workload, count, name)] = row
                print(f"  start-up {workload:4} {count:2} lines: " + "  ".join(
                    f"{name} {row['median'] * 1e3:.3f}" for name, row in rows.items()) + " ms", flush=True)
            self.tree("clean", largest)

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

    def traced(self):
        """The programs whose system calls are counted."""
        return (REF, LEAST, LINK_FIRST, "mklinks", *(["candidate"] if self.args.candidate else []))

    def syscalls(self):
        small, large = self.args.strace_n
        self.ensure_sources(large)
        table = {}
        for workload in WORKLOADS:
            for name in self.traced():
                a = self.strace_counts(workload, name, small)
                b = self.strace_counts(workload, name, large)
                per = {k: (b.get(k, 0) - a.get(k, 0)) / (large - small) for k in set(a) | set(b)}
                per = {k: v for k, v in per.items() if abs(v) >= 0.005}
                table[(workload, name)] = per
            self.tree("clean", large)
        return table

    # -- instructions per line ------------------------------------------------
    def instructions(self):
        """User-space instructions per line from callgrind: the difference of
        a large and a small run, so that start-up drops out."""
        if shutil.which("valgrind") is None:
            print("  valgrind not found: no instruction counts", flush=True)
            return {}
        small, large = self.args.callgrind_n
        self.ensure_sources(large)
        out = os.path.join(self.scratch, "callgrind.out")
        counts = {}
        for workload in WORKLOADS:
            total = {}
            for n in (small, large):
                lines = self.lines_file(n, workload)
                self.prepare(n, workload)
                command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                           os.path.abspath(self.args.mklinks)]
                self.measure(command, lines)
                os.remove(lines)
                with open(out) as f:
                    for row in f:
                        if row.startswith(("summary:", "totals:")):
                            total[n] = int(row.split()[1])
                os.remove(out)
            counts[workload] = (total[large] - total[small]) / (large - small)
            print(f"  callgrind {workload:5}: {counts[workload]:,.0f} instructions per line", flush=True)
            self.tree("clean", large)
        return counts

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
        out = subprocess.run([os.path.join(self.bin, "linear"), *map(str, self.args.path_sizes)], capture_output=True, text=True, check=True)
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
    load = os.getloadavg()[0]
    return (f"nproc {len(os.sched_getaffinity(0))} ({os.cpu_count()} CPUs), {model}, {mem:.0f} GiB RAM, "
            f"Linux {platform.release()}, scratch tree on {fs[-1] if fs else '?'}, load average {load:.1f} "
            f"at the start; mklinks at {commit}")


def plot(bench, sizes, path):
    """Per-instruction cost against N for each workload, and whole runs
    against lines, as one SVG drawn by gnuplot."""
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        print("gnuplot not found: no picture", flush=True)
        return None
    data = os.path.join(bench.out, "plot")
    os.makedirs(data, exist_ok=True)
    r = bench.results
    styles = {REF: 'lc rgb "#777777" dt 2', LEAST: 'lc rgb "#000000" dt 3', LINK_FIRST: 'lc rgb "#8c564b" dt 5', "mklinks": 'lc rgb "#d62728" lw 2.5',
              "python": 'lc rgb "#1f77b4"', "xargs ln -s": 'lc rgb "#2ca02c"', "no-op C": 'lc rgb "#9467bd" dt 4',
              "ln -sfn loop": 'lc rgb "#2ca02c"', "candidate": 'lc rgb "#ff7f0e"'}
    panels = []
    for workload in WORKLOADS:
        series = []
        for name in ORDER:
            points = [(n, r[(workload, n, name)]["per"] * 1e6) for n in sizes if (workload, n, name) in r]
            if not points:
                continue
            if name == "xargs ln -s" and len(points) == 1:
                # One ln per line: the same cost at every N.
                points = [(sizes[0], points[0][1]), (sizes[-1], points[0][1])]
            file = os.path.join(data, f"{workload}-{name.replace(' ', '_')}.dat")
            with open(file, "w") as f:
                f.writelines(f"{n} {v}\n" for n, v in points)
            series.append(f'"{file}" using 1:2 with linespoints pt 7 ps 0.6 {styles[name]} title "{name}"')
        if series:
            panels.append((f"{workload}: wall time per instruction", "lines N", "µs per instruction", True, series))
    series = []
    for name in ("no-op C", REF, LEAST, "mklinks", "candidate", "ln -sfn loop"):
        points = [(count, bench.startup[("new", count, name)]["median"] * 1e3)
                  for count in bench.args.startup_lines if ("new", count, name) in bench.startup]
        if not points:
            continue
        file = os.path.join(data, f"startup-{name.replace(' ', '_')}.dat")
        with open(file, "w") as f:
            f.writelines(f"{n} {v}\n" for n, v in points)
        series.append(f'"{file}" using 1:2 with linespoints pt 7 ps 0.6 {styles[name]} title "{name}"')
    if series:
        panels.append(("whole runs: new links given as arguments", "lines", "ms per run (median)", False, series))
    script = [f'set terminal svg size 1100,{420 * ((len(panels) + 1) // 2)} font "sans,12" background "white"',
              f'set output "{path}"',
              f"set multiplot layout {(len(panels) + 1) // 2},2",
              "set grid", "set logscale y", "set offsets 0, 0, graph 0.05, graph 0.05"]
    for title, xlabel, ylabel, log_x, lines in panels:
        # The keys sit where these curves leave room: between Python and
        # xargs on the log scale, and below the whole runs.
        if log_x:
            axis = ["set logscale x", f"set xrange [{sizes[0] / 1.5}:{sizes[-1] * 1.5}]", 'set format x "%.0s%c"',
                    'set key right center font ",10"']
        else:
            counts = bench.args.startup_lines
            axis = ["unset logscale x", f"set xrange [0:{max(counts) + 1}]", 'set format x "%g"',
                    'set key right bottom font ",10"']
        script += [f'set title "{title}"', f'set xlabel "{xlabel}"', f'set ylabel "{ylabel}"', *axis,
                   "plot " + ", ".join(lines)]
    script.append("unset multiplot")
    script_file = os.path.join(data, "plot.gp")
    with open(script_file, "w") as f:
        f.write("\n".join(script) + "\n")
    subprocess.run([gnuplot, script_file], check=True)
    return path


def calls_text(per):
    """A program's system calls per line: the sum, then each call."""
    return f"{sum(per.values()):.2f} (" + ", ".join(f"{k} {v:.2f}".replace(".00", "")
                                                     for k, v in sorted(per.items())) + ")"


def spread(values):
    """The quartiles of a sorted list, or its only value twice."""
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def least_table(bench, syscalls):
    """mklinks (and the candidate) per line as a ratio to the least-calls
    program, from the same alternating repetitions, the system calls beside."""
    r, mid = bench.results, bench.args.mid_n
    out = [f"Per line against the least-calls program, N = {mid:,}: each repetition's run over the least-calls "
           "program's run in the same repetition (the programs alternate, the order rotating), the median of "
           "these ratios with their quartiles and range, and the same median for CPU time (user and system); "
           f"the {LINK_FIRST} makes the calls of a build that makes the link first, and mklinks's ratio to it is "
           "what mklinks adds beyond its calls; system calls per line from strace -c -f (the difference of two "
           f"runs, so that start-up drops out). Goal: at most {LEAST_LIMIT} × the least-calls program in every "
           "workload.", "",
           "| workload | program | µs / line | × least calls | quartiles | single runs | CPU × least calls | "
           f"× {LINK_FIRST} | repetitions | system calls / line | within goal |",
           "|---|---|---:|---:|---|---|---:|---:|---:|---|---|"]
    for workload in WORKLOADS:
        for name in (LEAST, LINK_FIRST, "mklinks", "candidate"):
            row = r.get((workload, mid, name))
            if not row:
                continue
            runs = row["ratios_least"]
            calls = syscalls.get((workload, name))
            calls = calls_text(calls) if calls else ""
            if name == LEAST:
                out.append(f"| {workload} | {name} | {row['per'] * 1e6:.2f} | 1 | | | 1 | | {len(runs)} | {calls} | |")
                continue
            low, high = spread(runs)
            link_first = row.get("ratio_link_first")
            link_first = f"{link_first:.3f}" if link_first and name != LINK_FIRST else ""
            met = "" if name == LINK_FIRST else "yes" if row["ratio_least"] <= LEAST_LIMIT else "**no**"
            out.append(f"| {workload} | {name} | {row['per'] * 1e6:.2f} | {row['ratio_least']:.3f} | "
                       f"{low:.3f} to {high:.3f} | {runs[0]:.2f} to {runs[-1]:.2f} | {row['cpu_ratio_least']:.3f} | "
                       f"{link_first} | {len(runs)} | {calls} | {met} |")
    return out


def report(bench, sizes, syscalls, instructions, patho, inproc, info):
    r = bench.results
    out = [f"Machine: {info}", ""]
    if any((w, bench.args.mid_n, LEAST) in r for w in WORKLOADS):
        out += least_table(bench, syscalls)
        out.append("")

    if bench.startup:
        out.append("Whole runs with the lines as arguments, as users start mklinks: the median of "
                   f"{bench.args.startup_rounds} runs of each, the programs alternating, with quartiles; "
                   "new targets are removed before every run:")
        out.append("")
        out.append("| workload | lines | program | median ms | quartiles ms | × no-op C | × reference floor |")
        out.append("|---|---:|---|---:|---|---:|---:|")
        for workload in ("new", "same"):
            for count in bench.args.startup_lines:
                for name in ("no-op C", REF, LEAST, "mklinks", "candidate", "ln -sfn loop", "ln -sfn"):
                    row = bench.startup.get((workload, count, name))
                    if row:
                        out.append(f"| {workload} | {count} | {name} | {row['median'] * 1e3:.3f} | "
                                   f"{row['low'] * 1e3:.3f} to {row['high'] * 1e3:.3f} | {row['x_noop']:.2f} | "
                                   f"{row['x_ref']:.2f} |")
        out.append("")

    out.append(f"| workload | N | program | wall µs / instruction | × {REF} | × {LEAST} | "
               "CPU µs / instruction | peak RSS (MiB) | system calls / instruction |")
    out.append("|---|---:|---|---:|---:|---:|---:|---:|---:|")
    for workload in WORKLOADS:
        for n in sizes:
            for name in ORDER:
                row = r.get((workload, n, name))
                if not row:
                    continue
                calls = syscalls.get((workload, name))
                total = f"{sum(calls.values()):.2f}" if calls else ""
                out.append(f"| {workload} | {n:,} | {name} | {row['per'] * 1e6:.2f} | {row['ratio']:.3f} | "
                           f"{row['ratio_least']:.3f} | {row['cpu'] * 1e6:.2f} | {row['rss'] / 1024:.1f} | {total} |")
    out.append("")
    out.append("System calls per instruction (strace -c -f, difference of two runs, so start-up drops out):")
    out.append("")
    traced = bench.traced()
    out.append("| workload | " + " | ".join(traced) + " |")
    out.append("|---|" + "---|" * len(traced))
    for workload in WORKLOADS:
        cells = [", ".join(f"{k} {v:.2f}".replace(".00", "") for k, v in sorted(syscalls[(workload, name)].items()))
                 for name in traced]
        out.append(f"| {workload} | " + " | ".join(cells) + " |")
    if instructions:
        small, large = bench.args.callgrind_n
        out.append("")
        out.append(f"User-space instructions per line (callgrind, difference of a {large:,}-line and a "
                   f"{small:,}-line run): " + ", ".join(f"{w} {v:,.0f}" for w, v in instructions.items()) + ".")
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
    s = bench.startup
    if ("new", 1, "mklinks") in s:
        row = s[("new", 1, "mklinks")]
        goals.append(("1 line: ≤ 1.3 × a static C program that does nothing",
                      f"{row['x_noop']:.2f} × ({row['median'] * 1e3:.3f} ms)", row["x_noop"] <= 1.3))
    largest = max(bench.args.startup_lines)
    if ("new", largest, "mklinks") in s:
        row = s[("new", largest, "mklinks")]
        goals.append((f"{largest} new links: ≤ 0.9 × the {REF} (a static C program)",
                      f"{row['x_ref']:.2f} × ({row['median'] * 1e3:.3f} ms)", row["x_ref"] <= 0.9))
    for workload in WORKLOADS:
        m = r.get((workload, mid, "mklinks"))
        if m:
            runs = m["ratios_least"]
            low, high = spread(runs)
            goals.append((f"{workload}: time per line at N={mid:,} ≤ {LEAST_LIMIT} × {LEAST}",
                          f"{m['ratio_least']:.3f} × (quartiles {low:.2f} to {high:.2f}, single runs "
                          f"{runs[0]:.2f} to {runs[-1]:.2f})", m["ratio_least"] <= LEAST_LIMIT))
    limits = {"new": 0.6, "same": 0.75, "force": 0.9}
    for workload in WORKLOADS:
        m = r.get((workload, mid, "mklinks"))
        if m:
            runs = m["ratios"]
            goals.append((f"{workload}: time at N={mid:,} ≤ {limits[workload]} × {REF}",
                          f"{m['ratio']:.3f} × (single runs {runs[0]:.2f} to {runs[-1]:.2f})",
                          m["ratio"] <= limits[workload]))
    m, f = syscalls[("new", "mklinks")], syscalls[("new", LEAST)]
    sm, sf = sum(m.values()), sum(f.values())
    goals.append((f"new: system calls per line = the {LEAST} program's ({sf:.2f})", f"{sm:.2f}",
                  round(sm, 2) == round(sf, 2)))
    if "same" in instructions:
        goals.append(("same: ≤ 2,000 user-space instructions per line", f"{instructions['same']:,.0f}",
                      instructions["same"] <= 2000))
    for workload in WORKLOADS:
        a, b = r.get((workload, mid, "mklinks")), r.get((workload, top, "mklinks"))
        if a and b:
            change = b["per"] / a["per"] - 1
            # Against the floor, the file system's own growth drops out.
            least_change = b["ratio_least"] / a["ratio_least"] - 1
            goals.append((f"{workload}: linear in N, time/instr at N={top:,} within 10 % of N={mid:,} "
                          f"(as is, or as a ratio to the {LEAST})",
                          f"{change * 100:+.1f} %, as a ratio {least_change * 100:+.1f} %",
                          abs(change) <= 0.10 or abs(least_change) <= 0.10))
    for workload in WORKLOADS:
        b = r.get((workload, top, "mklinks"))
        if b:
            limit = 1.3 * b["size"] + 8 * MIB
            peak = b["rss"] * 1024
            goals.append((f"{workload}: peak RSS at N={top:,} ≤ 1.3 × file ({b['size'] / MIB:.1f} MiB) + 8 MiB",
                          f"{peak / MIB:.1f} MiB of {limit / MIB:.1f} MiB ({peak / b['size']:.2f} × file)",
                          peak <= limit))
    for workload in WORKLOADS:
        m, c = r.get((workload, top, "mklinks")), r.get((workload, top, "candidate"))
        if m and c:
            # Against the instruction file, as the figure above is given; a
            # larger binary alone moves the peak by a few pages.
            goals.append((f"{workload}: peak RSS at N={top:,} at most 1 % above the candidate's",
                          f"{m['rss'] / 1024:.1f} MiB ({m['rss'] * 1024 / m['size']:.3f} × file) against "
                          f"{c['rss'] / 1024:.1f} MiB ({c['rss'] * 1024 / c['size']:.3f} × file)",
                          m["rss"] <= 1.01 * c["rss"]))
    for workload in WORKLOADS:
        xn = bench.args.xargs_n
        x, m, f = (r.get((workload, xn, p)) for p in ("xargs ln -s", "mklinks", LEAST))
        if x and m:
            ratio = x["per"] / m["per"]
            # The floor's own lead is the most that any program could show here.
            goals.append((f"{workload}: ≥ 50 × faster than xargs ln -s (N={xn:,})",
                          f"{ratio:.0f} × ({LEAST}: {x['per'] / f['per']:.0f} ×)", ratio >= 50))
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


def time_farms(bench, args, sizes, reps):
    """The farm workloads on the scratch tree's tmpfs and on ext4; their table and whether their goals were met."""
    farms = Farms(bench, os.path.join(bench.bin, "floor"), os.path.join(bench.bin, "parallel_floor"),
                  os.path.abspath(args.mklinks))
    tmpfs_root = os.path.join(bench.scratch, "farm")
    os.makedirs(tmpfs_root, exist_ok=True)
    places = [(file_system_of(tmpfs_root), tmpfs_root)]
    ext4 = Ext4Place(os.path.join(bench.out, "farm-scratch"))
    try:
        places.append(("ext4", ext4.path))
        farms.run(places, sizes, reps)
    finally:
        ext4.close()
        shutil.rmtree(tmpfs_root, ignore_errors=True)
    return farms.report()


def default_scratch():
    """A tmpfs with room for a million sources and targets, else the build tree."""
    shm = "/dev/shm"
    try:
        fs = subprocess.run(["df", "--output=fstype", shm], capture_output=True, text=True).stdout.split()
        st = os.statvfs(shm)
        if fs and fs[-1] == "tmpfs" and st.f_favail >= 2_600_000 and st.f_bavail * st.f_frsize >= 4 << 30:
            return os.path.join(shm, f"mklinks-bench-{os.getpid()}")
    except OSError:
        pass
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--mklinks", required=True)
    parser.add_argument("--bin-dir", required=True, help="where the bench programs are (floor, noop, tree, ...)")
    parser.add_argument("--out-dir", help="where the results, the picture and by default the scratch tree go "
                                          "(default: --bin-dir)")
    parser.add_argument("--scratch", help="where the scratch tree goes (default: a tmpfs when there is room)")
    parser.add_argument("--plot", help="where the SVG goes (default: results.svg in --out-dir)")
    parser.add_argument("--only", choices=WORKLOADS, action="append", help="limit to these workloads")
    parser.add_argument("--skip-pathological", action="store_true")
    parser.add_argument("--skip-startup", action="store_true")
    parser.add_argument("--skip-callgrind", action="store_true")
    parser.add_argument("--candidate", help="another mklinks build, timed beside the others")
    parser.add_argument("--sizes", help="comma-separated N to run instead of the default ones")
    parser.add_argument("--reps", type=int, help="repetitions for every N")
    parser.add_argument("--programs", help="comma-separated subset of mklinks,candidate,python,xargs "
                                           "(the floors always run)")
    parser.add_argument("--skip-farms", action="store_true", help="no farm workloads (-j)")
    parser.add_argument("--farms-only", action="store_true", help="only the farm workloads (-j)")
    parser.add_argument("--farm-sizes", help="comma-separated N of the farms instead of the default ones")
    parser.add_argument("--farm-reps", type=int, help="repetitions for every N of the farms")
    args = parser.parse_args()
    args.out_dir = args.out_dir or args.bin_dir
    os.makedirs(args.out_dir, exist_ok=True)
    args.startup_lines = [1, 10, 30]
    if args.quick:
        sizes, reps = [1000, 3000], {1000: 3, 3000: 3}
        args.mid_n, args.top_n, args.xargs_n, args.xargs_reps, args.python_max = 1000, 3000, 1000, 1, 3000
        args.strace_n = (200, 400)
        args.callgrind_n = (200, 600)
        args.startup_rounds = 15
        args.path_sizes, args.path_bytes, args.path_reps = [1024, 8192, 65535], 8 * MIB, 3
    else:
        sizes, reps = [10_000, 100_000, 1_000_000], {10_000: 9, 100_000: 9, 1_000_000: 3}
        args.mid_n, args.top_n, args.xargs_n, args.xargs_reps, args.python_max = 100_000, 1_000_000, 10_000, 3, 100_000
        args.strace_n = (1000, 3000)
        args.callgrind_n = (1000, 3000)
        args.startup_rounds = 300
        args.path_sizes = [1024, 2048, 4096, 8192, 16384, 32768, 65535]
        args.path_bytes, args.path_reps = 64 * MIB, 7
    farm_sizes, farm_reps = ([2000], {2000: 3}) if args.quick else ([100_000, 1_000_000], {100_000: 5, 1_000_000: 3})
    if args.farm_sizes:
        farm_sizes = [int(x) for x in args.farm_sizes.split(",")]
        farm_reps = {n: farm_reps.get(n, 3) for n in farm_sizes}
    if args.farm_reps:
        farm_reps = {n: args.farm_reps for n in farm_sizes}
    if args.sizes:
        sizes = [int(x) for x in args.sizes.split(",")]
        reps = {n: reps.get(n, 5) for n in sizes}
    if args.reps:
        reps = {n: args.reps for n in sizes}
    workloads = args.only or list(WORKLOADS)
    if not args.scratch:
        args.scratch = default_scratch() or os.path.join(args.out_dir, "scratch")

    # Every program up front, so that a missing one cannot cut a long run short.
    needed = [args.mklinks, *([args.candidate] if args.candidate else []),
              *(os.path.join(args.bin_dir, name) for name in BENCH_PROGRAMS)]
    missing = [path for path in needed if not os.access(path, os.X_OK)]
    if missing:
        sys.exit("no program " + ", ".join(missing) + ": build them with the bench preset (bench/run.sh does)")
    bench = Bench(args)
    if os.path.exists(bench.scratch):
        shutil.rmtree(bench.scratch)
    os.makedirs(bench.scratch)
    info = machine(bench.scratch)
    print(f"Machine: {info}", flush=True)
    started = time.time()
    instructions = {}
    farm_text = None
    syscalls, patho, inproc = {}, [], []
    try:
        if not args.skip_farms:
            print("Farms (-j):", flush=True)
            farm_text = time_farms(bench, args, farm_sizes, farm_reps)
        if args.farms_only:
            workloads = []
        if not args.skip_startup and not args.farms_only:
            print("Whole runs of a few lines:", flush=True)
            bench.time_startup()
        if not args.farms_only:
            print("System calls per instruction (strace):", flush=True)
            syscalls = bench.syscalls()
        if not args.skip_callgrind and not args.farms_only:
            print("Instructions per line (callgrind):", flush=True)
            instructions = bench.instructions()
        for workload in workloads:
            print(f"Workload {workload}:", flush=True)
            for n in sizes:
                bench.ensure_sources(n)
                # The candidate at every N: the memory figure is taken at the largest.
                programs = [REF, LEAST, "mklinks", *(["candidate"] if args.candidate else [])]
                if n <= args.python_max:
                    # On new targets the link-first floor is the least-calls program itself.
                    programs += ([LINK_FIRST] if workload != "new" else []) + ["python"]
                if args.programs:
                    wanted = args.programs.replace("xargs", "xargs ln -s").split(",")
                    programs = [p for p in programs if p in wanted or p in (*FLOORS, LINK_FIRST)]
                limits = {}
                if n == args.xargs_n and (not args.programs or "xargs" in args.programs):
                    # One ln process per line is slow: fewer repetitions.
                    programs.append("xargs ln -s")
                    limits["xargs ln -s"] = args.xargs_reps
                bench.time_workload(workload, n, programs, reps[n], limits)
            bench.tree("clean", max(sizes))
        if not args.skip_pathological and not args.farms_only:
            print("Pathological lines:", flush=True)
            inproc = bench.pathological_in_process()
            patho = bench.pathological()
    finally:
        shutil.rmtree(bench.scratch, ignore_errors=True)
    if args.farms_only:
        text, ok, picture = f"Machine: {info}", True, None
    else:
        text, ok = report(bench, sizes, syscalls, instructions, patho, inproc, info)
        picture = plot(bench, sizes, os.path.abspath(args.plot or os.path.join(bench.out, "results.svg")))
    if farm_text:
        text += "\n\n" + farm_text[0]
        ok = ok and farm_text[1]
    text += (f"\n\nRun took {time.time() - started:.0f} s{' (--quick)' if args.quick else ''}; load average "
             f"{os.getloadavg()[0]:.1f} at the end.")
    if picture:
        text += f" Picture: {picture}."
    text += "\n"
    print()
    print(text)
    results = os.path.join(bench.out, "results.md")
    with open(results, "w") as f:
        f.write(text)
    with open(os.path.join(bench.out, "results.json"), "w") as f:
        json.dump({"machine": info,
                   "runs": [{"workload": w, "n": n, "program": p, **v} for (w, n, p), v in bench.results.items()],
                   "startup": [{"workload": w, "lines": n, "program": p, **v}
                               for (w, n, p), v in bench.startup.items()],
                   "instructions": instructions, "pathological": patho, "in_process": inproc}, f, indent=1)
    print(f"(also in {results})")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
