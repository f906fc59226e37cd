# shellcheck shell=bash
# side_by_side COMMAND...: runs each command (a line of bash) at the same
# time as the others, each into a log of its own, then prints each command
# and its log in the order given; fails when any of them failed. For tests
# that mostly wait, each on a private desktop of its own. Sourced.
side_by_side() {
    local logs pids=() status=0 i
    logs=$(mktemp -d)
    for i in $(seq 0 $(($# - 1))); do
        bash -c "${*:$((i + 1)):1}" >"$logs/$i" 2>&1 &
        pids+=($!)
    done
    for i in "${!pids[@]}"; do
        wait "${pids[$i]}" || status=1
        echo "== ${*:$((i + 1)):1}"
        cat "$logs/$i"
    done
    rm -rf "$logs"
    return "$status"
}
