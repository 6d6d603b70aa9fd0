// "-save_cam" and "-del_cam": camera-list file edits. The web interface
// follows them with "-chg_cam_list".
#include "OBJ_DEL_CAM_LIST.h"
#include "OBJ_WEB_CAM.h"
#include "webctl.h"

int save_cam(int argc, char** argv, WEB_CONTROL_CMD, oxa::ProgramRunner&) {
  OBJ_WEB_CAM cam;
  if (cam.parse(argc, argv)) {
    cam.save();
  } else {
    PrintSaveHelp();
  }
  return 1;
}

int delete_cam(int argc, char** argv, WEB_CONTROL_CMD, oxa::ProgramRunner&) {
  OBJ_DEL_CAM_LIST list;
  if (list.parse(argc, argv)) {
    list.save();
  } else {
    PrintDeleteHelp();
  }
  return 1;
}
