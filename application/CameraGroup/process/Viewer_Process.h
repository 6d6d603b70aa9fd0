#pragma once
// The MosaicView program: a watchdog parent that forks the viewer child
// ("camera_loop") and forks a new one whenever it has gone.

#include <sys/types.h>

#include <string>

#include <signal.h>

#include "Viewer_Context.h"

constexpr char kMosaicViewPidFile[] = "/tmp/run/mosaic_view.pid";
constexpr char kMosaicViewLogDir[] = "/tmp/log";
constexpr char kViewerProcessName[] = "camera_loop";

// The parent: options, signals, the watchdog loop; the exit status. Each
// viewer child runs on the seams handed in.
int viewer_main(int argc, char** argv, const Viewer_Seams& seams);
// Forks a child running the viewer; its pid in the parent (-1 on failure).
// The child starts with parent_mask as its signal mask (none: as it is) and
// never returns.
pid_t fork_viewer(bool restart, const Viewer_Seams& seams, const sigset_t* parent_mask = nullptr);
// The child's main once logging is set up.
int CameraVideoLoop(bool restart, const Viewer_Seams& seams);

// SIGINT and SIGTERM set bExitFlag; SIGILL ends the process with status 1.
void trigger_signal();
// Detaches from the terminal; files made afterwards are the owner's only.
void daemon_init();

// A coloured console line headed by the process name and id.
void cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The process name from /proc/self/comm; "NULL" when it cannot be read.
std::string get_exe_name();
// A socket file at path: a clean end removes it, so one found at start is
// what a viewer killed without closing down leaves, served or not.
bool stale_command_socket(const char* path);
// Writes the pid file; nothing happens when it cannot be written.
void touch_pid(const char* path);
