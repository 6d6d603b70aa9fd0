#!/usr/bin/env bash
# A box program that ends while the box starts, on a stand-in PC (network,
# mount and PID namespaces of its own, as run_scenario.sh): iodaemon is
# swapped for one that exits at once, in an overlay on the box image that only
# this scenario sees. The run must say each step it takes before taking it
# (the package check in one question to dpkg), name the program that ended,
# stop what started and fail.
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

# The package check, the configure step and the build, played by stubs
# first on PATH: each waits until the run has said on its terminal what it
# is about to do (so each step's line comes before its work), then does it
# at once. dpkg-query logs its calls and answers "installed" for each name.
stubs=$work/stubs
mkdir -p "$stubs"
cat >"$stubs/gate" <<'GATE'
# gate NAME: waits for $STEPS/NAME, which the scenario makes once the run
# has said the step; fails when the scenario gave up waiting for the line.
until [ -e "$STEPS/$1" ]; do
  [ ! -e "$STEPS/abandon" ] || { echo "no line before the step $1" >&2; exit 1; }
  sleep 0.1
done
GATE
# Nothing is installed here, whatever the setup finds missing.
cat >"$stubs/apt-get" <<'STUB'
#!/bin/bash
echo "$*" >>"$STEPS/apt-get.calls"
STUB
cat >"$stubs/dpkg-query" <<'STUB'
#!/bin/bash
echo call >>"$STEPS/dpkg-query.calls"
bash "$STEPS/../stubs/gate" setup || exit 1
for a in "$@"; do case $a in -*) ;; *) echo "$a" >>"$STEPS/dpkg-query.names"; echo "$a install ok installed" ;; esac; done
STUB
cat >"$stubs/cmake" <<'STUB'
#!/bin/bash
case "$*" in
  *--target\ help*) exit 0 ;;
  --build*) bash "$STEPS/../stubs/gate" build || exit 1; echo "[1/2] Building one"; echo "[2/2] Linking two" ;;
  *) bash "$STEPS/../stubs/gate" configure || exit 1; echo "-- Configuring done" ;;
esac
STUB
chmod 755 "$stubs/dpkg-query" "$stubs/cmake" "$stubs/apt-get"
mkdir -p "$work/steps"
export STEPS=$work/steps

export OXA_BUILD_DIR=$build OXA_RUN_GUI=peer OXA_RUN_STATE=$work/state
cd "$src"
terminal=$work/terminal-1.txt
PATH=$stubs:$PATH bash scripts/run >"$terminal" 2>&1 </dev/null &
run=$!
# Each step's line, then its work.
for step in "setup:^run: checking the Debian packages" "configure:^run: configuring the build in " \
  "build:^run: building the box image"; do
  for _ in $(seq 1200); do
    grep -q "${step#*:}" "$terminal" && break
    kill -0 $run 2>/dev/null || break
    sleep 0.1
  done
  if grep -q "${step#*:}" "$terminal"; then
    touch "$STEPS/${step%%:*}"
  else
    touch "$STEPS/abandon"
  fi
done
wait $run
echo "RUN_RC=$?"
echo "STEP_LINES=$(grep -c '^run: \(checking the Debian packages\|configuring the build in\|building the box image\|logs in\|starting the box\)' "$terminal")"
echo "STEPS_GATED=$(ls "$STEPS" | grep -cx 'setup\|configure\|build')"
echo "DPKG_QUERY_CALLS=$(wc -l <"$STEPS/dpkg-query.calls" 2>/dev/null || echo 0)"
echo "APT_GET_CALLS=$(cat "$STEPS/apt-get.calls" 2>/dev/null | wc -l)"
# Every package the setup lists, asked for in that one call.
echo "DPKG_QUERY_NAMES=$(sort -u "$STEPS/dpkg-query.names" 2>/dev/null | wc -l)"
echo "SETUP_PACKAGES=$(sed -n '/^PACKAGES=(/,/^)/p' scripts/setup | sed 's/#.*//' | tr ' ' '\n' |
  grep -v '^$\|^PACKAGES=(\|^)' | sort -u | wc -l)"
echo "NAMED=$(grep -c '^box: iodaemon ended before /tmp/plugwire.sock appeared; see ' "$terminal")"
echo "STOPPED=$(grep -c '^box: stopped$' "$terminal")"
logs=$(sed -n 's/^run: stopped; logs in //p' "$terminal" | tail -1)
echo "LOG_KEPT=$(grep -c 'iodaemon: no board here' "$logs/iodaemon.out" 2>/dev/null)"
umount "$image"
echo "PROCESSES=$(ps -e -o comm= | grep -vcE '^(bash|ps|grep|wc|sleep)$')"
echo "VETH=$(ip -o link show | grep -c oxaup)"
echo "MOUNTS=$(grep -c ' oxa-\(root\|tmp\|shm\|user\|cfg\|mnt\|opt\)' /proc/self/mountinfo)"
exit 0
