#!/usr/bin/env bash
# Sets blv beside the tools a user would otherwise reach for, and beside what
# the machine can do at all, on the same files in one run, and prints the
# figures as Markdown tables.
#
#   bench/compare.sh            the full run (about 4 minutes for the plain
#                               logs; the compressed ones take far longer:
#                               the 1 GiB log is first compressed four ways,
#                               and bzip2 alone decodes it in half a minute)
#   QUICK=1 bench/compare.sh    fewer repeats, no 10 GiB log
#
# What it measures:
# - On 1 GiB logs of ~100-byte lines, LF and CR LF, pinned with taskset to
#   1, 2, 4 and 8 CPUs: the ceilings (`cat` to /dev/null, and blv_pread_count,
#   which only preads the blocks on as many threads as CPUs and counts the
#   line feeds), `wc -l`, `grep -F`, `grep -F -i` (in C.UTF-8 and in C),
#   `rg -F`, `rg -F -i`, and blv's index build and search (blv_bench) twice:
#   with the threads blv chooses itself and with one thread per CPU. The
#   searched text is on the last line only; the searches start at line 1.
# - The threads blv starts on each CPU set (its clone calls, under strace).
# - A 10 GiB log on the largest CPU set: the times and the peak memory
#   (VmHWM, by /usr/bin/time) of every tool, and of the real viewer in a
#   pseudo-terminal going to the end and searching.
# - The real viewer in a pseudo-terminal (tests/e2e/blv_pagedown_bench): a
#   Page Down from key to settled screen, the bytes and the write calls it
#   sends, and the peak memory of a viewing.
# - A compressed log: the 1 GiB LF log compressed with `gzip -6`, its first
#   open on 1 and 2 CPUs against the decoder alone (blv_bench inflate) and
#   `zcat | wc -l`, the search after the load, reads at random offsets, the
#   viewer's Page Down, End and Home and its peak memory, and the peak memory
#   of viewing a .gz of 10 GiB of text.
# - The same log as bzip2 -9, xz with 16 MiB blocks and zstd: the first open
#   on 1 CPU against `bzcat`, `xz -dc -T1` and `zstd -dc` on that CPU, then
#   the first open and the search after it on every CPU, with peak memory.
# - A growing log and a log rewritten in place, when blv_bench offers them
#   (`blv_bench grow FILE --mib 1`, `blv_bench rewritten-search FILE TEXT`):
#   the one key that extends the index over 1 MiB appended to the 1 GiB log,
#   and the search after a byte was rewritten in place against the normal one.
#
# Every figure is the median of RUNS runs; in each round every tool runs once,
# in an order that rotates from round to round, so a burst of load elsewhere
# falls on all of them alike. The page cache is warmed before a file's rounds.
#
# Settings: QUICK=1; RUNS (7, QUICK 3); CPUS ("1 2 4 8"); DATA, where the logs
# live (BUILD/benchdata; the 1 GiB logs are kept for the next run, the big one
# is deleted at the end unless KEEP_BIG=1); BIG_MIB, the big one's size (10240);
# BUILD (build/release); OUT, a file the tables are also written to.
set -euo pipefail
shopt -s inherit_errexit
# The peers in the locale of a user's terminal; grep -i folds case by the
# locale's rules there, so it is measured in the C locale as well.
export LC_ALL=C.UTF-8

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD:-$root/build/release}
bench=$build/bench/blv_bench
probe=$build/bench/blv_pread_count
pagedown=$build/tests/e2e/blv_pagedown_bench
data=${DATA:-$build/benchdata}
quick=${QUICK:-0}
runs=${RUNS:-$([[ $quick == 1 ]] && echo 3 || echo 7)}
read -r -a cpu_counts <<<"${CPUS:-1 2 4 8}"
presses=$([[ $quick == 1 ]] && echo 30 || echo 100)
big_mib=${BIG_MIB:-10240}
needle="ZQXJ-UNIQUE-NEEDLE-7731"
needle_lower="zqxj-unique-needle-7731"

