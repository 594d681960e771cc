#!/usr/bin/env bash
# Figures of tovanel-tool publish at the size operators have, beside its floor, as
# medians of ROUNDS runs (3):
#  - OLD holds the 500,000-entry archive of the GRF benchmark as data.grf; NEW the same
#    archive with the benchmark's 20,000-entry patch merged (8,000 entries replaced,
#    12,000 added); publish compares the two entry by entry, writes the release (the
#    GRF patch of the 20,000 entries, the list) and the repair manifest of NEW;
#  - the floor: the stored bytes of those 20,000 entries read from NEW's archive in
#    their offset order and written once into one file, flushed.
# The tool's whole run is timed as a process; the phases (compare, write, manifest) in
# process by publish_benchmark.exe. The archives are made by the GRF benchmark's
# program (or taken from BUILD_DIR/benchmark-grf when KEEP_WORKLOAD=1 kept them) into
# BUILD_DIR/benchmark-publish, about 5 GB, removed at the end unless KEEP_WORKLOAD=1.
#   BUILD_DIR=... patcher/publish/benchmarks/run_publish_benchmark.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
cmake --build "$BUILD_DIR" --target publish_benchmark grf_benchmark tovanel-tool >/dev/null
work="$BUILD_DIR/benchmark-publish"
mkdir -p "$work"
set +e
source "$here/scripts/wine_env.sh"
set -e
cleanup() {
  rm -rf "$work/web" "$work/web.publish-"* "$work/staged" "$work/floor.bin"
  if [ "${KEEP_WORKLOAD:-0}" != 1 ]; then rm -rf "$work"; fi
  wine_env_stop
}
trap cleanup EXIT
export BENCH_EXE="$BUILD_DIR/patcher/publish/publish_benchmark.exe" GRF_EXE="$BUILD_DIR/patcher/grf/grf_benchmark.exe" \
  TOOL_EXE="$BUILD_DIR/app/tovanel-tool.exe" WORK="$work" GRF_WORK="$BUILD_DIR/benchmark-grf"
python3 - <<'PY'
import os, re, shutil, statistics, subprocess, sys, time

bench, grf, tool, work = (os.environ[k] for k in ("BENCH_EXE", "GRF_EXE", "TOOL_EXE", "WORK"))
rounds = int(os.environ.get("ROUNDS", "3"))

def win(path):
    return "Z:" + path.replace("/", "\\")

def run(args):
    child = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    out = child.stdout.decode(errors="replace").replace("\r", "")
    if child.returncode != 0:
        sys.exit(f"failed: {' '.join(args)}\n{out}")
    return out

def figure(out, name):
    found = re.search(rf"^{name} ([0-9.]+)", out, re.M)
    if not found:
        sys.exit(f"no figure '{name}' in:\n{out}")
    return float(found.group(1))

old, new = os.path.join(work, "old"), os.path.join(work, "new")
main, patch = os.path.join(work, "main.grf"), os.path.join(work, "patch.gpf")
if not os.path.exists(os.path.join(new, "data.grf")):
    kept = os.environ["GRF_WORK"]
    if os.path.exists(os.path.join(kept, "main.grf")) and os.path.exists(os.path.join(kept, "patch.gpf")):
        shutil.copyfile(os.path.join(kept, "main.grf"), main)
        shutil.copyfile(os.path.join(kept, "patch.gpf"), patch)
    else:
        print(run(["wine", grf, "make-workload", win(main), win(patch), "1"]), end="")
    os.makedirs(old, exist_ok=True)
    os.makedirs(new, exist_ok=True)
    shutil.copyfile(main, os.path.join(new, "data.grf"))
    os.replace(main, os.path.join(old, "data.grf"))
    print(run(["wine", grf, "merge", win(os.path.join(new, "data.grf")), win(patch)]).splitlines()[0])
    for folder in (old, new):
        open(os.path.join(folder, "state.inf"), "wb").write(b"\0\0\0\0")
subprocess.run(["sync"], check=True)

web, staged, floor_file = os.path.join(work, "web"), os.path.join(work, "staged"), os.path.join(work, "floor.bin")
tool_times, dry_times, compare, write, manifest, floors = [], [], [], [], [], []
memory = ""
for _ in range(rounds):
    for path in (web, staged):
        shutil.rmtree(path, ignore_errors=True)
    os.makedirs(staged)
    out = run(["wine", bench, "copy-floor", win(os.path.join(new, "data.grf")), win(patch), win(floor_file)])
    floors.append(figure(out, "seconds"))
    print("  " + out.splitlines()[0])
    out = run(["wine", bench, "phases", win(old), win(new), win(staged)])
    compare.append(figure(out, "compare"))
    write.append(figure(out, "write"))
    manifest.append(figure(out, "manifest"))
    memory = re.search(r"allocator peak .*", out).group(0)
    print("  " + " ".join(out.splitlines()[0:2]))
    args = ["wine", tool, "publish", win(old), win(new), win(web), "--list-version", "1"]
    start = time.monotonic()
    run(args + ["--dry-run"])
    dry_times.append(time.monotonic() - start)
    start = time.monotonic()
    out = run(args)
    tool_times.append(time.monotonic() - start)
    print("  " + re.search(r"r1/data.gpf: .*", out).group(0))
floor = statistics.median(floors)
print()
print(f"floor, the 20,000 entries' stored bytes copied once: {floor:.3f} s")
print(f"phases: compare {statistics.median(compare):.3f} s, write {statistics.median(write):.3f} s "
      f"({statistics.median(write) / floor:.2f} x the floor), manifest {statistics.median(manifest):.3f} s; {memory}")
print()
print("| What | Time | / floor |")
print("|---|---|---|")
rows = [("floor: the 20,000 entries' stored bytes read and written once, flushed", floor),
        ("compare of OLD and NEW, 500,000 entries each", statistics.median(compare)),
        ("the release's files written (the GRF patch of 20,000 entries)", statistics.median(write)),
        ("the repair manifest of NEW (every entry inflated and hashed)", statistics.median(manifest)),
        ("`tovanel-tool publish --dry-run`, start to end", statistics.median(dry_times)),
        ("`tovanel-tool publish`, start to end", statistics.median(tool_times))]
for what, seconds in rows:
    print(f"| {what} | {seconds:.3f} s | {seconds / floor:.2f} |")
PY
