#!/usr/bin/env bash
# The end-to-end benchmark: velmora-cube's build, open and pivot commands on the demo's sales
# data at 1M and 10M rows, side by side with a peer, an in-memory columnar SQL engine that loads
# the same CSV and computes the same W2 aggregation as a GROUP BY CUBE. Each step runs ROUNDS
# times as a process of its own; the table gives the median seconds and the largest peak
# resident size of the rounds. Files are read warm (the page cache holds them after the first
# round).
#
# Usage: bench/endtoend/run.sh [BUILD_DIR]   (default build/release: a Release build with the
#        velmora-cube target built)
# Environment: ROWS (default "1000000 10000000"), ROUNDS (default 5), DATA (the generated data
#        and cubes, default BUILD_DIR/endtoend-data), PEER=0 to leave the peer out, PIN (the two
#        cores of the two-thread steps, default 0,1).
#
# The peer is installed on first use into BUILD_DIR/peer with npm; it is a tool of this
# benchmark only, never of the product.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
rows_list=${ROWS:-1000000 10000000}
rounds=${ROUNDS:-5}
data=${DATA:-$build/endtoend-data}
pin=${PIN:-0,1}
cli=$build/src/cli/velmora-cube
map=bench/endtoend/sales.xml
cores=$(nproc)

if [ ! -x "$cli" ]; then
  echo "no $cli: configure and build a Release build first:" >&2
  echo "  cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build $build --target velmora-cube" >&2
  exit 1