for tool in "$bench" "$pagedown"; do
  if [[ ! -x $tool ]]; then
    echo "no $tool: make build (or cmake --build --preset release)" >&2
    exit 1
  fi
done
for tool in taskset strace rg grep wc /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare.sh needs $tool" >&2; exit 1; }
done
have_probe=0
[[ -x $probe ]] && have_probe=1
mkdir -p "$data"
scratch=$(mktemp -d)
big_file=$data/log-$big_mib-lf.log
cleanup() {
  rm -rf "$scratch"
  [[ ${KEEP_BIG:-0} == 1 ]] || rm -f "$big_file" "$big_file.part"
}
trap cleanup EXIT

say() { echo "compare.sh: $*" >&2; }

# The CPUs this script may use, one number a line, from a list like "0-3,8".
allowed_cpus() {
  local list part
  list=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
  IFS=, read -r -a parts <<<"$list"
  for part in "${parts[@]}"; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}
mapfile -t cpus < <(allowed_cpus)
# The first n allowed CPUs as a taskset list.
cpu_set() { local IFS=,; echo "${cpus[*]:0:$1}"; }

# A log of size MiB in form lf or crlf, generated once (under another name
# until it is whole, so a run that was stopped leaves no short file behind).
log_file() {
  local file=$data/log-$1-$2.log
  if [[ ! -f $file ]]; then
    say "generating $file"
    "$bench" generate "$file.part" "$1" "$2" >&2
    mv "$file.part" "$file"
  fi
  echo "$file"
}

# The value of name=value among the words of a line.
field() { sed -nE "s/(^|.* )$1=([^ ]+).*/\\2/p" <<<"$2"; }

# One run of tool on file, pinned to the CPU list, with n threads where the
# tool takes a count: prints "seconds peak_kib". The peers are timed from
# outside (their start included, about a millisecond); blv_bench and the probe
# time their own work, from the open file on.
run_tool() {
  local tool=$1 file=$2 list=$3 n=$4 out start seconds
  local -a pin=(/usr/bin/time -f %M -o "$scratch/kib" taskset -c "$list")
  start=$EPOCHREALTIME
  case $tool in
    cat) "${pin[@]}" cat "$file" >/dev/null ;;
    wc) "${pin[@]}" wc -l "$file" >/dev/null ;;
    # A pipe, not /dev/null: GNU grep stops at the first match when its
    # output is thrown away.
    grep) "${pin[@]}" grep -F "$needle" "$file" | cat >/dev/null ;;
    grep_i) "${pin[@]}" grep -F -i "$needle_lower" "$file" | cat >/dev/null ;;
    grep_i_c) LC_ALL=C "${pin[@]}" grep -F -i "$needle_lower" "$file" | cat >/dev/null ;;
    rg) "${pin[@]}" rg -F "$needle" "$file" | cat >/dev/null ;;
    rg_i) "${pin[@]}" rg -F -i "$needle_lower" "$file" | cat >/dev/null ;;
    probe) out=$("${pin[@]}" "$probe" "$file" "$n") ;;
    index_own) out=$("${pin[@]}" "$bench" index "$file") ;;
    index_n) out=$("${pin[@]}" "$bench" index "$file" --threads "$n") ;;
    search_own) out=$("${pin[@]}" "$bench" search "$file" "$needle") ;;
    search_n) out=$("${pin[@]}" "$bench" search "$file" "$needle" --threads "$n") ;;
    fold_own) out=$("${pin[@]}" "$bench" search "$file" "$needle_lower" --fold) ;;
    fold_n) out=$("${pin[@]}" "$bench" search "$file" "$needle_lower" --fold --threads "$n") ;;
    zcat_wc) "${pin[@]}" sh -c 'zcat -- "$1" | wc -l' sh "$file" >/dev/null ;;
    igzip) "${pin[@]}" igzip -dc "$file" >/dev/null ;;
    inflate) out=$("${pin[@]}" "$bench" inflate "$file") ;;
    bzcat) "${pin[@]}" bzcat -- "$file" >/dev/null ;;
    xzcat) "${pin[@]}" xz -dc -T1 -- "$file" >/dev/null ;;
    zstdcat) "${pin[@]}" zstd -dcq -- "$file" >/dev/null ;;
  esac
  seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", b - a }')
  case $tool in
    probe) seconds=${out#* } ;;
    index_* | search_* | fold_* | inflate) seconds=$(field seconds "$out") ;;
  esac
  if [[ $tool == search_* || $tool == fold_* ]] && [[ $(field outcome "$out") != found ]]; then
    say "$tool did not find the last line of $file: $out"
    exit 1
  fi
  echo "$seconds $(tail -n 1 "$scratch/kib")"
}

