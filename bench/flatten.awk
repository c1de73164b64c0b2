# Turns Google Benchmark's JSON output into lines of "name<TAB>key<TAB>value",
# one per number of each result. A name is the run name without the
# "/iterations:N" and "/real_time" parts; with repetitions only the median is
# kept. The JSON is the library's own, one key per line.
#
#   awk -f bench/flatten.awk RESULTS.json...

function emit(   k) {
    if (run == "" || (type == "aggregate" && aggregate != "median")) {
        return
    }
    for (k = 1; k <= n; k++) {
        printf "%s\t%s\t%s\n", run, keys[k], values[k]
    }
}

function unquote(text) {
    sub(/^[ \t]*"/, "", text)
    sub(/"[ \t]*,?[ \t]*$/, "", text)
    return text
}

/"benchmarks": \[/ { inside = 1; next }
!inside { next }
/^ *\{/ { run = ""; type = ""; aggregate = ""; n = 0; next }
/^ *\}/ { emit(); next }
/^ *\]/ { inside = 0; next }
{
    line = $0
    colon = index(line, "\":")
    if (colon == 0) {
        next
    }
    key = unquote(substr(line, 1, colon))
    value = substr(line, colon + 2)
    sub(/^[ \t]+/, "", value)
    sub(/,[ \t]*$/, "", value)
    if (key == "run_name") {
        run = unquote(value)
        gsub(/\/iterations:[0-9]+|\/real_time|\/min_time:[0-9.]+s?/, "", run)
    } else if (key == "run_type") {
        type = unquote(value)
    } else if (key == "aggregate_name") {
        aggregate = unquote(value)
    } else if (value ~ /^"/) {
        keys[++n] = key
        values[n] = unquote(value)
    } else if (value ~ /^(-?[0-9]|true|false)/) {
        keys[++n] = key
        values[n] = value
    }
}
