#!/usr/bin/env bash
# The run command on a stand-in PC: this script runs in network, mount and
# PID namespaces of its own (run_script_test), so the host's interfaces,
# forwarding and firewall are never touched. A camera network lies behind
# the "PC": an RTSP test camera in a namespace of its own at 10.99.0.2, which
# the box reaches only through the run's forwarding and source NAT.
#
#   run_scenario.sh SOURCE BUILD WORKDIR
#
# Writes WORKDIR/terminal.txt (the run's output) and prints KEY=VALUE lines
# for the test to check.
set -uo pipefail
src=$1 build=$2 work=$3
mkdir -p "$work"
mount -t proc proc /proc
ip link set lo up
fwd_before=$(cat /proc/sys/net/ipv4/ip_forward)

mount -t tmpfs oxa-netns /run 2>/dev/null || true
bash "$src/tests/e2e/camera_net.sh"

GST_REGISTRY=$build/gst-registry.bin ip netns exec oxacam /usr/bin/python3 \
  "$src/tests/peers/rtspcam/rtspcam.py" --address 10.99.0.2 --port 8554 --no-stdin \
  --main 640x360 --sub 320x180 --user viewer --password secret \
  >"$work/camera.log" 2>&1 &
camera=$!
for _ in $(seq 1200); do
  grep -q READY "$work/camera.log" && break
  sleep 0.1
done
echo "CAMERA_READY=$(grep -c READY "$work/camera.log")"
# An ONVIF camera beside it whose profiles point at the RTSP camera.
ip netns exec oxacam /usr/bin/python3 "$src/tests/peers/onvifcam/onvifcam.py" \
  --address 10.99.0.2 --port 8080 --user viewer --password secret --rtsp-port 8554 \
  --main 640x360 --sub 320x180 --no-stdin >"$work/onvif.log" 2>&1 &
onvif=$!
for _ in $(seq 600); do
  grep -q READY "$work/onvif.log" && break
  sleep 0.1
done
echo "ONVIF_READY=$(grep -c READY "$work/onvif.log")"
# A camera of the maker's protocol, given a wrong password below.
ip netns exec oxacam "$build/tests/peers/korcam/korcam" --address 10.99.0.2 --port 9000 \
  >"$work/korcam.log" 2>&1 &
korcam=$!
for _ in $(seq 600); do
  grep -q '^port 9000' "$work/korcam.log" && break
  sleep 0.1
done
echo "KORCAM_READY=$(grep -c '^port 9000' "$work/korcam.log")"

# The GUI played by test peers: their status lines are what this checks.
export OXA_RUN_SKIP_SETUP=1 OXA_RUN_NO_BUILD=1 OXA_BUILD_DIR=$build OXA_RUN_GUI=peer OXA_RUN_STATE=$work/state
cd "$src"
# Window 1: the camera behind the PC; window 2: a port nothing listens on;
# window 3: the ONVIF camera; window 4: the maker's camera with a wrong
# password.
bash scripts/run rtsp://viewer:secret@10.99.0.2:8554/main rtsp://viewer:secret@10.99.0.2:8555/none \
  onvif://viewer:secret@10.99.0.2:8080 admin:wr0ng@10.99.0.2:9000 >"$work/terminal.txt" 2>&1 &
run=$!

# A second run from the same build tree is refused while this one runs.
for _ in $(seq 600); do
  grep -q "^run: logs in" "$work/terminal.txt" && break
  sleep 0.1
done
bash scripts/run >"$work/second.txt" 2>&1
echo "SECOND_RC=$?"

# Streaming in windows 1 and 3, lost in window 2, and window 4 refused by
# its camera, all on the terminal.
streaming=0 lost=0 onvif_streaming=0 refused=0
for _ in $(seq 1800); do
  grep -qE '^window 1: .*streaming, [1-9][0-9.]* fps' "$work/terminal.txt" && streaming=1
  grep -qE '^window 2: .*lost' "$work/terminal.txt" && lost=1
  grep -qE '^window 3: onvif://10.99.0.2:8080, streaming, [1-9][0-9.]* fps' "$work/terminal.txt" && onvif_streaming=1
  grep -qE '^window 4: 10.99.0.2:9000, lost: ' "$work/terminal.txt" && refused=1
  [ $streaming = 1 ] && [ $lost = 1 ] && [ $onvif_streaming = 1 ] && [ $refused = 1 ] && break
  kill -0 $run 2>/dev/null || break
  sleep 0.1
done
echo "STREAMING=$streaming"
echo "ONVIF_STREAMING=$onvif_streaming"
echo "LOST=$lost"
echo "KOR_LOST=$refused"

kill -TERM $run
for _ in $(seq 600); do
  kill -0 $run 2>/dev/null || break
  sleep 0.1
done
if kill -0 $run 2>/dev/null; then
  echo "RUN_STOPPED=0"
  kill -KILL $run
else
  echo "RUN_STOPPED=1"
fi
wait $run
echo "RUN_RC=$?"
kill $camera $onvif $korcam 2>/dev/null
wait $camera $onvif $korcam 2>/dev/null

# What the run leaves: processes, interfaces, rules, forwarding, mounts.
echo "PROCESSES=$(ps -e -o comm= | grep -vcE '^(bash|ps|grep|wc|sleep)$')"
echo "VETH=$(ip -o link show | grep -c oxaup)"
echo "NFT_TABLES=$(nft list tables 2>/dev/null | grep -c oxa)"
echo "FORWARD_RESTORED=$([ "$(cat /proc/sys/net/ipv4/ip_forward)" = "$fwd_before" ] && echo 1 || echo 0)"
echo "MOUNTS=$(grep -c ' oxa-\(root\|tmp\|shm\|user\|cfg\|mnt\|opt\)' /proc/self/mountinfo)"
logs=$(sed -n 's/^run: stopped; logs in //p' "$work/terminal.txt" | tail -1)
echo "LOGS=$logs"
echo "ERROR_LOGS=$(ls "$logs"/*.ERROR 2>/dev/null | wc -l)"
ip netns del oxacam 2>/dev/null
exit 0