# The median of the numbers given.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { if (NR == 0) exit; if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

declare -A times peaks
# Rounds of the tools on file at n CPUs; the figures go to times[key/tool] and
# peaks[key/tool] (the largest).
measure() {
  local key=$1 file=$2 n=$3 rounds=$4 list r k tool result
  shift 4
  local -a tools=("$@")
  list=$(cpu_set "$n")
  for ((r = 0; r < rounds; r++)); do
    for ((k = 0; k < ${#tools[@]}; k++)); do
      tool=${tools[$(((k + r) % ${#tools[@]}))]}
      result=$(run_tool "$tool" "$file" "$list" "$n")
      times[$key/$tool]+=" ${result% *}"
      local kib=${result#* }
      if ((kib > ${peaks[$key/$tool]:-0})); then peaks[$key/$tool]=$kib; fi
    done
  done
}
# The median seconds of key/tool with three decimals, or "–" when not measured.
secs() {
  local m
  # shellcheck disable=SC2086  # the runs are a list of words
  m=$(median ${times[$1]:-})
  if [[ -z $m ]]; then echo "–"; else printf '%.3f' "$m"; fi
}
# The ratio of the medians of two keys.
ratio() {
  local a b
  a=$(secs "$1")
  b=$(secs "$2")
  if [[ $a == – || $b == – ]]; then echo "–"; else awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }'; fi
}
mib() { awk -v k="${peaks[$1]:-0}" 'BEGIN { if (k == 0) print "–"; else printf "%.1f MiB", k / 1024 }'; }

# The threads a run of blv_bench with these arguments starts on the CPU list.
clones() {
  local list=$1
  shift
  strace -f -qq -c -e trace=clone,clone3 -o "$scratch/strace" taskset -c "$list" "$bench" "$@" >/dev/null
  awk '$NF == "clone" || $NF == "clone3" { n += $4 } END { print n + 0 }' "$scratch/strace"
}
# The threads blv_bench starts on the CPU list: "index / search".
threads_started() {
  local file=$1 list=$2 index total
  index=$(clones "$list" index "$file")
  total=$(clones "$list" search "$file" "$needle")
  echo "$index / $((total - index))"
}

# The same count of lines from wc, the probe and blv_bench, or the run stops:
# a ratio against a tool that read something else would mean nothing.
check_counts() {
  local file=$1 wc_lines blv_lines probe_lines
  wc_lines=$(wc -l <"$file")
  blv_lines=$(field lines "$("$bench" index "$file")")
  if ((blv_lines != wc_lines)); then
    say "blv_bench counts $blv_lines lines in $file, wc -l $wc_lines"
    exit 1
  fi
  if ((have_probe)); then
    probe_lines=$("$probe" "$file" 1)
    if [[ ${probe_lines%% *} != "$wc_lines" ]]; then
      say "blv_pread_count counts ${probe_lines%% *} line ends in $file, wc -l $wc_lines"
      exit 1
    fi
  fi
  echo "$wc_lines"
}

# The viewer's figures on file from blv_pagedown_bench, as name=value words.
declare -A viewer
view_figures() {
  local key=$1 file=$2 count=$3 out
  out=$(taskset -c "$(cpu_set "${cpu_counts[-1]}")" "$pagedown" "$file" "$count" "$needle")
  viewer[$key/load]=$(sed -nE 's/^load to page 1 +([0-9.]+) s/\1/p' <<<"$out")
  viewer[$key/ms]=$(sed -nE 's/^key to settled +mean ([0-9.]+) ms.*/\1/p' <<<"$out")
  viewer[$key/bytes]=$(sed -nE 's/^bytes per press mean ([0-9.]+).*/\1/p' <<<"$out")
  viewer[$key/writes]=$(sed -nE 's/^writes per press mean ([0-9.]+).*/\1/p' <<<"$out")
  viewer[$key/search]=$(sed -nE 's/^end, top, search ([0-9.]+) s.*/\1/p' <<<"$out")
  viewer[$key/peak]=$(sed -nE 's/^peak memory +([0-9]+) KiB/\1/p' <<<"$out")
  viewer[$key/median]=$(sed -nE 's/^key to settled +median ([0-9.]+) ms.*/\1/p' <<<"$out")
  viewer[$key/end]=$(sed -nE 's/^end key +([0-9.]+) ms.*/\1/p' <<<"$out")
  viewer[$key/home]=$(sed -nE 's/^home key +([0-9.]+) ms.*/\1/p' <<<"$out")
  viewer[$key/end_again]=$(sed -nE 's/^end key again +([0-9.]+) ms.*/\1/p' <<<"$out")
}

started=$EPOCHREALTIME
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
tools=(cat wc index_own index_n grep rg search_own search_n grep_i grep_i_c rg_i fold_own fold_n)
if ((have_probe)); then tools=(probe "${tools[@]}"); fi
usable=()
for n in "${cpu_counts[@]}"; do
  if ((n > ${#cpus[@]})); then
    say "only ${#cpus[@]} CPUs allowed: no column for $n"
  else
    usable+=("$n")
  fi
done
cpu_counts=("${usable[@]}")

declare -A lines started_threads
for form in lf crlf; do
  file=$(log_file 1024 "$form")
  lines[$form]=$(check_counts "$file")
  cat "$file" >/dev/null
  for n in "${cpu_counts[@]}"; do
    say "1 GiB $form on $n CPUs: $runs rounds"
    measure "$form/$n" "$file" "$n" "$runs" "${tools[@]}"
    if [[ $form == lf ]]; then started_threads[$n]=$(threads_started "$file" "$(cpu_set "$n")"); fi
  done
done

say "the viewer on the 1 GiB CR LF log"
view_figures crlf "$(log_file 1024 crlf)" "$presses"

# The growing log and the log rewritten in place, measured by blv_bench on a
# copy of the 1 GiB log: both change the file and put it back, and a run that
# is stopped half-way must not leave the shared log changed.
growth=0
usage=$("$bench" 2>&1 || true)
if [[ $usage == *"blv_bench grow"* ]]; then
  growth=1
  n=${cpu_counts[-1]}
  say "a growing and a rewritten log on $n CPUs: $runs rounds"
  cp "$(log_file 1024 lf)" "$scratch/grow.log"
  declare -A growing
  for ((r = 0; r < runs; r++)); do
    out=$(taskset -c "$(cpu_set "$n")" "$bench" grow "$scratch/grow.log" --mib 1)
    if [[ $(field reached_end "$out") != 1 ]]; then say "the extension did not reach the end: $out"; exit 1; fi
    for name in seconds over_scan_seconds idle_seconds; do growing[$name]+=" $(field "$name" "$out")"; done
    out=$(taskset -c "$(cpu_set "$n")" "$bench" rewritten-search "$scratch/grow.log" "$needle")
    if [[ $(field same_result "$out") != 1 ]]; then say "the rewritten file was searched wrongly: $out"; exit 1; fi
    growing[rewritten]+=" $(field seconds "$out")"
    growing[normal]+=" $(field normal_seconds "$out")"
  done
  rm -f "$scratch/grow.log"
fi

# A compressed log: the 1 GiB LF log compressed with gzip -6 (made once and
# kept beside it), viewed as its text, against the decoder alone decoding it
# to memory on one thread (blv_bench inflate: ISA-L's inflate, as blv reads
# it), `zcat | wc -l` and `igzip -dc`; then the viewer on it, and the peak
# memory of viewing a .gz of 10 GiB of text (ten copies of it as members, one
# after another, made for the run and deleted).
compressed=0
if [[ $usage == *"blv_bench inflate"* ]] && command -v gzip >/dev/null; then
  compressed=1
  gz_file=$data/log-1024-lf.log.gz
  if [[ ! -f $gz_file ]]; then
    say "compressing $gz_file with gzip -6"
    gzip -6 -c "$(log_file 1024 lf)" >"$gz_file.part"
    mv "$gz_file.part" "$gz_file"
  fi
  cat "$gz_file" >/dev/null
  have_igzip=0
  command -v igzip >/dev/null && have_igzip=1
  gz_one=(inflate index_own zcat_wc)
  ((have_igzip)) && gz_one+=(igzip)
  say "the compressed log on 1 CPU: $runs rounds"
  measure "gz/1" "$gz_file" 1 "$runs" "${gz_one[@]}"
  if ((${#cpus[@]} >= 2)); then
    say "the compressed log on 2 CPUs: $runs rounds"
    measure "gz/2" "$gz_file" 2 "$runs" index_own
  fi
  n=${cpu_counts[-1]}
  say "the compressed log on $n CPUs: $runs rounds"
  measure "gz/$n" "$gz_file" "$n" "$runs" search_own zcat_wc
  gz_reads=$(taskset -c "$(cpu_set "$n")" "$bench" random-reads "$gz_file")
  say "the viewer on the compressed log"
  view_figures gz "$gz_file" "$presses"
  if [[ $quick != 1 ]]; then
    say "the viewer on a .gz of 10 GiB of text"
    for ((k = 0; k < 10; k++)); do cat "$gz_file"; done >"$scratch/ten.gz"
    view_figures gzbig "$scratch/ten.gz" 10
    rm -f "$scratch/ten.gz"
  fi
fi

# The other formats: the 1 GiB LF log compressed once by each tool (kept
# beside it): bzip2 -9, xz with 16 MiB blocks (a layout it can be read
# anywhere in) and zstd at its default level; the first open on 1 CPU against
# the format's own decoder to /dev/null on that CPU, then the first open and
# a search to the last line after it on every CPU. Three rounds at most:
# bzip2 decodes a GiB in half a minute.
others=()
declare -A other_tool other_file
other_runs=$((runs < 3 ? runs : 3))
for spec in "bz2|bzip2 -9 -c|bzcat" "xz|xz -T0 --block-size=16MiB -c|xzcat" "zst|zstd -q -T0 -c|zstdcat"; do
  IFS='|' read -r ext make tool <<<"$spec"
  command -v "${make%% *}" >/dev/null || continue
  other=$data/log-1024-lf.log.$ext
  if [[ ! -f $other ]]; then
    say "compressing $other with $make"
    # shellcheck disable=SC2086  # the command and its options are words
    $make "$(log_file 1024 lf)" >"$other.part"
    mv "$other.part" "$other"
  fi
  cat "$other" >/dev/null
  say "the .$ext log on 1 CPU: $other_runs rounds"
  measure "$ext/1" "$other" 1 "$other_runs" index_own "$tool"
  n=${cpu_counts[-1]}
  say "the .$ext log on $n CPUs: $other_runs rounds"
  measure "$ext/$n" "$other" "$n" "$other_runs" index_own search_own
  others+=("$ext")
  other_tool[$ext]=$tool
  other_file[$ext]=$other
done

big=0
if [[ $quick != 1 ]]; then
  big=1
  n=${cpu_counts[-1]}
  file=$(log_file "$big_mib" lf)
  lines[big]=$(check_counts "$file")
  cat "$file" >/dev/null
  say "$((big_mib / 1024)) GiB on $n CPUs: 3 rounds"
  big_tools=(cat wc index_own grep rg search_own)
  if ((have_probe)); then big_tools=(probe "${big_tools[@]}"); fi
  measure "big/$n" "$file" "$n" 3 "${big_tools[@]}"
  say "the viewer on the $((big_mib / 1024)) GiB log"
  view_figures big "$file" 10
  rm -f "$file"
fi

load_after=$(cut -d' ' -f1-3 /proc/loadavg)
elapsed=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }')

# The tables.
row() {
  local line="|" cell
  for cell in "$@"; do line+=" $cell |"; done
  echo "$line"
}
# The line under a header of n cells.
rule() {
  local line="|" k
  for ((k = 0; k < $1; k++)); do line+="---|"; done
  echo "$line"
}
cpu_header() {
  local -a cells=("$1")
  local n
  for n in "${cpu_counts[@]}"; do
    if ((n == 1)); then cells+=("1 CPU"); else cells+=("$n CPUs"); fi
  done
  row "${cells[@]}"
  rule "${#cells[@]}"
}
# A row of medians or ratios over the CPU sets: label, then a function of the key.
cpu_row() {
  local label=$1 form=$2 n
  shift 2
  local -a cells=("$label")
  for n in "${cpu_counts[@]}"; do cells+=("$("$@" "$form/$n")"); done
  row "${cells[@]}"
}
s_of() { local tool=$1; shift; local v; v=$(secs "$1/$tool"); [[ $v == – ]] && echo "–" || echo "$v s"; }
r_of() { ratio "$3/$1" "$3/$2"; }
commas() { sed -E ':a; s/([0-9])([0-9]{3})($|,)/\1,\2\3/; ta' <<<"$1"; }
# The median of the growing-log runs of name.
grown() {
  # shellcheck disable=SC2086  # the runs are a list of words
  median ${growing[$1]}
}
ms() { awk -v s="$1" 'BEGIN { printf "%.3f ms", s * 1000 }'; }
kib_as_mib() { awk -v k="$1" 'BEGIN { if (k == "") print "–"; else printf "%.1f MiB", k / 1024 }'; }

{
  model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
  echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC') on blv $(git -C "$root" describe --always --dirty 2>/dev/null || echo '?');"
  echo "$(nproc --all) CPUs ($model), $(awk '/MemTotal/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo) GiB."
  echo "Medians of $runs runs, tools alternated, page cache warm; load average $load_before before,"
  echo "$load_after after; $elapsed s in all. The ratios set blv, with the threads it chooses, against"
  echo "the tool named."
  for form in lf crlf; do
    echo
    name=$([[ $form == lf ]] && echo "LF" || echo "CR LF")
    cpu_header "1 GiB, $name, $(commas "${lines[$form]}") lines"
    cpu_row "\`cat\` to /dev/null" "$form" s_of cat
    if ((have_probe)); then cpu_row "pread-and-count probe" "$form" s_of probe; fi
    cpu_row "\`wc -l\`" "$form" s_of wc
    cpu_row "blv index, threads it chooses" "$form" s_of index_own
    cpu_row "blv index, a thread a CPU" "$form" s_of index_n
    if ((have_probe)); then cpu_row "**index ÷ probe**" "$form" r_of index_own probe; fi
    cpu_row "**index ÷ \`wc -l\`**" "$form" r_of index_own wc
    cpu_row "\`grep -F\`" "$form" s_of grep
    cpu_row "\`rg -F\`" "$form" s_of rg
    cpu_row "blv search, threads it chooses" "$form" s_of search_own
    cpu_row "blv search, a thread a CPU" "$form" s_of search_n
    cpu_row "**search ÷ \`grep -F\`**" "$form" r_of search_own grep
    cpu_row "**search ÷ \`rg -F\`**" "$form" r_of search_own rg
    cpu_row "\`grep -F -i\`" "$form" s_of grep_i
    cpu_row "\`LC_ALL=C grep -F -i\`" "$form" s_of grep_i_c
    cpu_row "\`rg -F -i\`" "$form" s_of rg_i
    cpu_row "blv any-case search, threads it chooses" "$form" s_of fold_own
    cpu_row "blv any-case search, a thread a CPU" "$form" s_of fold_n
    cpu_row "**any-case ÷ \`grep -F -i\`**" "$form" r_of fold_own grep_i
    cpu_row "**any-case ÷ C-locale \`grep -F -i\`**" "$form" r_of fold_own grep_i_c
    cpu_row "**any-case ÷ \`rg -F -i\`**" "$form" r_of fold_own rg_i
    if [[ $form == lf ]]; then
      cells=("threads blv starts: index / search")
      for n in "${cpu_counts[@]}"; do cells+=("${started_threads[$n]}"); done
      row "${cells[@]}"
    fi
  done
  if ((!have_probe)); then
    echo
    echo "No pread-and-count probe in this build ($probe): its rows are left out."
  fi

  if ((big)); then
    n=${cpu_counts[-1]}
    echo
    row "$((big_mib / 1024)) GiB, LF, $(commas "${lines[big]}") lines, $n CPUs" "seconds" "peak memory"
    rule 3
    big_row() { row "$1" "$(s_of "$2" "big/$n")" "$(mib "big/$n/$2")"; }
    big_row "\`cat\` to /dev/null" cat
    if ((have_probe)); then big_row "pread-and-count probe" probe; fi
    big_row "\`wc -l\`" wc
    big_row "blv index, threads it chooses" index_own
    big_row "\`grep -F\`" grep
    big_row "\`rg -F\`" rg
    big_row "blv search, threads it chooses (after its index)" search_own
    row "blv viewer in a pty: load to the first page" "${viewer[big/load]} s" "–"
    row "then End, Home and a search to the last line" "${viewer[big/search]} s" \
      "$(kib_as_mib "${viewer[big/peak]}") (the viewing)"
    echo
    ratios="index ÷ \`wc -l\` $(ratio "big/$n/index_own" "big/$n/wc")"
    if ((have_probe)); then ratios="index ÷ probe $(ratio "big/$n/index_own" "big/$n/probe"), $ratios"; fi
    echo "Ratios: $ratios, search ÷ \`grep -F\` $(ratio "big/$n/search_own" "big/$n/grep")," \
      "search ÷ \`rg -F\` $(ratio "big/$n/search_own" "big/$n/rg")."
    echo "Peak memory is the most resident memory (VmHWM); rg maps the file, so its figure"
    echo "counts the pages of the file it has read."
  fi

  echo
  row "blv viewer in a pty, 1 GiB CR LF log" "figure"
  rule 2
  row "Page Down, key to settled screen (mean of $presses)" "${viewer[crlf/ms]} ms"
  row "bytes written per Page Down" "${viewer[crlf/bytes]}"
  row "write calls per Page Down" "${viewer[crlf/writes]}"
  row "load to the first page" "${viewer[crlf/load]} s"
  row "End, Home, search to the last line" "${viewer[crlf/search]} s"
  row "peak memory of the viewing (VmHWM)" "$(kib_as_mib "${viewer[crlf/peak]}")"

  if ((compressed)); then
    n=${cpu_counts[-1]}
    decode=$(secs "gz/1/inflate")
    per() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "–" || b == "–" || b == 0) print "–"; else printf "%.2f", a / b }'; }
    echo
    row "1 GiB LF log as \`gzip -6\` ($(commas "$(stat -c %s "$gz_file")") bytes), its text" "figure"
    rule 2
    row "the decoder alone, to memory, one thread (ISA-L, \`blv_bench inflate\`)" "$decode s"
    row "\`zcat FILE | wc -l\`, 1 CPU" "$(secs gz/1/zcat_wc) s"
    row "\`zcat FILE | wc -l\`, $n CPUs" "$(secs "gz/$n/zcat_wc") s"
    if ((have_igzip)); then row "\`igzip -dc FILE\` to /dev/null, 1 CPU" "$(secs gz/1/igzip) s"; fi
    row "blv first open (index), 1 CPU" "$(secs gz/1/index_own) s"
    row "**first open ÷ the decoder alone**, 1 CPU" "$(ratio gz/1/index_own gz/1/inflate)"
    row "**first open ÷ \`zcat | wc -l\`**, 1 CPU" "$(ratio gz/1/index_own gz/1/zcat_wc)"
    if ((${#cpus[@]} >= 2)); then
      row "blv first open (index), 2 CPUs (the count beside the decode)" "$(secs gz/2/index_own) s"
      row "**first open ÷ the decoder alone**, 2 CPUs" "$(per "$(secs gz/2/index_own)" "$decode")"
    fi
    row "blv search to the last line after the load, $n CPUs" "$(secs "gz/$n/search_own") s"
    row "**search ÷ the decoder alone**" "$(per "$(secs "gz/$n/search_own")" "$decode")"
    row "64 KiB read at a random offset, each from an access point: median / max" \
      "$(field median_ms "$gz_reads") / $(field max_ms "$gz_reads") ms (points $(field stretch_mib "$gz_reads") MiB apart)"
    row "viewer: Page Down, key to settled screen, median of $presses" "${viewer[gz/median]} ms"
    row "viewer: End after the load / Home / End again after a search and Home" \
      "${viewer[gz/end]} / ${viewer[gz/home]} / ${viewer[gz/end_again]} ms"
    row "viewer: load to the first page" "${viewer[gz/load]} s"
    row "viewer: peak memory (load, Page Downs, End, Home, a search)" "$(kib_as_mib "${viewer[gz/peak]}")"
    if [[ -n ${viewer[gzbig/peak]:-} ]]; then
      row "viewer: peak memory on a .gz of 10 GiB of text (ten members)" "$(kib_as_mib "${viewer[gzbig/peak]}")"
    fi
  else
    echo
    echo "No compressed-log measurements in this build (blv_bench inflate) or no gzip."
  fi

  if ((${#others[@]} > 0)); then
    n=${cpu_counts[-1]}
    echo
    row "1 GiB LF log in the other formats" "bytes" "the format's decoder, 1 CPU" \
      "blv first open, 1 CPU" "**÷ the decoder**" "peak memory" "first open, $n CPUs" \
      "search after it, $n CPUs" "peak memory"
    rule 9
    for ext in "${others[@]}"; do
      tool=${other_tool[$ext]}
      row ".$ext" "$(commas "$(stat -c %s "${other_file[$ext]}")")" "\`$tool\` $(secs "$ext/1/$tool") s" \
        "$(secs "$ext/1/index_own") s" "$(ratio "$ext/1/index_own" "$ext/1/$tool")" \
        "$(mib "$ext/1/index_own")" "$(secs "$ext/$n/index_own") s" "$(secs "$ext/$n/search_own") s" \
        "$(mib "$ext/$n/search_own")"
    done
  fi

  echo
  if ((growth)); then
    rewritten=$(grown rewritten)
    normal=$(grown normal)
    row "Growing and rewritten 1 GiB LF log, ${cpu_counts[-1]} CPUs" "figure"
    rule 2
    row "one key that extends the index over 1 MiB appended" "$(ms "$(grown seconds)")"
    row "of which beyond the scan of the 1 MiB at index speed" "$(ms "$(grown over_scan_seconds)")"
    row "the same key when nothing was appended" "$(ms "$(grown idle_seconds)")"
    row "search after a byte was rewritten in place" "$(printf '%.3f s' "$rewritten")"
    row "the normal search of the same file" "$(printf '%.3f s' "$normal")"
    row "**rewritten ÷ normal**" "$(awk -v a="$rewritten" -v b="$normal" 'BEGIN { printf "%.2f", a / b }')"
  else
    echo "No growing-log measurements in this build (blv_bench grow, blv_bench rewritten-search)."
  fi
} | tee ${OUT:+"$OUT"}
