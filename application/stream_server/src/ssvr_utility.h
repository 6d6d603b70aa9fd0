// Handlers of the PC utility's management commands: device description,
// window properties and status, backup and restore, reboot and defaults,
// firmware upload.
#pragma once

#include "ssvr_reply.h"
#include <oxa/records/utility_server_records.h>

#include <cstdint>

// Declares functions that each take the server they act for as a Ssvr_Context reference, so
// several servers can run in one process, as the two-server tests do. The command handlers share
// one signature (server, request bytes with their length, client socket), so one function pointer
// type fits them, and a changed parameter has to change in each. The two call-backs take the
// stored request object and the answer's bytes with their length instead.
class Ssvr_Context;
struct _KV_CLIENT_CB_OBJ_;

int H_OXA_CMD_QUERY_CAPABILITIES2(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_GET_PERMISSION2(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_SYSTEM_REBOOT(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_GET_VIDEO_SETTINGS(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_CONNECT_VIDEO(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_CONNECT_STATUS(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_GET_DOME(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_GET_CODEC_DETAIL(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_GET_CODEC_DETAIL3(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_GET_CONFIG_DATA(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_SET_CONFIG_DATA(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_GET_CONFIG_GMAP(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_UPR_REQ(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_GET_CAMERA_RESO2(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_GET_STREAM_CODEC_INFO(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_SET_LOAD_DEFAULT(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_SET_VANTREL_HW_PROPERTY(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_GET_VANTREL_CHANNEL_STATUS(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_QUERY_VANTREL_CHANNEL_STATUS(Ssvr_Context& server, const char* req, unsigned length, int sock);

// A window's status message (STA_CHANNEL_INFO) for a client.
KORX_MESSAGE<SSVR_CHANNEL_STA_BODY> ssvr_channel_sta(Ssvr_Context& server, int ch, uint32_t client);

// Answer call-backs.
void cb_func_reply_ok(Ssvr_Context& server, _KV_CLIENT_CB_OBJ_* obj, const char* answer, int length);
void cb_func_dl_fw(Ssvr_Context& server, _KV_CLIENT_CB_OBJ_* obj, const char* answer, int length);

// Outside programs and files of these commands.
#define SSVR_CFGSAVE_PROGRAM "/opt/box/bin/cfgsave.sh"
// A fixed name without the port, so servers in one process share this path.
#define SSVR_CONFIG_BACKUP_FILE "/tmp/ConfigBackUp"
#define SSVR_UPDATE_IMAGE_FILE "/tmp/tmpUpdateImg"
