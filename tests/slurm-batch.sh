#!/usr/bin/env bash
# The batch split over a real engine: a single-node Slurm (scripts/slurm-local) runs a plan's
# four shards as a job array; the tasks' exit codes, the merged log and the files written
# must be those of one "batch --jobs 1" over the same tree, a damaged file in it.
#   tests/slurm-batch.sh TESSARIN_CLI SLURM_LOCAL TEST_DATA
# Exit status 77 (skipped) only when Slurm cannot start here, with the reason.
set -euo pipefail
cli=$1
slurm_local=$2
data=$3

work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
    bash "$slurm_local" stop "$work/slurm" || true
    rm -rf "$work"
}
trap cleanup EXIT

status=0
bash "$slurm_local" start "$work/slurm" || status=$?
if [ "$status" -eq 77 ]; then
    echo "SKIPPED: Slurm cannot start on this machine (see the reason above)"
    exit 77
fi
[ "$status" -eq 0 ] || exit "$status"
# shellcheck disable=SC1091
. "$work/slurm/env"

# The tree: two pictures of one base name, a damaged file, pictures in a subfolder.
src=$work/src
mkdir -p "$src/tief" "$work/prog"
cp "$data/Foto.jpg" "$src/a.jpg"
cp "$data/Scan.png" "$src/a.png"
cp "$data/exif_Canon_40D.jpg" "$src/tief/b.jpg"
cp "$data/bmp3_24bit.bmp" "$src/tief/c.bmp"
cp "$data/lzw.tif" "$src/d.tif"
cp "$data/Foto.jpg" "$src/tief/e.jpg"
printf '\377\330 kein Bild' >"$src/tief/kaputt.jpg"
cat >"$work/prog/Standard.ini" <<'EOF'
[Settings]
showtext=1
createframe=1
[Wizard Section]
useorgstructure=0
createthumbnails=1
EOF
export TESSARIN_PROGRAM_DIR=$work/prog

fail() {
    echo "FAILED: $*"
    exit 1
}

"$cli" batch --search "$src" --output "$work/one" --jobs 1 >"$work/one.log" 2>/dev/null && one_status=0 || one_status=$?
[ "$one_status" -eq 1 ] || fail "one run ended with $one_status, not 1 (the damaged file)"
"$cli" batch --search "$src" --output "$work/many" --plan "$work/plan.txt" >/dev/null ||
    fail "planning failed"

cat >"$work/shard.sh" <<EOF
#!/usr/bin/env bash
exec "$cli" batch --from-plan "$work/plan.txt" --shard auto/4 --jobs 2 >"$work/shard-\$SLURM_ARRAY_TASK_ID.log"
EOF
chmod +x "$work/shard.sh"

job=$(sbatch --parsable --array=0-3 --chdir="$work" -o "$work/task-%a.out" "$work/shard.sh") ||
    fail "sbatch refused the array"
job=${job%%;*}
# sbatch --wait polls slowly; squeue is asked instead.
for _ in $(seq 1200); do
    [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] && break
    sleep 0.1
done
[ -z "$(squeue -h -j "$job" 2>/dev/null)" ] || fail "the array did not end within two minutes"

# Each task's exit code: 1 for the shard that holds the damaged file, 0 for the others.
damaged=$(awk -F'\t' '$3 ~ /kaputt\.jpg$/ { print $1 }' "$work/plan.txt")
[ -n "$damaged" ] || fail "the plan has no entry for the damaged file"
codes=$(scontrol show job "$job" | tr ' ' '\n' | awk -F= '
    $1 == "ArrayTaskId" { task = $2 }
    $1 == "ExitCode" { print task, $2 }' | sort -n)
expected=""
for k in 0 1 2 3; do
    if [ $((damaged % 4)) -eq "$k" ]; then code=1; else code=0; fi
    expected+="$k $code:0"$'\n'
done
[ "$codes"$'\n' = "$expected" ] || fail "exit codes of the tasks:
$codes
expected:
$expected"

"$cli" batch --merge-logs "$work/plan.txt" "$work"/shard-{0,1,2,3}.log >"$work/merged.log" &&
    merge_status=0 || merge_status=$?
[ "$merge_status" -eq 1 ] || fail "the merge ended with $merge_status, not 1 (the damaged file)"
diff "$work/one.log" "$work/merged.log" || fail "the merged log differs from one run's"
diff -r "$work/one" "$work/many" || fail "the files differ from one run's"
[ "$(find "$work/many" -type f | wc -l)" -ge 10 ] || fail "too few files written"

# A missing shard makes the merge fail: no log, the entries named.
"$cli" batch --merge-logs "$work/plan.txt" "$work"/shard-{0,1,2}.log >"$work/part.log" \
    2>"$work/part.err" && fail "the merge without shard 3 succeeded"
[ ! -s "$work/part.log" ] || fail "the merge without shard 3 printed a log"
grep -q "Kein Protokolleintrag" "$work/part.err" || fail "the merge without shard 3 named no entry"
echo "PASSED: 4 Slurm tasks gave the files and the log of one run"
