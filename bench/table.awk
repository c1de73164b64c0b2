# Composes the figures table from the measured results and bench/figures.txt.
#
#   awk -F'\t' -f bench/table.awk [-v json=FILE] RESULTS.tsv bench/figures.txt
#
# RESULTS.tsv holds "name<TAB>key<TAB>value" lines (bench/flatten.awk, the
# start-up harness, bench_cli). Prints the goals' table and a context table in
# Markdown; with json set, also writes the goals' figures to that file as a
# JSON list. Exits 1 when a figure could not be measured.
#
# A figure measured in pairs with its baseline carries the pairs' ratios as
# "KEY.ratio" (their median), "KEY.ratio_min", "_q1", "_q3", "_max" and
# "KEY.pairs" beside its value's KEY; its ratio is then that median, not the
# quotient of the two medians, and its spread is shown.

function trim(text) {
    gsub(/^[ \t]+|[ \t]+$/, "", text)
    return text
}

function scale(unit) {
    if (unit == "ns") return 1
    if (unit == "us") return 1e3
    if (unit == "ms") return 1e6
    if (unit == "s") return 1e9
    return 0
}

# A measured number in the row's unit; "" when it is missing.
function lookup(source, unit,   at, name, key, from) {
    if (source ~ /^[0-9.]+$/) {
        return source + 0
    }
    at = index(source, "@")
    name = substr(source, 1, at - 1)
    key = substr(source, at + 1)
    if (!((name SUBSEP key) in result) || ((name SUBSEP "error_occurred") in result)) {
        return ""
    }
    if (key == "real_time" || key == "cpu_time") {
        from = scale(result[name, "time_unit"])
        if (from == 0 || scale(unit) == 0) {
            return ""
        }
        return result[name, key] * from / scale(unit)
    }
    return result[name, key] + 0
}

function number(v) {
    if (v >= 100) return sprintf("%.0f", v)
    if (v >= 10) return sprintf("%.1f", v)
    if (v >= 1) return sprintf("%.2f", v)
    return sprintf("%.3f", v)
}

function times(r) {
    return (r >= 0.1 ? sprintf("%.2f", r) : sprintf("%.2g", r)) "×"
}

function unitText(unit) {
    if (unit == "Minstr") return "M instructions"
    return unit == "us" ? "µs" : unit
}

# "name@key" of a source, or "" for a fixed number.
function pairedSource(source) {
    if (source ~ /^[0-9.]+$/) {
        return ""
    }
    return ((source ".ratio") in paired) ? source : ""
}

function jsonText(text) {
    gsub(/\\/, "\\\\", text)
    gsub(/"/, "\\\"", text)
    return "\"" text "\""
}

FILENAME != ARGV[ARGC - 1] {
    result[$1, $2] = $3
    paired[$1 "@" $2] = $3
    next
}

/^#/ || !NF { next }

{
    split($0, f, "|")
    id = trim(f[1]); name = trim(f[2]); figure = trim(f[3]); source = trim(f[4])
    unit = trim(f[5]); base = trim(f[6]); baseText = trim(f[7]); goal = trim(f[8])

    value = lookup(source, unit)
    baseline = lookup(base, unit)
    measured = value != "" && baseline != "" && baseline > 0
    ratio = measured ? value / baseline : ""
    pair = measured ? pairedSource(source) : ""
    spread = "—"
    spreadJson = "null"
    if (pair != "") {
        ratio = paired[pair ".ratio"] + 0
        spread = sprintf("%s–%s (quartiles %s–%s), %d pairs", times(paired[pair ".ratio_min"]), \
                         times(paired[pair ".ratio_max"]), times(paired[pair ".ratio_q1"]), \
                         times(paired[pair ".ratio_q3"]), paired[pair ".pairs"])
        spreadJson = sprintf("{\"min\": %s, \"q1\": %s, \"q3\": %s, \"max\": %s, \"pairs\": %d}", \
                             paired[pair ".ratio_min"], paired[pair ".ratio_q1"], \
                             paired[pair ".ratio_q3"], paired[pair ".ratio_max"], paired[pair ".pairs"])
    }
    split(goal, g, " ")
    limit = g[3] + 0
    if (g[1] == "ratio") {
        met = measured && ratio <= limit
        goalText = "≤ " limit "×"
    } else if (g[1] == "value") {
        met = measured && value < limit
        goalText = "< " limit " " unitText(unit)
    } else {
        goalText = ""
    }

    valueText = measured ? number(value) " " unitText(unit) : "not measured"
    # A fixed baseline is named with its number already.
    shown = (measured && base !~ /^[0-9.]+$/ ? number(baseline) " " unitText(unit) ": " : "")
    line = "| " id " | " figure " | " valueText " | " shown baseText " | " \
           (measured ? times(ratio) : "—") " | " spread
    if (goal == "info") {
        context[++contexts] = line " |"
    } else {
        rows[++count] = line " | " goalText " | " (met ? "yes" : "**no**") " |"
        entry = "  {\"name\": " jsonText(name) ", \"value\": " (measured ? value : "null") \
                ", \"unit\": " jsonText(unit) ", \"baseline\": " (measured ? baseline : "null") \
                ", \"ratio\": " (measured ? ratio : "null") ", \"spread\": " spreadJson ", \"goal\": " jsonText(goal (g[1] == "value" ? " " unit : "")) \
                ", \"met\": " (met ? "true" : "false") "}"
        entries[count] = entry
    }
    if (!measured) {
        missing = 1
    }
}

END {
    print "| # | Figure | Value | Baseline | Ratio | Spread of the pairs' ratios | Goal | Met |"
    print "|---|---|---|---|---|---|---|---|"
    for (i = 1; i <= count; i++) print rows[i]
    if (contexts > 0) {
        print ""
        print "| # | Context | Value | Compared with | Ratio | Spread of the pairs' ratios |"
        print "|---|---|---|---|---|---|"
        for (i = 1; i <= contexts; i++) print context[i]
    }
    if (json != "") {
        printf "[\n" > json
        for (i = 1; i <= count; i++) printf "%s%s\n", entries[i], (i < count ? "," : "") > json
        printf "]\n" > json
        close(json)
    }
    exit missing
}
