#!/usr/bin/env bash
# Figures of the GRF archive code at the size operators have, each beside its floor
# measured in the same run, as medians of ROUNDS runs (3; EXTRACT_ROUNDS for the
# extraction, 1, as one takes minutes):
#  - opening the main archive (500,000 entries), against reading and inflating its
#    table alone;
#  - merging a patch of 20,000 entries (480 MB) into it and committing, against cp of
#    the patch's bytes, cp and sync, and the same bytes copied and flushed under Wine;
#  - tovanel-tool grf list to a file and to /dev/null;
#  - tovanel-tool grf extract of every entry, against the plainest extractor (every
#    entry's folders made anew, then one create, write and close by full path) and
#    the system's own cost (the same with each folder made once).
# The workload is made by the benchmark program with a fixed seed into
# BUILD_DIR/benchmark-grf (about 2.6 GB, and 3.6 GB more while an extraction runs) and
# removed at the end unless KEEP_WORKLOAD=1.
#   BUILD_DIR=... patcher/grf/benchmarks/run_grf_benchmark.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
cmake --build "$BUILD_DIR" --target grf_benchmark tovanel-tool >/dev/null
work="$BUILD_DIR/benchmark-grf"
mkdir -p "$work"
set +e
source "$here/scripts/wine_env.sh"
set -e
cleanup() {
  rm -rf "$work/out" "$work/work.grf" "$work/copy.gpf" "$work/list.txt"
  if [ "${KEEP_WORKLOAD:-0}" != 1 ]; then rm -rf "$work"; fi
  wine_env_stop
}
trap cleanup EXIT
export BENCH_EXE="$BUILD_DIR/patcher/grf/grf_benchmark.exe" TOOL_EXE="$BUILD_DIR/app/tovanel-tool.exe" WORK="$work"
python3 - <<'PY'
import os, re, shutil, statistics, subprocess, sys, time

bench, tool, work = os.environ["BENCH_EXE"], os.environ["TOOL_EXE"], os.environ["WORK"]
rounds = int(os.environ.get("ROUNDS", "3"))
extract_rounds = int(os.environ.get("EXTRACT_ROUNDS", "1"))
main, patch = os.path.join(work, "main.grf"), os.path.join(work, "patch.gpf")

def win(path):
    return "Z:" + path.replace("/", "\\")

def run(args, stdout=subprocess.PIPE):
    """Seconds, peak resident MiB and output of one process."""
    start = time.monotonic()
    child = subprocess.Popen(args, stdout=stdout, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    out = child.stdout.read().decode(errors="replace") if stdout == subprocess.PIPE else ""
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(args)}\n{out}")
    return seconds, usage.ru_maxrss / 1024, out.replace("\r", "")

def reported(out):
    """The figure the benchmark program measured itself."""
    return float(re.search(r"^seconds ([0-9.]+)", out, re.M).group(1))

def drop(path):
    shutil.rmtree(path, ignore_errors=True)
    subprocess.run(["sync"], check=True)

rows = []
def row(what, seconds, floor_name, floor, memory):
    rows.append((what, seconds, floor_name, floor, memory))
    print(f"  {what}: {seconds:.3f} s, {floor_name} {floor:.3f} s, ratio {seconds / floor:.2f}, peak {memory}")

if not (os.path.exists(main) and os.path.exists(patch)):
    _, _, out = run(["wine", bench, "make-workload", win(main), win(patch), "1"])
    print(out, end="")
print(f"== workload: {os.path.getsize(main) / 1e9:.2f} GB archive, {os.path.getsize(patch) / 1e6:.0f} MB patch")

print("== open")
opened = {}
for way in ("floor", "readonly", "reuse"):
    runs = [run(["wine", bench, "open", win(main), way]) for _ in range(rounds)]
    opened[way] = statistics.median(reported(r[2]) for r in runs)
    print("  " + runs[-1][2].splitlines()[0])
    opened[way + "-memory"] = re.search(r"allocator peak ([0-9.]+) MiB", runs[-1][2]).group(1)
