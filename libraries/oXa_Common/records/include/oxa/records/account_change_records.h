#pragma once
// The account-change record: the camera protocol's encrypted command 2564
// (CMD_ENC_UPDATE_USER_PWD) carries it to a camera, and the IPCamX plug-in
// takes it as extension 256. The utility server reads it from the PC, the
// viewer hands it to the plug-in. Little-endian, 32-bit target offsets.

#include <cstddef>
#include <cstdint>

struct _update_use_pwd_stru {
  uint32_t reserved0;
  uint32_t field4;               // 4
  uint32_t reserved1;
  uint32_t field12;              // 12
  char user[128];                // 16, current account
  char password[128];            // 144
  char new_user[128];            // 272, new account
  char new_password[128];        // 400
  uint8_t reserved2[192];
};
static_assert(sizeof(_update_use_pwd_stru) == 720, "_update_use_pwd_stru");
static_assert(offsetof(_update_use_pwd_stru, new_password) == 400, "");
