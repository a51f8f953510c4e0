#!/usr/bin/env python3
"""Transcribe the trained model numbers from the model description into C++.

Usage: transcribe_model_tables.py MODEL_DESCRIPTION.md SRC_DIR

Reads the Markdown tables of the two scorer parameter sets and the four
likelihood tables and writes
    SRC_DIR/scorer/scorer_parameters.cpp
    SRC_DIR/likelihood/likelihood_tables.cpp

Every number is copied as the decimal text it is written in; only a whole
number gains ".0" so that it reads as a double literal. Nothing is rounded or
recomputed, so the compiler picks the double nearest to each decimal. The
script refuses to write anything unless it found exactly the expected number
of values in every table (476 scorer numbers, 800 likelihood values).
"""

import re
import sys
from pathlib import Path

NUMBER = re.compile(r"-?\d+(?:\.\d+)?(?:e[-+]\d+)?")
STAGES = (0, 1)
INPUT_COUNT = 8
HIDDEN_COUNT = 20
TABLE_SIZE = 200

FEATURE_NAMES = (
    "hi_boundary_freq",
    "lo_boundary_freq",
    "hi_cut_freq",
    "lo_cut_freq",
    "max_probable_boundary_freq",
    "phase_nonlinearity",
    "boundary_total_ratio",
    "cut_total_ratio",
)


def fail(message):
    sys.exit(f"transcribe_model_tables: {message}")


def number(text):
    """Checks one cell and returns it as a C++ double literal, digits unchanged."""
    text = text.strip()
    if not NUMBER.fullmatch(text):
        fail(f"not a plain decimal number: {text!r}")
    mantissa = text.split("e")[0].lstrip("-").replace(".", "").lstrip("0")
    if len(mantissa.rstrip("0")) > 7:
        fail(f"more than seven significant digits: {text!r}")
    if "." in text or "e" in text:
        return text
    return text + ".0"


def numbers(cell):
    return [number(item) for item in cell.split(",")]


def line_after(lines, label, start=0):
    """Index of the first line at or after start that is exactly label."""
    for index in range(start, len(lines)):
        if lines[index].strip() == label:
            return index
    fail(f"section not found: {label!r}")


def table_after(lines, label, start=0):
    """Data rows (lists of cells) of the first Markdown table after the label line."""
    index = line_after(lines, label, start) + 1
    while index < len(lines) and not lines[index].startswith("|"):
        index += 1
    rows = []
    while index < len(lines) and lines[index].startswith("|"):
        rows.append([cell.strip() for cell in lines[index].strip().strip("|").split("|")])
        index += 1
    if len(rows) < 3 or not set(rows[1][0]) <= set("-:"):
        fail(f"no table after {label!r}")
    return rows[2:]


def read_scorer_sets(lines):
    sets = {stage: {} for stage in STAGES}

    rows = table_after(lines, "**Input scalers**")
    if len(rows) != INPUT_COUNT:
        fail(f"{len(rows)} input scaler rows")
    for index, row in enumerate(rows):
        if row[0] != str(index) or row[1].strip("`") != FEATURE_NAMES[index]:
            fail(f"input scaler row {index} is {row[:2]}")
        for stage in STAGES:
            scaler = (number(row[2 + 2 * stage]), number(row[3 + 2 * stage]))
            sets[stage].setdefault("input_scalers", []).append(scaler)

    rows = table_after(lines, "**Output unit and output scaler**")
    if [row[0] for row in rows] != ["0", "1"]:
        fail("output scaler rows are not stages 0 and 1")
    for stage, row in zip(STAGES, rows):
        sets[stage]["output_scaler"] = (number(row[1]), number(row[2]))

    first = line_after(lines, "Output weights, for hidden units 0 to 19 in order:")
    for stage in STAGES:
        prefix = f"- Stage {stage}: "
        line = lines[first + 1 + stage]
        if not line.startswith(prefix) or not line.endswith("."):
            fail(f"output weights of stage {stage}: {line!r}")
        weights = numbers(line[len(prefix):-1])
        if len(weights) != HIDDEN_COUNT:
            fail(f"stage {stage} has {len(weights)} output weights")
        sets[stage]["output_weights"] = weights

    for stage in STAGES:
        rows = table_after(lines, f"Stage {stage} hidden units and their scalers:")
        if [row[0] for row in rows] != [str(unit) for unit in range(HIDDEN_COUNT)]:
            fail(f"stage {stage} hidden unit rows are not 0 to {HIDDEN_COUNT - 1}")
        for row in rows:
            weights = numbers(row[1])
            if len(weights) != INPUT_COUNT:
                fail(f"stage {stage} unit {row[0]} has {len(weights)} weights")
            sets[stage].setdefault("hidden_weights", []).append(weights)
            sets[stage].setdefault("hidden_scalers", []).append((number(row[2]), number(row[3])))

    for stage in STAGES:
        counted = set_size(sets[stage])
        if counted != 238:
            fail(f"stage {stage} has {counted} numbers, not 238")
    return sets


