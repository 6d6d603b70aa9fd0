#!/usr/bin/env bash
# A box program that ends while the box starts, on a stand-in PC (network,
# mount and PID namespaces of its own, as run_scenario.sh): iodaemon is
# swapped for one that exits at once, in an overlay on the box image that only
# this scenario sees. The run must name it, stop what started and fail.
#
#   run_start_failure_scenario.sh SOURCE BUILD WORKDIR
#
# Writes WORKDIR/terminal-1.txt (the run's output) and prints KEY=VALUE lines
# for the test to check.
set -uo pipefail
src=$1 build=$2 work=$3
mkdir -p "$work"
mount -t proc proc /proc
ip link set lo up

image=$build/image/opt/box
mkdir -p "$work/image/up/bin" "$work/image/work"
printf '#!/bin/sh\necho "iodaemon: no board here" >&2\nexit 3\n' >"$work/image/up/bin/iodaemon"
chmod 755 "$work/image/up/bin/iodaemon"
mount -t overlay failing-box -o "lowerdir=$image,upperdir=$work/image/up,workdir=$work/image/work" "$image" ||
  { echo "OVERLAY=0"; exit 1; }

export OXA_RUN_SKIP_SETUP=1 OXA_RUN_NO_BUILD=1 OXA_BUILD_DIR=$build OXA_RUN_GUI=peer OXA_RUN_STATE=$work/state
cd "$src"
bash scripts/run >"$work/terminal-1.txt" 2>&1 </dev/null
echo "RUN_RC=$?"

terminal=$work/terminal-1.txt
echo "NAMED=$(grep -c '^box: iodaemon ended before /tmp/plugwire.sock appeared; see ' "$terminal")"
echo "STOPPED=$(grep -c '^box: stopped$' "$terminal")"
logs=$(sed -n 's/^run: stopped; logs in //p' "$terminal" | tail -1)
echo "LOG_KEPT=$(grep -c 'iodaemon: no board here' "$logs/iodaemon.out" 2>/dev/null)"
umount "$image"
echo "PROCESSES=$(ps -e -o comm= | grep -vcE '^(bash|ps|grep|wc|sleep)$')"
echo "VETH=$(ip -o link show | grep -c oxaup)"
echo "MOUNTS=$(grep -c ' oxa-\(root\|tmp\|shm\|user\|cfg\|mnt\|opt\)' /proc/self/mountinfo)"
exit 0
