#!/usr/bin/env bash
# Figures of the repair at the size operators have, each beside its floor measured in
# the same run, as medians of ROUNDS runs (3):
#  - the check of the 500,000-entry archive of the GRF benchmark against its manifest,
#    against reading and inflating every entry once with zlib on one thread;
#  - the repair of 100 damaged entries of it from nginx on 127.0.0.1 (range requests
#    into the archive's update path), against curl fetching the same 100 ranges alone
#    over one connection; the repair's figure is its fetching and writing phase with the
#    commit of the archive's table (the same commit as any GRF patch's), printed apart.
# The archive is made by the GRF benchmark's program (or taken from
# BUILD_DIR/benchmark-grf when KEEP_WORKLOAD=1 kept it) into BUILD_DIR/benchmark-repair,
# about 4.2 GB with the damaged copy, removed at the end unless KEEP_WORKLOAD=1.
#   BUILD_DIR=... patcher/repair/benchmarks/run_repair_benchmark.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
cmake --build "$BUILD_DIR" --target repair_benchmark grf_benchmark tovanel-tool >/dev/null
work="$BUILD_DIR/benchmark-repair"
nginx_state="$work/nginx"
mkdir -p "$work"
set +e
source "$here/scripts/wine_env.sh"
set -e
cleanup() {
  bash "$here/tests/scripts/nginx_fixture.sh" stop "$nginx_state" >/dev/null 2>&1 || true
  rm -rf "$work/game" "$nginx_state"
  if [ "${KEEP_WORKLOAD:-0}" != 1 ]; then rm -rf "$work"; fi
  wine_env_stop
}
trap cleanup EXIT
bash "$here/tests/scripts/nginx_fixture.sh" start "$nginx_state" >/dev/null
export BENCH_EXE="$BUILD_DIR/patcher/repair/repair_benchmark.exe" GRF_EXE="$BUILD_DIR/patcher/grf/grf_benchmark.exe" \
  TOOL_EXE="$BUILD_DIR/app/tovanel-tool.exe" WORK="$work" NGINX="$nginx_state" GRF_WORK="$BUILD_DIR/benchmark-grf"
python3 - <<'PY'
import os, re, shutil, statistics, subprocess, sys, time

bench, grf, tool, work, nginx = (os.environ[k] for k in ("BENCH_EXE", "GRF_EXE", "TOOL_EXE", "WORK", "NGINX"))
rounds = int(os.environ.get("ROUNDS", "3"))

def win(path):
    return "Z:" + path.replace("/", "\\")

def run(args):
    child = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    out = child.stdout.decode(errors="replace").replace("\r", "")
    if child.returncode != 0:
        sys.exit(f"failed: {' '.join(args)}\n{out}")
    return out

def reported(out):
    return float(re.search(r"^seconds ([0-9.]+)", out, re.M).group(1))

# The reference: the GRF benchmark's main archive, served by nginx, with its manifest.
ref = os.path.join(nginx, "www", "bench", "ref")
os.makedirs(ref, exist_ok=True)
archive = os.path.join(work, "main.grf")
kept = os.path.join(os.environ["GRF_WORK"], "main.grf")
if not os.path.exists(archive):
    if os.path.exists(kept):
        os.link(kept, archive)
    else:
        print(run(["wine", grf, "make-workload", win(archive), win(os.path.join(work, "patch.gpf")), "1"]), end="")
os.link(archive, os.path.join(ref, "data.grf"))
manifest = os.path.join(nginx, "www", "bench", "manifest.gz")
start = time.monotonic()
print(run(["wine", tool, "manifest", win(ref), win(manifest)]), end="")
print(f"== manifest made in {time.monotonic() - start:.1f} s, {os.path.getsize(manifest) / 1e6:.1f} MB")

rows = []
def row(what, seconds, floor_name, floor, memory):
    rows.append((what, seconds, floor_name, floor, memory))
    print(f"  {what}: {seconds:.3f} s, {floor_name} {floor:.3f} s, ratio {seconds / floor:.2f}, {memory}")

print("== verify")
floor, check, memory = [], [], ""
for _ in range(rounds):
    floor.append(reported(run(["wine", bench, "inflate-floor", win(archive)])))
    out = run(["wine", bench, "verify", win(manifest), win(ref)])
    check.append(reported(out))
    memory = re.search(r"allocator peak .*", out).group(0)
    print("  " + out.splitlines()[0])
row("verify of 500,000 entries", statistics.median(check), "inflating every entry once", statistics.median(floor), memory)

print("== repair of 100 entries")
game = os.path.join(work, "game")
port = open(os.path.join(nginx, "http_port")).read().strip()
url = f"http://127.0.0.1:{port}/bench/ref/data.grf"
fetch, curl, whole, alone = [], [], [], []
for _ in range(rounds):
    shutil.rmtree(game, ignore_errors=True)
    os.makedirs(game)
    shutil.copyfile(archive, os.path.join(game, "data.grf"))
    ranges_file = os.path.join(work, "ranges.txt")
    print("  " + run(["wine", bench, "damage", win(os.path.join(game, "data.grf")), "100", win(ranges_file)]).strip())
    # The copy is on the disk before the repair starts, as a player's archive is: the
    # commit's flush then writes the repair's own bytes, not the whole copy.
    subprocess.run(["sync"], check=True)
    ranges = [l.split() for l in open(ranges_file)]
    args = ["curl", "-s", "-f"]
    for i, (first, last) in enumerate(ranges):
        if i:
            args.append("--next")
        args += ["-s", "-f", "-r", f"{first}-{last}", "-o", "/dev/null", url]
    start = time.monotonic()
    subprocess.run(args, check=True)
    curl.append(time.monotonic() - start)
    alone.append(reported(run(["wine", bench, "fetch-ranges", url, win(ranges_file)])))
    out = run(["wine", bench, "repair", "http", f"127.0.0.1:{port}", "/bench/manifest.gz", "/bench/ref/", win(game)])
    fetch.append(reported(out))
    whole.append(float(re.search(r"whole repair ([0-9.]+)", out).group(1)))
    memory = re.search(r"allocator peak .*", out).group(0)
    print("  " + out.splitlines()[0] + "; " + re.search(r"fetching .*", out).group(0))
row("repair of 100 entries (fetch and write)", statistics.median(fetch), "curl of the same 100 ranges", statistics.median(curl), memory)
row("the same 100 ranges with the repair's range fetch alone", statistics.median(alone), "curl", statistics.median(curl), "")
print(f"  the whole repair with its check of 500,000 entries: {statistics.median(whole):.3f} s")

print()
print("| Measurement | Time | Floor | Floor time | Ratio | Peak memory |")
print("|---|---|---|---|---|---|")
for what, seconds, floor_name, floor, memory in rows:
    print(f"| {what} | {seconds:.3f} s | {floor_name} | {floor:.3f} s | {seconds / floor:.2f} | {memory} |")
PY