def set_size(params):
    """Numbers in one scorer set, not counting the weight counts."""
    return (2 * len(params["input_scalers"]) + sum(map(len, params["hidden_weights"]))
            + 2 * len(params["hidden_scalers"]) + len(params["output_weights"]) + 2)


def read_likelihood_tables(lines):
    tables = {}
    for stage in STAGES:
        for name in ("CDDA", "MPEG"):
            rows = table_after(lines, f"*Stage {stage}, {name}*")
            values = []
            for row in rows:
                first, last = (int(end) for end in row[0].replace("\u2013", "-").split("-"))
                cells = numbers(row[1])
                if first != len(values) or last - first + 1 != len(cells):
                    fail(f"stage {stage} {name}: row {row[0]} does not continue the table")
                values.extend(cells)
            if len(values) != TABLE_SIZE:
                fail(f"stage {stage} {name} has {len(values)} values")
            tables[(stage, name)] = values
    return tables


def scaler_text(scaler):
    return f"{{{scaler[0]}, {scaler[1]}}}"


def scorer_source(sets):
    out = [
        "// Trained weights and normalisers of the two cascade stages' networks (index = stage).",
        "// Transcribed by tools/transcribe_model_tables.py; the decimals are kept as trained.",
        '#include "scorer/scorer_parameters.h"',
        "",
        "#include <cstddef>",
        "#include <cstdint>",
        "",
        "namespace tonarium {",
        "namespace {",
        "",
        "// A unit takes exactly the weights it is given: its weight_count is their number, so",
        "// a dropped or extra weight shows up as a wrong count instead of a silent zero.",
        "template <std::size_t N>",
        "constexpr NetworkNeuron unit(const double (&weights)[N])",
        "{",
        "    static_assert(N <= std::tuple_size_v<decltype(NetworkNeuron::weights)>);",
        "    NetworkNeuron neuron{};",
        "    for (std::size_t k = 0; k < N; ++k) {",
        "        neuron.weights[k] = weights[k];",
        "    }",
        "    neuron.weight_count = static_cast<std::int32_t>(N);",
        "    return neuron;",
        "}",
    ]
    for stage in STAGES:
        params = sets[stage]
        out += ["", f"constexpr ScorerParameters stage_{stage}{{", "    .input_scalers = {{"]
        for index, scaler in enumerate(params["input_scalers"]):
            out.append(f"        {scaler_text(scaler)},  // {FEATURE_NAMES[index]}")
        out += ["    }},", f"    .hidden_count = {HIDDEN_COUNT},", "    .hidden_units = {{"]
        for index, weights in enumerate(params["hidden_weights"]):
            out.append(f"        unit({{{', '.join(weights)}}}),  // {index}")
        out += ["    }},", "    .hidden_scalers = {{"]
        for index, scaler in enumerate(params["hidden_scalers"]):
            out.append(f"        {scaler_text(scaler)},  // {index}")
        weights = params["output_weights"]
        out += [
            "    }},",
            f"    .output_unit = unit({{{', '.join(weights[:10])},",
            f"                         {', '.join(weights[10:])}}}),",
            f"    .output_scaler = {scaler_text(params['output_scaler'])},",
            "};",
        ]
    out += [
        "",
        "// The aggregates fill anything left out with zeros; these catch a missing unit or",
        "// scaler, which would otherwise pass the compiler as a unit without weights or a",
        "// scaler that maps every value to 0.",
        "constexpr bool shaped_like_trained_network(const ScorerParameters& set)",
        "{",
        "    bool ok = set.hidden_count == static_cast<std::int32_t>(set.hidden_units.size()) &&",
        "              set.output_unit.weight_count == set.hidden_count &&",
        "              set.output_scaler.scale != 0.0;",
        "    for (const FeatureScaler& scaler : set.input_scalers) {",
        "        ok = ok && scaler.scale != 0.0;",
        "    }",
        "    for (std::size_t j = 0; j < set.hidden_units.size(); ++j) {",
        "        ok = ok &&",
        "             set.hidden_units[j].weight_count ==",
        "                 static_cast<std::int32_t>(set.input_scalers.size()) &&",
        "             set.hidden_scalers[j].scale != 0.0;",
        "    }",
        "    return ok;",
        "}",
        "",
        'static_assert(shaped_like_trained_network(stage_0), "stage 0 set is incomplete");',
        'static_assert(shaped_like_trained_network(stage_1), "stage 1 set is incomplete");',
        "",
        "}  // namespace",
        "",
        "constexpr std::array<ScorerParameters, 2> scorer_parameter_sets{stage_0, stage_1};",
        "",
        "}  // namespace tonarium",
    ]
    return "\n".join(out) + "\n"


