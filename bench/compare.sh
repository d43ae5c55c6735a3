#!/usr/bin/env bash
# Sets blv's line index and search against wc -l and grep -F on the same
# files, in the same run, and prints a Markdown table of the ratios.
#
#   bench/compare.sh                 (THREADS=2 to use two threads, SIZE_MB=256
#                                     for smaller files, BUILD=dir for the build)
#
# The logs are generated once under bench/data/ (ignored by git): about 1 GiB
# of ~100-byte lines, in LF and in CR LF form; the only line holding the
# searched text is the last one.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD:-$root/build/release}
bench=$build/bench/blv_bench
data=$here/data
size_mb=${SIZE_MB:-1024}
threads=${THREADS:-0}
runs=${RUNS:-3}
needle="ZQXJ-UNIQUE-NEEDLE-7731"
needle_lower="zqxj-unique-needle-7731"

if [[ ! -x $bench ]]; then
  echo "no $bench: cmake --preset release -B $build && cmake --build $build --target blv_bench" >&2
  exit 1
fi
mkdir -p "$data"

now() { date +%s.%N; }
# The best of $runs timings of a shell command, in seconds.
best_time() {
  local best="" start end t
  for ((r = 0; r < runs; r++)); do
    start=$(now)
    bash -c "$1" >/dev/null
    end=$(now)
    t=$(echo "$end - $start" | bc -l)
    if [[ -z $best ]] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
  done
  printf '%.4f' "$best"
}
# The best of $runs values of key=seconds from blv_bench, and the last line of output.
best_blv() {
  local best="" out t
  for ((r = 0; r < runs; r++)); do
    out=$("$bench" "$@" --threads "$threads")
    t=$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$out")
    if [[ -z $best ]] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
  done
  printf '%s' "$out" >"$last_out"
  printf '%.4f' "$best"
}
field() { sed -E "s/.*$1=([^ ]+).*/\1/" <<<"$2"; }
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }

last_out=$(mktemp)
trap 'rm -f "$last_out"' EXIT

rows=()
notes=()
for form in lf crlf; do
  file=$data/log-$size_mb-$form.log
  if [[ ! -f $file ]]; then
    echo "generating $file" >&2
    "$bench" generate "$file" "$size_mb" "$form"
  fi
  cat "$file" >/dev/null  # warm the page cache
  name=$(basename "$file")

  wc_s=$(best_time "wc -l '$file'")
  blv_s=$(best_blv index "$file")
  rows+=("| $name: index vs \`wc -l\` | $blv_s s | $wc_s s | $(ratio "$blv_s" "$wc_s") |")
  notes+=("$name: $(field lines "$(cat "$last_out")") lines, index $(field bytes_per_line "$(cat "$last_out")") bytes/line, peak RSS $(field peak_rss_kib "$(cat "$last_out")") KiB")

  grep_s=$(best_time "grep -F '$needle' '$file' | cat")
  blv_s=$(best_blv search "$file" "$needle")
  [[ $(field outcome "$(cat "$last_out")") == found ]] || echo "search did not find the last line: $(cat "$last_out")" >&2
  rows+=("| $name: search vs \`grep -F\` | $blv_s s | $grep_s s | $(ratio "$blv_s" "$grep_s") |")

  grep_s=$(best_time "grep -F -i '$needle_lower' '$file' | cat")
  blv_s=$(best_blv search "$file" "$needle" --fold)
  [[ $(field outcome "$(cat "$last_out")") == found ]] || echo "folded search did not find the last line: $(cat "$last_out")" >&2
  rows+=("| $name: any-case search vs \`grep -F -i\` | $blv_s s | $grep_s s | $(ratio "$blv_s" "$grep_s") |")
done

cores=$(nproc)
echo
echo "Cores: $cores; blv threads: $([[ $threads == 0 ]] && echo "default (up to 8)" || echo "$threads"); best of $runs runs, page cache warm."
echo
echo "| file | blv | peer | ratio |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
printf -- '- %s\n' "${notes[@]}"
