#!/bin/bash
# The camera network behind the stand-in PC: the namespace oxacam with the
# camera at 10.99.0.2, reached from the PC's 10.99.0.1 on lan0.
ip netns add oxacam
ip link add lan0 type veth peer name cam0 netns oxacam
ip addr add 10.99.0.1/24 dev lan0
ip link set lan0 up
ip -n oxacam addr add 10.99.0.2/24 dev cam0
ip -n oxacam link set cam0 up
ip -n oxacam link set lo up
