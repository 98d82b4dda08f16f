#!/usr/bin/env bash
# Peer of bench_rule_mining: Weka's Apriori on the same transactions (one
# nominal attribute per offset of the 3 x 3 window, one instance per pixel of
# the generated 512 x 512 stripes), with minimum support 0.05 and minimum
# confidence 0.5 in a single pass, timed as a whole command beside the whole
# KOLV_FindAsssociations command on the same image and offsets.
#
# Needs the Debian package weka (and its Java runtime).
# Usage: bench/weka_apriori.sh [build directory, default build-rel]
set -euo pipefail

build=${1:-build-rel}
jar=/usr/share/java/weka.jar
if [ ! -r "$jar" ]; then
    echo "weka_apriori.sh: $jar not found (apt-get install weka)" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Writes image.bin, points.txt and transactions.arff, and times the miner.
"$build/bench/bench_rule_mining" "$work"

# Wall-clock seconds of a whole command (its output goes to files).
TIMEFORMAT=%R

# Weka starts at the upper bound less the delta: 1.0 - 0.95 is one pass at
# 0.05.  A rule limit beyond any count keeps it from stopping early.
weka=$( { time java -Xmx4g -cp "$jar" weka.associations.Apriori -t "$work/transactions.arff" \
    -N 10000000 -U 1.0 -D 0.95 -M 0.05 -C 0.5 >"$work/weka.txt" 2>"$work/weka.err"; } 2>&1)
ours=$( { time "$build/bin/KOLV_FindAsssociations" -i "$work/image.bin" -o "$work/rules.txt" \
    -p "$work/points.txt" -l 3 -s 0.05 -c 0.5 >/dev/null; } 2>&1)

echo "Weka Apriori (whole command):           $weka s"
echo "  $(grep -c 'conf:(' "$work/weka.txt") rules"
grep -E "Size of set of large itemsets" "$work/weka.txt" | sed 's/^/  /'
echo "KOLV_FindAsssociations (whole command): $ours s"
echo "  $(wc -l <"$work/rules.txt") rules"