fi
for tool in /usr/bin/time taskset; do
  command -v "$tool" >/dev/null || { echo "the benchmark needs $tool" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The peer: installed once into BUILD_DIR/peer; without node, npm or the registry the peer's
# steps are left out and the table says so.
peer_dir=$build/peer
peer=""
if [ "${PEER:-1}" != 0 ]; then
  if [ ! -d "$peer_dir/node_modules/@duckdb/node-api" ]; then
    if command -v npm >/dev/null && command -v node >/dev/null; then
      echo "installing the peer (@duckdb/node-api) into $peer_dir ..." >&2
      mkdir -p "$peer_dir"
      npm install --prefix "$peer_dir" --no-audit --no-fund @duckdb/node-api >"$tmp/npm.log" 2>&1 ||
        { echo "cannot install the peer with npm (see below); its steps are left out" >&2
          tail -5 "$tmp/npm.log" >&2; }
    else
      echo "node and npm are needed for the peer; its steps are left out" >&2
    fi
  fi
  if [ -d "$peer_dir/node_modules/@duckdb/node-api" ]; then
    cp bench/endtoend/peer.mjs "$peer_dir/peer.mjs"
    peer=$peer_dir/peer.mjs
  fi
fi

# Results: one line per step in $tmp/table (step, rows, threads, seconds, MB), and the medians
# by key in $tmp/values ("KEY SECONDS").
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
record() { # KEY STEP ROWS THREADS SECONDS MB
  echo "$1 $5" >>"$tmp/values"
  printf '%-34s %9s %7s %10.3f %9.0f\n' "$2" "$3" "$4" "$5" "$6" >>"$tmp/table"
}
value() { awk -v k="$1" '$1 == k { print $2 }' "$tmp/values"; }

# measure KEY STEP ROWS THREADS COMMAND...: the wall time of the whole process.
measure() {
  local key=$1 step=$2 rows=$3 threads=$4
  shift 4
  : >"$tmp/times"
  : >"$tmp/mems"
  for ((r = 0; r < rounds; r++)); do
    local t0 t1
    t0=$(date +%s%N)
    if ! /usr/bin/time -f '%M' -o "$tmp/rss" "$@" >"$tmp/out" 2>"$tmp/err"; then
      echo "failed: $*" >&2
      head -5 "$tmp/err" >&2
      exit 1
    fi
    t1=$(date +%s%N)
    echo "$(((t1 - t0) / 1000))e-6" >>"$tmp/times"
    tail -1 "$tmp/rss" >>"$tmp/mems"
  done
  record "$key" "$step" "$rows" "$threads" "$(median <"$tmp/times")" \
    "$(sort -n "$tmp/mems" | tail -1 | awk '{ print $1 / 1024 }')"
}

# measure_peer KEY ROWS THREADS MODE CSV [PIN]: the peer's own timings of the load and of the
# query, taken inside its process.
measure_peer() {
  local key=$1 rows=$2 threads=$3 mode=$4 csv=$5 cpus=${6:-}
  local run=(node "$peer" "$mode" "$csv")
  [ -n "$cpus" ] && run=(taskset -c "$cpus" node "$peer" "$mode" "$csv" "$threads")
  : >"$tmp/loads"
  : >"$tmp/cubes"
  : >"$tmp/mems"
  for ((r = 0; r < rounds; r++)); do
    if ! /usr/bin/time -f '%M' -o "$tmp/rss" "${run[@]}" >"$tmp/out" 2>"$tmp/err"; then
      echo "the peer failed: ${run[*]}" >&2
      head -5 "$tmp/err" >&2
      exit 1
    fi
    sed -n 's/.*"load_s":\([0-9.e+-]*\).*/\1/p' "$tmp/out" >>"$tmp/loads"
    sed -n 's/.*"cube_s":\([0-9.e+-]*\).*/\1/p' "$tmp/out" >>"$tmp/cubes"
    tail -1 "$tmp/rss" >>"$tmp/mems"
  done
  local mb load
  mb=$(sort -n "$tmp/mems" | tail -1 | awk '{ print $1 / 1024 }')
  load=$(median <"$tmp/loads")
  if [ "$mode" = load ]; then
    record "$key.load" "peer: CSV load" "$rows" "$threads" "$load" "$mb"
  else
    local cube
    cube=$(median <"$tmp/cubes")
    record "$key.cube" "peer: GROUP BY CUBE (no load)" "$rows" "$threads" "$cube" "$mb"
    record "$key.both" "peer: CSV load + GROUP BY CUBE" "$rows" "$threads" \
      "$(paste "$tmp/loads" "$tmp/cubes" | awk '{ print $1 + $2 }' | median)" "$mb"
    grep -o '"amount_sum":[^,]*' "$tmp/out" | sed 's/.*://' >"$tmp/peer-total-$rows"
  fi
}

# W2: rows region and product (expanded), columns year; sum and count of both summaries, with
# every total.
w2=(--rows "Регион,Товар" --cols Год --expand --totals last
  --functions "Сумма:sum,Сумма:count,Количество:sum,Количество:count")
# The other pivot commands timed at 1M rows.
other_names=("pivot: the cube's layout, text" "pivot: the cube's layout, csv"
  "pivot: the cube's layout, json" "pivot: W2, text" "pivot: W2, json"
  "pivot: city x channel, csv" "pivot: date x channel, csv" "pivot: top 20 customers, text"
  "pivot: one region, avg+max, json")
other_args=("" "--format csv" "--format json" "${w2[*]} --format text" "${w2[*]} --format json"
  "--rows Регион_/_город --cols Канал --expand --format csv"
  "--rows Дата --cols Канал --format csv"
  "--rows Покупатель --cols Год --sort Сумма:sum:desc --top 20 --format text"
  "--rows Товар --cols Канал --only Регион=Север --functions Сумма:avg,Количество:max --format json")

facts_mb() { # CUBE: the fact table's size from info
  "$cli" info "$1" | awk '/^Facts: / { n = $2; gsub(/[^0-9]/, "", $3); print n * $3 / 1e6 }'
}

for rows in $rows_list; do
  dir=$data/$rows
  csv=$dir/sales.csv
  cube=$dir/sales.cub
  if [ ! -f "$csv" ]; then
    echo "generating $rows rows into $dir ..." >&2
    "$cli" demo-data "$dir" --rows "$rows" >/dev/null
  fi
  echo "measuring $rows rows, $rounds rounds ..." >&2
  buildargs=(build --map "$map" --table geography=demo/geography.csv --source "$csv"
    --date-fields --description "Demo sales, $rows rows")
  measure "build.$rows.all" "build: CSV to cube file" "$rows" "$cores" \
    "$cli" "${buildargs[@]}" -o "$dir/build-all.cub"
  measure "build.$rows.2" "build: CSV to cube file" "$rows" 2 \
    taskset -c "$pin" "$cli" --threads 2 "${buildargs[@]}" -o "$cube"
  measure "start.$rows" "start: --version (no cube)" "$rows" "$cores" "$cli" --version
  measure "info.$rows" "open: info" "$rows" "$cores" "$cli" info "$cube"
  # The open and the least of a pivot: one cell, the grand total.
  measure "total.$rows" "open: pivot of the grand total" "$rows" "$cores" \
    "$cli" pivot "$cube" --rows "" --cols ""
  echo "open.$rows.mb $(facts_mb "$cube")" >>"$tmp/values"
  measure "w2.$rows.all" "pivot: W2, csv" "$rows" "$cores" "$cli" pivot "$cube" "${w2[@]}" \
    --format csv
  # The grand total of Сумма, to check the peer's figure against (one header row, plain numbers).
  "$cli" pivot "$cube" "${w2[@]}" --format csv --header single | tail -1 |
    awk -F, '{ print $(NF - 3) }' >"$tmp/velmora-total-$rows"
  measure "w2.$rows.2" "pivot: W2, csv" "$rows" 2 \
    taskset -c "$pin" "$cli" --threads 2 pivot "$cube" "${w2[@]}" --format csv
  if [ "$rows" = 1000000 ]; then
    for i in "${!other_names[@]}"; do
      # shellcheck disable=SC2086 # the arguments are split on purpose; "_" stands for a blank
      read -r -a extra <<<"${other_args[$i]}"
      extra=("${extra[@]//_/ }")
      measure "other.$i" "${other_names[$i]}" "$rows" "$cores" "$cli" pivot "$cube" "${extra[@]}"
    done
  fi
  if [ -n "$peer" ]; then
    measure_peer "peer.$rows.all" "$rows" "$cores" load "$csv"
    measure_peer "peer.$rows.2" "$rows" 2 load "$csv" "$pin"
    measure_peer "peer.$rows.all" "$rows" "$cores" cube "$csv"
    measure_peer "peer.$rows.2" "$rows" 2 cube "$csv" "$pin"
  fi
done

echo
printf '%-34s %9s %7s %10s %9s\n' step rows threads median_s peak_MB
cat "$tmp/table"
echo
echo "goals (threads: $cores unless 2; 2 threads pinned to cores $pin):"
[ -z "$peer" ] && echo "  the peer was left out: no comparison with it"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v g="$2" -v op="$3" 'BEGIN { if (v == "-" || v == "") print "n/a"; else if ((op == "<=" && v <= g) || (op == "<" && v < g) || (op == ">=" && v >= g)) print "met"; else print "NOT met" }'; }
for rows in $rows_list; do
  for t in all 2; do
    tn=$([ $t = all ] && echo "$cores" || echo 2)
    if [ -n "$peer" ]; then
      r=$(ratio "$(value "build.$rows.$t")" "$(value "peer.$rows.$t.load")")
      printf '  %-74s %8s  %s\n' "build / peer CSV load, $rows rows, $tn threads (<= 2x)" "${r}x" "$(verdict "$r" 2 '<=')"
      r=$(ratio "$(value "w2.$rows.$t")" "$(value "peer.$rows.$t.both")")
      printf '  %-74s %8s  %s\n' "W2 pivot / peer load + CUBE, $rows rows, $tn threads (< 1x)" "${r}x" "$(verdict "$r" 1 '<')"
    fi
  done
  # Both from whole processes: the pivot's own work is the W2 command less the open that info
  # measures, a difference of two medians, as exact as the rounds are steady.
  nl=$(awk -v a="$(value "w2.$rows.all")" -v b="$(value "info.$rows")" 'BEGIN { printf "%.3f", a - b }')
  printf '  %-74s %8s  %s\n' "W2 without load (W2 pivot - info), $rows rows (<= 0.150 s)" "${nl}s" "$(verdict "$nl" 0.150 '<=')"
  if [ -n "$peer" ]; then
    printf '  %-74s %8.3fs\n' "   peer GROUP BY CUBE without load, $rows rows" "$(value "peer.$rows.all.cube")"
  fi
  mbs=$(awk -v mb="$(value "open.$rows.mb")" -v s="$(value "info.$rows")" 'BEGIN { printf "%.0f", mb / s }')
  printf '  %-74s %8s  %s\n' "open: $(value "open.$rows.mb") MB of facts / info time, $rows rows (>= 500 MB/s)" "${mbs}MB/s" "$(verdict "$mbs" 500 '>=')"
  if [ -n "$peer" ] && [ -s "$tmp/peer-total-$rows" ] && [ -s "$tmp/velmora-total-$rows" ]; then
    printf '  %-74s %s / %s\n' "   W2 grand total of Сумма, velmora / peer, $rows rows" \
      "$(cat "$tmp/velmora-total-$rows")" "$(printf '%.2f' "$(cat "$tmp/peer-total-$rows")")"
  fi
done
slow=0
for key in w2.1000000.all $(seq -f 'other.%g' 0 $((${#other_names[@]} - 1))); do
  v=$(value "$key")
  [ -n "$v" ] && awk -v v="$v" 'BEGIN { exit !(v > 0.3) }' && slow=$((slow + 1))
done
if [[ " $rows_list " == *" 1000000 "* ]]; then
  printf '  %-74s %8s  %s\n' "1M pivot commands over 0.3 s (of $((${#other_names[@]} + 1)))" "$slow" \
    "$([ $slow = 0 ] && echo met || echo "NOT met")"
fi
