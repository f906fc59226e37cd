# shellcheck shell=bash disable=SC2154 # pairs, work and measure are the sourcing script's
# The pairing that bench/startup.sh and bench/windows-startup.sh share: each
# program runs in pairs with its reference, A B A B after one warm-up pair,
# through the script's own measure NAME keep|warm-up; a ratio is the median of
# the pairs' ratios. Records go to $work/runs and $work/ratios.

pair() {
    local a=$1 b=$2 ta tb
    measure "$a" warm-up >/dev/null
    measure "$b" warm-up >/dev/null
    for _ in $(seq "$pairs"); do
        ta=$(measure "$a" keep)
        tb=$(measure "$b" keep)
        echo "$a $b $(awk -v a="$ta" -v b="$tb" 'BEGIN { print a / b }')" >>"$work/ratios"
    done
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
column_of() { awk -v n="$1" -v c="$2" '$1 == n { print $c }' "$work/runs" | median; }
ratio_of() { awk -v a="$1" -v b="$2" '$1 == a && $2 == b { print $3 }' "$work/ratios" | median; }
