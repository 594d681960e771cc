#!/usr/bin/env bash
# Figures of the GRF archive code against their floors, measured in the same run:
#  - opening an archive of 500,000 entries, against reading and inflating its table alone
#    (the same program, one process per way so the allocator peaks stay apart);
#  - merging a patch of 20,000 entries and 500 MB into a 2 GB archive and committing,
#    against copying the patch's bytes with cp (and cp followed by sync, since the
#    commit flushes the archive to the disk).
# The archives are made by the benchmark program itself (entries of random bytes in
# zlib stored blocks). They take about 3 GB below BUILD_DIR/benchmark-grf.
#   BUILD_DIR=... patcher/grf/benchmarks/run_grf_benchmark.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
cmake --build "$BUILD_DIR" --target grf_benchmark >/dev/null
work="$BUILD_DIR/benchmark-grf"
mkdir -p "$work"
set +e
source "$here/scripts/wine_env.sh"
set -e
trap wine_env_stop EXIT
exe="$BUILD_DIR/patcher/grf/grf_benchmark.exe"
win() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }
run() { wine "$exe" "$@" 2>/dev/null </dev/null; }
seconds_of() { sed -n 's/^seconds //p'; }

run idle || true
if [ ! -f "$work/t500k.grf" ]; then run make-table "$(win "$work/t500k.grf")" 500000; fi
if [ ! -f "$work/main.grf" ] || [ ! -f "$work/patch.gpf" ]; then
  run make-merge "$(win "$work/main.grf")" "$(win "$work/patch.gpf")" 2048 500 20000
fi

echo "== open: $(du -m "$work/t500k.grf" | cut -f1) MB archive of 500,000 entries"
floor_out=$(run open "$(win "$work/t500k.grf")" floor)
open_out=$(run open "$(win "$work/t500k.grf")" readonly)
reuse_out=$(run open "$(win "$work/t500k.grf")" reuse)
printf '%s\n%s\n%s\n' "$floor_out" "$open_out" "$reuse_out" | grep -v '^seconds'
floor=$(seconds_of <<<"$floor_out")
python3 - "$floor" "$(seconds_of <<<"$open_out")" "$(seconds_of <<<"$reuse_out")" <<'PY'
import sys
floor, plain, reuse = map(float, sys.argv[1:])
print(f"ratio to inflating the table: read-only {plain / floor:.1f}, with the free map (as the handler opens) {reuse / floor:.1f}")
PY

echo "== merge: $(du -m "$work/patch.gpf" | cut -f1) MB patch of 20,000 entries into a $(du -m "$work/main.grf" | cut -f1) MB archive"
for round in 1 2 3; do
  cp "$work/main.grf" "$work/work.grf"
  sync
  rm -f "$work/copy.gpf"
  cp_times=$(python3 - "$work/patch.gpf" "$work/copy.gpf" <<'PY'
import os, resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(["cp", sys.argv[1], sys.argv[2]], check=True)
copied = time.monotonic() - start
subprocess.run(["sync"], check=True)
synced = time.monotonic() - start
rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(f"{copied:.3f} {synced:.3f} {rss / 1024:.1f}")
PY
)
  rm -f "$work/copy.gpf"
  sync
  copy_out=$(run copy "$(win "$work/patch.gpf")" "$(win "$work/copy.gpf")")
  rm -f "$work/copy.gpf"
  sync
  merge_out=$(run merge "$(win "$work/work.grf")" "$(win "$work/patch.gpf")")
  grep -v '^seconds' <<<"$merge_out"
  python3 - $cp_times "$(seconds_of <<<"$copy_out")" "$(seconds_of <<<"$merge_out")" <<'PY'
import sys
copied, synced, rss, wine_copy, merged = map(float, sys.argv[1:])
print(f"  cp {copied:.3f} s, cp and sync {synced:.3f} s (cp peak resident {rss:.1f} MiB), "
      f"the same bytes copied and flushed under Wine {wine_copy:.3f} s")
print(f"  ratio to cp {merged / copied:.1f}, to cp and sync {merged / synced:.1f}, "
      f"to the copy under Wine {merged / wine_copy:.1f}")
PY
done
rm -f "$work/work.grf"
