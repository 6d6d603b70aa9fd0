// The web command tool: one command per run, chosen by the first argument.
#pragma once

#include <string>

#include "WEB_CONTROL_CMD.h"
#include "oxa/run_program.h"

// runner starts every outside program a command needs.
using WebCommandHandler = int (*)(int argc, char** argv, WEB_CONTROL_CMD id, oxa::ProgramRunner& runner);

struct control_func {
  const char* word;
  WEB_CONTROL_CMD id;
  WebCommandHandler handler;
};

constexpr int kControlFuncCount = 13;
extern const control_func kControlFuncs[kControlFuncCount];

// Paths of the peers and files webctl works with.
constexpr const char* kPlusWebPath = "/tmp/plus_web";
constexpr const char* kMediaPlayerPath = "/tmp/IPC_STREAM_MEDIA_PLAYER";
constexpr const char* kVerifyResultPath = "/tmp/verify_ca_result.txt";
constexpr const char* kClocksetPath = "/opt/box/bin/clockset";

// The handlers; each result becomes the exit status.
int save_cam(int argc, char** argv, WEB_CONTROL_CMD id, oxa::ProgramRunner& runner);
int delete_cam(int argc, char** argv, WEB_CONTROL_CMD id, oxa::ProgramRunner& runner);
int send_control_cmd(int argc, char** argv, WEB_CONTROL_CMD id, oxa::ProgramRunner& runner);
int sync_time(int argc, char** argv, WEB_CONTROL_CMD id, oxa::ProgramRunner& runner);
int send_text_cmd_to_player(int argc, char** argv, WEB_CONTROL_CMD id, oxa::ProgramRunner& runner);
int verify_ca(int argc, char** argv, WEB_CONTROL_CMD id, oxa::ProgramRunner& runner);
int print_help(int argc, char** argv, WEB_CONTROL_CMD id, oxa::ProgramRunner& runner);

// The certificate check: 1 when path holds a usable certificate and private
// key (and chain, when given), else 0.
int verify_pem(const char* path, const char* chain);

// Runs the command named by argv[1]; the result is the exit status.
int WebctlMain(int argc, char** argv, oxa::ProgramRunner& runner = oxa::SystemRunner());

// An error line on standard error (standard output goes back to the web
// server).
void WebctlError(const char* format, ...) __attribute__((format(printf, 1, 2)));
