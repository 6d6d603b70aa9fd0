// Hands a PC's socket to the progress program while the box flashes: a
// datagram record, then the descriptor in an SCM_RIGHTS message.
#pragma once

// The progress program's socket and ours.
#define UTILITY_CLIENT_SOCK_PATH "/tmp/utility_client.sock"
#define PROGRESS_UTILITY_SERVER_SOCK_PATH "/tmp/progress_utility_server.sock"

// Hands fd to the progress program; closes it here on success. 0, or -1.
int SendUtilityFD(int fd, int client_id);
// A UNIX datagram socket bound to path (an old file there is removed); -1 on failure.
int CreateSockSocket(const char* path);
// One data byte 0 carrying fd; the result of sendmsg.
int SendFileDescriptor(int sock, int fd);
// The descriptor a message on sock carries; -1 when none came.
int RecvFileDescriptor(int sock);

// Wait between connection attempts of SendUtilityFD (500 ms); tests shorten it.
void SetUtilityFdRetryWaitMs(unsigned ms);
