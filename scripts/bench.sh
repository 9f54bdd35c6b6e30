#!/usr/bin/env bash
# Builds the release benchmarks, runs them and prints one table: a trace line against a bare
# write(2) of its bytes and against spdlog, 8 threads at once, allocations per event, and how
# listing and lookup grow with the scenario tree. Every figure is the median of
# TALVORE_BENCH_REPETITIONS short runs (default 20); the raw results stay in
# build/release/bench/results.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
talvore_ensure_packages "${talvore_build_packages[@]}" "${talvore_test_packages[@]}" jq

cmake --preset release >/dev/null
cmake --build --preset release --target trace_bench tree_bench >/dev/null

repetitions=${TALVORE_BENCH_REPETITIONS:-20}
results=build/release/bench/results
mkdir -p "$results"
# Single-threaded runs stay on one CPU (TALVORE_BENCH_CPU, by default the last this shell may
# use), so that moves between CPUs do not blur the ratios; the repetitions of the compared
# benchmarks are interleaved, so that a slow spell of the machine falls on all of them alike.
cpu=${TALVORE_BENCH_CPU:-$(taskset -pc $$ | sed 's/.*[ ,-]//')}

run() {
  local name=$1
  shift
  echo "running $name..." >&2
  "$@" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.1 --benchmark_out="$results/$name.json" \
    --benchmark_out_format=json >/dev/null 2>"$results/$name.log"
}
run single taskset -c "$cpu" build/release/bench/trace_bench --benchmark_filter='^BM_[A-Za-z]+$'
run threads build/release/bench/trace_bench --benchmark_filter='threads:'
run tree taskset -c "$cpu" build/release/bench/tree_bench

jq -n -r \
  --slurpfile single "$results/single.json" \
  --slurpfile threads "$results/threads.json" \
  --slurpfile tree "$results/tree.json" '
  def median: sort | if length % 2 == 1 then .[length / 2 | floor]
                     else (.[length / 2 - 1] + .[length / 2]) / 2 end;
  def med($file; $name; $key):
    [$file[0].benchmarks[] | select(.run_type == "iteration" and .run_name == $name) | .[$key]]
    | median;
  def ns($file; $name): med($file; $name; "real_time");
  def pad($width): if length < $width then "0" + . | pad($width) else . end;
  def fixed($places): (. * pow(10; $places) | round) as $n | pow(10; $places) as $one
    | ($n / $one | floor | tostring) + "." + ($n % $one | tostring | pad($places));
  def row($what; $value; $target; $met):
    [$what, $value, $target, (if $met == null then "" elif $met then "met" else "MISSED" end)]
    | @tsv;

  ns($single; "BM_EndToEnd") as $a
  | ns($single; "BM_BareWrite") as $b
  | ns($single; "BM_Spdlog") as $c
  | med($threads; "BM_EndToEnd/real_time/threads:8"; "items_per_second") as $ours8
  | med($threads; "BM_BareWrite/real_time/threads:8"; "items_per_second") as $bare8
  | med($threads; "BM_Spdlog/real_time/threads:8"; "items_per_second") as $spdlog8
  | med($single; "BM_EndToEnd"; "allocs_per_event") as $allocs
  | ([med($single; "BM_FormatInMemoryParentSpan"; "allocs_per_event"),
      med($single; "BM_FormatInMemoryKeptParent"; "allocs_per_event")] | max) as $parent_allocs
  | (ns($tree; "BM_ListScenarios/1000") / 1000) as $list3
  | (ns($tree; "BM_ListScenarios/1000000") / 1000000) as $list6
  | ns($tree; "BM_FindScenarioAtDepth/1") as $find1
  | (ns($tree; "BM_FindScenarioAtDepth/32") / 32) as $find32
  | ([[1, 2, 4, 8, 16, 32][] as $d
      | med($tree; "BM_FindScenarioAtDepth/\($d)"; "allocs_per_lookup")] | max) as $find_allocs
  | (["measure", "median", "target", ""] | @tsv),
    row("(a) trace event, end to end, ns"; $a | fixed(1); ""; null),
    row("(b) bare write(2) of its bytes, ns"; $b | fixed(1); ""; null),
    row("(c) spdlog, stdout, flush per line, ns"; $c | fixed(1); ""; null),
    row("(a)/(b)"; $a / $b | fixed(2); "<= 1.25"; $a / $b <= 1.25),
    row("(a)/(c)"; $a / $c | fixed(2); "<= 0.8"; $a / $c <= 0.8),
    row("trace event formatted in memory, ns"; ns($single; "BM_FormatInMemory") | fixed(1); "";
        null),
    row("  naming an open span as parent, ns";
        ns($single; "BM_FormatInMemoryParentSpan") | fixed(1); ""; null),
    row("  naming it through a kept Parent, ns";
        ns($single; "BM_FormatInMemoryKeptParent") | fixed(1); ""; null),
    row("  heap allocations, either way"; $parent_allocs | fixed(3); "0"; $parent_allocs == 0),
    row("8 threads: trace events per second"; $ours8 / 1e6 | fixed(2) + "M"; ""; null),
    row("8 threads: bare writes per second"; $bare8 / 1e6 | fixed(2) + "M"; ""; null),
    row("8 threads: spdlog lines per second"; $spdlog8 / 1e6 | fixed(2) + "M"; ""; null),
    row("8 threads: trace / bare"; $ours8 / $bare8 | fixed(2); ">= 0.8"; $ours8 / $bare8 >= 0.8),
    row("heap allocations per trace event"; $allocs | fixed(3); "0"; $allocs == 0),
    row("list_scenarios, ns per scenario, 10^3"; $list3 | fixed(1); ""; null),
    row("list_scenarios, ns per scenario, 10^6"; $list6 | fixed(1); ""; null),
    row("  growth of that cost, 10^3 to 10^6"; $list6 / $list3 | fixed(2) + "x";
        "linear (<= 2x)"; $list6 / $list3 <= 2),
    row("find_scenario, ns per level, depth 1"; $find1 | fixed(1); ""; null),
    row("find_scenario, ns per level, depth 32"; $find32 | fixed(1); ""; null),
    row("  growth of that cost, 1 to 32"; $find32 / $find1 | fixed(2) + "x"; "linear (<= 2x)";
        $find32 / $find1 <= 2),
    row("heap allocations per find_scenario"; $find_allocs | fixed(3); "0"; $find_allocs == 0)
' | while IFS=$'\t' read -r what value target met; do
  printf '%-42s %10s  %-15s %s\n' "$what" "$value" "$target" "$met"
done
