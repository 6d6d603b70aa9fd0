#pragma once
// Small helpers over the box's system state.

#include <QString>

// eth0's hardware address as "XX:XX:XX:XX:XX:XX" in upper case; six zero
// pairs when it cannot be read.
QString get_mac();