for way, what in (("readonly", "open, read-only (grf list/extract/verify)"), ("reuse", "open with the free map (the handler)")):
    row(what, opened[way], "inflating the table alone", opened["floor"], f"{opened[way + '-memory']} MiB allocator")

print("== merge and commit")
figures = {"cp": [], "sync": [], "wine": [], "merge": []}
memory = ""
for _ in range(rounds):
    shutil.copyfile(main, os.path.join(work, "work.grf"))
    subprocess.run(["sync"], check=True)
    copy = os.path.join(work, "copy.gpf")
    start = time.monotonic()
    subprocess.run(["cp", patch, copy], check=True)
    figures["cp"].append(time.monotonic() - start)
    subprocess.run(["sync"], check=True)
    figures["sync"].append(time.monotonic() - start)
    os.remove(copy)
    subprocess.run(["sync"], check=True)
    figures["wine"].append(reported(run(["wine", bench, "copy", win(patch), win(copy)])[2]))
    os.remove(copy)
    subprocess.run(["sync"], check=True)
    _, _, out = run(["wine", bench, "merge", win(os.path.join(work, "work.grf")), win(patch)])
    print("  " + "\n  ".join(l for l in out.splitlines() if not l.startswith("seconds")))
    figures["merge"].append(reported(out))
    memory = re.search(r"allocator peak ([0-9.]+) MiB", out).group(1)
os.remove(os.path.join(work, "work.grf"))
median = {k: statistics.median(v) for k, v in figures.items()}
for name, floor in (("cp", "cp of the patch"), ("sync", "cp and sync"), ("wine", "copy and flush under Wine")):
    row("merge 20,000 entries and commit", median["merge"], floor, median[name], f"{memory} MiB allocator")

print("== grf list")
listing = os.path.join(work, "list.txt")
to_file, to_null = [], []
for _ in range(rounds):
    with open(listing, "wb") as f:
        to_file.append(run(["wine", tool, "grf", "list", win(main)], stdout=f))
    with open(os.devnull, "wb") as f:
        to_null.append(run(["wine", tool, "grf", "list", win(main)], stdout=f))
lines = sum(1 for _ in open(listing, "rb"))
print(f"  {lines} lines")
file_time = statistics.median(r[0] for r in to_file)
row("grf list to a file", file_time, "inflating the table alone", opened["floor"], f"{to_file[-1][1]:.0f} MiB resident")
row("grf list to /dev/null", statistics.median(r[0] for r in to_null), "the same to a file", file_time,
    f"{to_null[-1][1]:.0f} MiB resident")

out_dir = os.path.join(work, "out")
if extract_rounds:
    print("== grf extract")
    extract = {"naive": [], "bare": [], "tool": []}
    resident = {}
    for _ in range(extract_rounds):
        for way in ("naive", "bare"):
            drop(out_dir)
            seconds, rss, _ = run(["wine", bench, "extract-floor", win(main), win(out_dir), way])
            extract[way].append(seconds)
            resident[way] = rss
        drop(out_dir)
        seconds, rss, _ = run(["wine", tool, "grf", "extract", win(main), win(out_dir)])
        extract["tool"].append(seconds)
        resident["tool"] = rss
        files = sum(len(f) for _, _, f in os.walk(out_dir))
        print(f"  {files} files extracted")
    drop(out_dir)
    tool_time = statistics.median(extract["tool"])
    row("grf extract of every entry", tool_time, "the plainest extractor", statistics.median(extract["naive"]),
        f"{resident['tool']:.0f} MiB resident")
    row("grf extract of every entry", tool_time, "creating the files alone", statistics.median(extract["bare"]),
        f"{resident['tool']:.0f} MiB resident")

print()
print("| Measurement | Time | Floor | Floor time | Ratio | Peak memory |")
print("|---|---|---|---|---|---|")
for what, seconds, floor_name, floor, memory in rows:
    print(f"| {what} | {seconds:.3f} s | {floor_name} | {floor:.3f} s | {seconds / floor:.2f} | {memory} |")
PY
