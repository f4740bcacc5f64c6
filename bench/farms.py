"""Farm workloads for bench/harness.py: a generated instruction file of many
new links, all in one directory or spread over 1,000, placed by the
sequential least-calls program (floor new), by mklinks -j 1, -j 4 and -j 15,
and by the least calls side by side on 15 threads (parallel_floor new) with
their log's writes alone beside them (parallel_floor log), alternating
within every repetition, on a tmpfs and on ext4 (the build tree where that
is ext4, else a loop-mounted image)."""
import os
import shutil
import statistics
import subprocess
import tempfile

FLOOR = "least calls (sequential)"
JOBS = (1, 4, 15)
# What 15 threads side by side cannot do without, and the part of it no
# thread can share: every entry one write to the one log.
PARALLEL_FLOOR = "least calls, 15 threads"
LOG_ALONE = "log writes alone, 15 threads"
SPREAD = 1000  # directories of the spread layout
SOURCES = 1000
# Goals: spread over 1,000 directories with 15 jobs at most this times the
# sequential floor (by N); in one directory at most this times it, whatever
# the jobs (threads gain nothing there, and must cost nothing).
SPREAD_GOAL = {100_000: 0.25, 1_000_000: 0.15}
ONE_DIRECTORY_GOAL = 1.05


def file_system_of(path):
    out = subprocess.run(["df", "--output=fstype", path], capture_output=True, text=True).stdout.split()
    return out[-1] if out else "?"


class Ext4Place:
    """A directory on ext4: under base when that is ext4, else on a loop-mounted image."""

    def __init__(self, base, size_gib=12):
        self.mount = None
        self.image = None
        os.makedirs(base, exist_ok=True)
        if file_system_of(base) == "ext4":
            self.path = tempfile.mkdtemp(prefix="farm-", dir=base)
            return
        self.image = os.path.join(base, "farm-ext4.img")
        self.mount = tempfile.mkdtemp(prefix="farm-mount-", dir=base)
        subprocess.run(["truncate", "-s", f"{size_gib}G", self.image], check=True)
        subprocess.run(["mkfs.ext4", "-q", "-F", "-N", "3000000", self.image], check=True)
        subprocess.run(["mount", "-o", "loop", self.image, self.mount], check=True)
        self.path = self.mount

    def close(self):
        if self.mount:
            subprocess.run(["umount", self.mount], check=False)
            os.rmdir(self.mount)
            os.remove(self.image)
        else:
            shutil.rmtree(self.path, ignore_errors=True)


