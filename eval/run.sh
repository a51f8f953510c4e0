#!/usr/bin/env bash
# Detection accuracy of Tonarium on a synthetic, labelled corpus: one command.
#
#   eval/run.sh
#
# 1. installs the Debian packages it needs (as root, when any is missing);
# 2. builds tonarium-scan (Release) in the build folder;
# 3. builds the corpus reproducibly, or reuses the cached one;
# 4. scans every class at -m0, -m8 and -m40 (or TONARIUM_EVAL_MODES) with `tonarium-scan --format json`;
# 5. tallies the verdicts (and the quantization traces, when the scanner reports
#    them) into eval/results/results.json and table.md, and the scanner's
#    assessment per split (design, held-out) into assessment.md; draws
#    eval/results/detection.png; builds and scans the rates corpus (at each
#    mode below 40) into rates_tables.md; prints the table and the run time.
#
# Settings (environment):
#   TONARIUM_EVAL_WORK     corpus cache and scan output (default: build-eval-corpus/ in the repository)
#   TONARIUM_EVAL_BUILD    build folder (default: $TONARIUM_EVAL_WORK/build)
#   TONARIUM_EVAL_SOURCE_DIR  the source tree to build (default: this repository), e.g. a
#                          clean `git archive HEAD` while the working tree is mid-edit
#   TONARIUM_EVAL_SOURCES  source tracks per class in each split, design and held-out (default 12)
#   TONARIUM_EVAL_JOBS     parallel jobs for the corpus and the scan (default 2)
#   TONARIUM_EVAL_MODES    the detect modes to scan at (default "0 8 40")
#   TONARIUM_EVAL_RESULTS  where the results go (default eval/results)
#   TONARIUM_EVAL_RATES=0  skip the rates corpus (other sample rates and codecs, fake 320s;
#                          TONARIUM_EVAL_RATES_SOURCES per split, default 8)
#   TONARIUM_EVAL_FALLBACK=1  when tonarium-scan cannot be built, take the verdicts from
#                          `tonarium` instead; the results are then marked provisional.
set -euo pipefail

started=$(date +%s)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
work=${TONARIUM_EVAL_WORK:-$repo/build-eval-corpus}
build=${TONARIUM_EVAL_BUILD:-$work/build}
sources=${TONARIUM_EVAL_SOURCES:-12}
source_dir=${TONARIUM_EVAL_SOURCE_DIR:-$repo}
jobs=${TONARIUM_EVAL_JOBS:-2}
results=${TONARIUM_EVAL_RESULTS:-$here/results}
python=/usr/bin/python3
read -r -a modes <<<"${TONARIUM_EVAL_MODES:-0 8 40}"

say() { printf 'eval: %s\n' "$*" >&2; }

# Synthesisers, banks and sample kits for the material; the encoders; the
# plotting library; and what the scanner itself is built from.
packages=(fluidsynth fluid-soundfont-gm avldrums.lv2-soundfont hydrogen-drumkits sonic-pi-samples freepats timidity
          lame twolame vorbis-tools opus-tools ffmpeg sox python3 python3-numpy python3-matplotlib
          cmake g++ pkg-config libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
          libfftw3-dev libcairo2-dev libcli11-dev nlohmann-json3-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  say "installing ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    say "needs root to install them: apt-get install ${missing[*]}"
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

say "building tonarium-scan in $build"
mkdir -p "$work"
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTONARIUM_BUILD_TESTS=OFF >"$work/cmake.log" 2>&1 || true
tool=tonarium-scan
provisional=()
if ! nice -n 10 cmake --build "$build" --target tonarium-scan -j"$jobs" >>"$work/cmake.log" 2>&1; then
  if [[ ${TONARIUM_EVAL_FALLBACK:-0} != 1 ]]; then
    say "tonarium-scan did not build (see $work/cmake.log); TONARIUM_EVAL_FALLBACK=1 takes provisional verdicts from tonarium"
    exit 1
  fi
  say "tonarium-scan did not build: PROVISIONAL verdicts from tonarium"
  nice -n 10 cmake --build "$build" --target tonarium -j"$jobs" >>"$work/cmake.log" 2>&1
  tool="tonarium (fallback)"
  provisional=(--provisional)
fi

say "building the corpus in $work/corpus ($sources design and $sources held-out sources per class)"
nice -n 10 "$python" "$here/corpus.py" "$work" --sources "$sources" --jobs "$jobs"
corpus_done=$(date +%s)

mapfile -t class_dirs < <("$python" -c 'import json,sys; m = json.load(open(sys.argv[1]))
[print(sys.argv[2] + "/" + s["name"] + "/" + c["name"]) for s in m["splits"] for c in m["classes"]]' \
  "$work/corpus/manifest.json" "$work/corpus")
mode_args=()
for m in "${modes[@]}"; do
  out="$work/scan-m$m.jsonl"
  say "scanning at -m$m"
  if [[ $tool == tonarium-scan ]]; then
    status=0
    nice -n 10 "$build/tonarium-scan" --no-store --format json -q -j "$jobs" -m "$m" -o "$out" "${class_dirs[@]}" || status=$?
    # 1, 2 and 4 are findings (a transcode, a file unreadable or read in part, a suspect track), not
    # failures of the run; the tally insists that every track has a record.
    if ((status > 7)); then
      say "tonarium-scan failed with status $status"
      exit 1
    fi
  else
    nice -n 10 "$python" "$here/tonarium_verdicts.py" "$build/tonarium" "$m" "${class_dirs[@]}" >"$out"
  fi
  mode_args+=(--mode "$m=$out")
done

mkdir -p "$results"
"$python" "$here/tally.py" --manifest "$work/corpus/manifest.json" "${mode_args[@]}" --tool "$tool" \
  "${provisional[@]}" --json "$results/results.json" --table "$results/table.md" \
  --assessment-table "$results/assessment.md"
"$python" "$here/chart.py" "$results/results.json" "$results/detection.png"

# The second corpus: other sample rates, other codecs, fake 320s (rates_corpus.py),
# scanned at each detect mode below 40 and tallied per split into rates_tables.md.
if [[ $tool == tonarium-scan && ${TONARIUM_EVAL_RATES:-1} == 1 ]]; then
  say "building the rates corpus in $work/rates"
  nice -n 10 "$python" "$here/rates_corpus.py" "$work" --sources "${TONARIUM_EVAL_RATES_SOURCES:-8}" --jobs "$jobs"
  : >"$results/rates_tables.md"
  for m in "${modes[@]}"; do
    ((m < 40)) || continue
    printf '## `-m%s`\n\n' "$m" >>"$results/rates_tables.md"
    for split in design held-out; do
      out="$work/rates-$split-m$m.jsonl"
      nice -n 10 "$build/tonarium-scan" --no-store --format json -q -j "$jobs" -m "$m" -o "$out" \
        "$work/rates/$split"/* || (($? <= 7))
      "$python" "$here/rates_tally.py" "$work/rates/manifest.json" "$out" --split "$split" >>"$results/rates_tables.md"
      echo >>"$results/rates_tables.md"
    done
  done
fi

finished=$(date +%s)
say "results in $results: results.json, table.md, assessment.md, detection.png"
say "run time $((finished - started)) s (corpus ready after $((corpus_done - started)) s)"