def likelihood_source(tables):
    per_line = 5
    out = [
        "// Score densities of CDDA and MPEG-decoded training tracks per cascade stage, in 200 bins",
        "// over scores -1..1. Transcribed by tools/transcribe_model_tables.py.",
        '#include "likelihood/likelihood_tables.h"',
        "",
        "namespace tonarium {",
        "namespace {",
    ]
    for (stage, name), values in tables.items():
        out += ["", f"constexpr std::array stage_{stage}_{name.lower()}{{"]
        for first in range(0, TABLE_SIZE, per_line):
            chunk = ", ".join(values[first:first + per_line])
            out.append(f"    {chunk},  // {first}-{first + per_line - 1}")
        out.append("};")
    out += [
        "",
        "// The array sizes are deduced from the values, so a dropped or doubled value fails here",
        "// rather than leaving a zero at the end of a table.",
    ]
    for stage, name in tables:
        out.append(f"static_assert(stage_{stage}_{name.lower()}.size() == {TABLE_SIZE});")
    out += [
        "",
        "}  // namespace",
        "",
        "constexpr std::array<LikelihoodTable, 2> cdda_likelihood_tables{",
        "    {LikelihoodTable{stage_0_cdda}, LikelihoodTable{stage_1_cdda}}};",
        "constexpr std::array<LikelihoodTable, 2> mpeg_likelihood_tables{",
        "    {LikelihoodTable{stage_0_mpeg}, LikelihoodTable{stage_1_mpeg}}};",
        "",
        "}  // namespace tonarium",
    ]
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n\n")[1])
    lines = Path(sys.argv[1]).read_text(encoding="utf-8").splitlines()
    src = Path(sys.argv[2])
    sets = read_scorer_sets(lines)
    tables = read_likelihood_tables(lines)
    scorer_numbers = sum(map(set_size, sets.values()))
    table_values = sum(map(len, tables.values()))
    if scorer_numbers != 476 or table_values != 800:
        fail(f"found {scorer_numbers} scorer numbers and {table_values} table values")
    (src / "scorer" / "scorer_parameters.cpp").write_text(scorer_source(sets), encoding="utf-8")
    (src / "likelihood" / "likelihood_tables.cpp").write_text(
        likelihood_source(tables), encoding="utf-8")
    print(f"wrote {scorer_numbers} scorer numbers and {table_values} likelihood values")


if __name__ == "__main__":
    main()