class Farms:
    def __init__(self, bench, floor, parallel_floor, mklinks):
        self.bench = bench
        self.programs = {FLOOR: [floor, "new"]}
        for jobs in JOBS:
            self.programs[f"mklinks -j {jobs}"] = [mklinks, "-j", str(jobs)]
        self.programs[PARALLEL_FLOOR] = [parallel_floor, "15", "new"]
        self.programs[LOG_ALONE] = [parallel_floor, "15", "log"]
        self.results = {}  # (file system, layout, n, program) -> dict

    @staticmethod
    def make_sources(root):
        os.makedirs(os.path.join(root, "src"), exist_ok=True)
        for i in range(SOURCES):
            with open(os.path.join(root, "src", f"s{i}"), "w"):
                pass

    @staticmethod
    def lines_file(root, n, layout):
        path = os.path.join(root, f"lines-{layout}-{n}.txt")
        per = max(1, n // SPREAD)
        with open(path, "w") as out:
            for i in range(n):
                directory = "dst" if layout == "one" else f"dst/d{i // per}"
                out.write(f"{root}/src/s{i % SOURCES},{root}/{directory}/t{i}\n")
        return path

    @staticmethod
    def fresh_targets(root, n, layout):
        dst = os.path.join(root, "dst")
        if os.path.exists(dst):
            # Out of the way at once; the removal is not timed (rm is much
            # faster than Python's rmtree over a million entries).
            trash = os.path.join(root, "trash")
            os.rename(dst, trash)
            subprocess.run(["rm", "-rf", trash], check=True)
        os.mkdir(dst)
        if layout == "spread":
            for d in range((n + max(1, n // SPREAD) - 1) // max(1, n // SPREAD)):
                os.mkdir(os.path.join(dst, f"d{d}"))
        subprocess.run(["sync"], check=True)

    @staticmethod
    def links_made(root):
        count = 0
        for top, dirs, files in os.walk(os.path.join(root, "dst")):
            count += sum(1 for name in files if os.path.islink(os.path.join(top, name)))
        return count

    def time(self, fs, root, layout, n, reps):
        lines = self.lines_file(root, n, layout)
        log = os.path.join(root, "log.txt")
        names = list(self.programs)
        walls = {name: [] for name in names}
        for rep in range(reps):
            order = names[rep % len(names):] + names[:rep % len(names)]
            for name in order:
                self.fresh_targets(root, n, layout)
                wall, _, code, _ = self.bench.measure(self.programs[name], lines, log)
                if code != 0:
                    raise SystemExit(f"{name} exited with {code} on the farm {layout} N={n}; see {log}")
                if rep == 0 and name != LOG_ALONE and self.links_made(root) != n:
                    raise SystemExit(f"{name} did not make {n} links on the farm {layout} N={n}")
                walls[name].append(wall)
            print(f"  farm {fs:5} {layout:6} N={n:<8} rep {rep + 1}/{reps}: "
                  + "  ".join(f"{p} {walls[p][-1]:.2f} s" for p in names), flush=True)
        for name in names:
            ratios = sorted(w / f for w, f in zip(walls[name], walls[FLOOR]))
            self.results[(fs, layout, n, name)] = {"wall": statistics.median(walls[name]),
                                                   "ratio": statistics.median(ratios), "ratios": ratios}
        # mklinks -j 15 against what 15 threads cannot do without, in the same repetition.
        ratios = sorted(w / f for w, f in zip(walls[f"mklinks -j {JOBS[-1]}"], walls[PARALLEL_FLOOR]))
        self.results[(fs, layout, n, "over parallel")] = {"ratio": statistics.median(ratios), "ratios": ratios}
        os.remove(lines)

    def run(self, places, sizes, reps):
        for fs, root in places:
            self.make_sources(root)
            for n in sizes:
                for layout in ("one", "spread"):
                    self.time(fs, root, layout, n, reps[n])
            self.fresh_targets(root, 0, "one")

    def report(self):
        """The table, and whether every goal was met."""
        rows = ["| file system | links, layout | sequential floor | " + " | ".join(
            p for p in self.programs if p != FLOOR) + f" | mklinks -j {JOBS[-1]} over {PARALLEL_FLOOR} |",
                "|---|---|---|" + "---|" * len(self.programs)]
        ok = True
        missed = []
        keys = sorted({(fs, layout, n) for fs, layout, n, _ in self.results}, key=lambda k: (k[0], k[2], k[1]))
        for fs, layout, n in keys:
            floor = self.results[(fs, layout, n, FLOOR)]
            cells = []
            for name in self.programs:
                if name == FLOOR:
                    continue
                r = self.results[(fs, layout, n, name)]
                cells.append(f"{r['ratio']:.2f} × ({r['ratios'][0]:.2f}–{r['ratios'][-1]:.2f})")
            r = self.results[(fs, layout, n, "over parallel")]
            cells.append(f"{r['ratio']:.2f} × ({r['ratios'][0]:.2f}–{r['ratios'][-1]:.2f})")
            where = "one directory" if layout == "one" else f"{SPREAD:,} directories"
            rows.append(f"| {fs} | {n:,} in {where} | {floor['wall']:.2f} s | " + " | ".join(cells) + " |")
            j15 = self.results[(fs, layout, n, f"mklinks -j {JOBS[-1]}")]["ratio"]
            if layout == "spread" and n in SPREAD_GOAL and j15 > SPREAD_GOAL[n]:
                missed.append(f"{fs} {n:,} over {SPREAD:,} directories: -j {JOBS[-1]} {j15:.2f} × "
                              f"(goal ≤ {SPREAD_GOAL[n]} ×)")
            if layout == "one":
                for jobs in JOBS[1:]:
                    ratio = self.results[(fs, layout, n, f"mklinks -j {jobs}")]["ratio"]
                    if ratio > ONE_DIRECTORY_GOAL:
                        missed.append(f"{fs} {n:,} in one directory: -j {jobs} {ratio:.2f} × "
                                      f"(goal ≤ {ONE_DIRECTORY_GOAL} ×)")
        ok = not missed
        text = ("Farms (new links; the ratio is each program's time over the sequential least-calls program's in "
                "the same repetition, median and range; the last column mklinks -j 15's over the least calls on 15 "
                "threads'):\n\n" + "\n".join(rows))
        text += "\n\n" + ("Every farm goal met." if ok else "Farm goals missed: " + "; ".join(missed) + ".")
        return text, ok
