#pragma once
// libplugwire: the hotplug protocol and its socket endpoints.
#include "hotplug_msg.h"
#include "hotplug_sock.h"
