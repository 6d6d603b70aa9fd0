/*
 * Finds the handler for the first argument and runs it. WebctlMain compares argv[1] with the
 * table's words and passes the row's id on, so send_control_cmd can serve several notifications.
 * The handler gets the full argument list, command word included.
 */
#include <cstdio>
#include <cstring>

#include "ipc_message/ipc_message.h"
#include "webctl.h"

// The row count must equal kControlFuncCount. With fewer rows the rest would have null words,
// which strcmp cannot take.
const control_func kControlFuncs[kControlFuncCount] = {
    {"-save_cam", WEB_CMD_NONE, save_cam},
    {"-del_cam", WEB_CMD_NONE, delete_cam},
    {"-chg_cam_list", WEB_CMD_CHG_CAM_LIST, send_control_cmd},
    {"-time_sync", WEB_CMD_NONE, sync_time},
    {"-chg_info", WEB_CMD_CHG_INFO, send_control_cmd},
    {"-chg_account", WEB_CMD_CHG_ACCOUNT, send_control_cmd},
    {"-sys_reboot", WEB_CMD_SYS_REBOOT, send_control_cmd},
    {"-load_default", WEB_CMD_LOAD_DEFAULT, send_control_cmd},
    {"-wnd_ctrl", WEB_CMD_WND_CTRL, send_text_cmd_to_player},
    {"-mount_enable", WEB_CMD_MOUNT_ENABLE, send_control_cmd},
    {"-kill_webserver", WEB_CMD_KILL_WEBSERVER, send_control_cmd},
    {"-verify_ca", WEB_CMD_VERIFY_CA, verify_ca},
    {"-help", WEB_CMD_NONE, print_help},
};

namespace {

void PrintCommandWords() {
  for (const auto& row : kControlFuncs) printf("Cmd %s\n", row.word);
  fflush(stdout);
}

}  // namespace

int print_help(int, char**, WEB_CONTROL_CMD, oxa::ProgramRunner&) {
  PrintCommandWords();
  return 1;
}

int send_control_cmd(int, char**, WEB_CONTROL_CMD id, oxa::ProgramRunner&) {
  IpcMessageSocket socket(kPlusWebPath);
  socket.RemoteConnect(kPlusWebPath, "");
  socket.NonBlock(true);
  int sent = socket.Send(IpcHeaderMake(id, 0));
  // A failed or short send is printed but does not change the result of 1.
  if (sent != static_cast<int>(IPC_HEADER_SIZE)) {
    printf("Send Cmd ID %x Failed\n", static_cast<unsigned>(id));
    fflush(stdout);
  }
  socket.Close();
  return 1;
}

int WebctlMain(int argc, char** argv, oxa::ProgramRunner& runner) {
  if (argc >= 2) {
    for (const auto& row : kControlFuncs) {
      if (std::strcmp(row.word, argv[1]) == 0) return row.handler(argc, argv, row.id, runner);
    }
  }
  // No argument or an unknown word ends here with 0, while the handlers in this file return 1.
  PrintCommandWords();
  return 0;
}
