// The event service's loop: set-up, the select loop, shutdown.
#pragma once

#include <csignal>

// Non-zero ends the loop; set by SIGINT, SIGTERM and the terminal's "q".
extern volatile sig_atomic_t bExitFlag;

// Installs sigint_handler for SIGINT, SIGTERM and SIGILL and ignores SIGPIPE.
void install_signal_handlers();
// Sets up the sockets, runs the loop until bExitFlag is set, shuts down.
void event_loop(bool restart);
