/*
 * Dumps one status record to standard output as labelled lines for a person to read, adding the
 * dewarp settings only when the record's fish_eye flag is set.
 */
#include "ipc_message/DisplayStatusTag.h"

#include <cstdio>
#include <cstring>

namespace {
// Fixed fields need not end with a NUL: print them by their bounded length.
int Len(const char* field, size_t size) { return static_cast<int>(strnlen(field, size)); }
}  // namespace

void DisplayStatusTagShow(const _DisplayStatusTag& tag) {
  printf("-------- Event Camera info -------------\n");
  printf("DeviceName %.*s\n", Len(tag.name, sizeof(tag.name)), tag.name);
  printf("IP Address %.*s\n", Len(tag.ip_address, sizeof(tag.ip_address)), tag.ip_address);
  printf("Channel %d\n", tag.channel);
  printf("CameraHash %x\n", tag.camera_hash);
  printf("index/total %d/%d\n", tag.index, tag.total);
  printf("Camera feature\t");
  printf("PTZ %d\t", tag.ptz);
  printf("LOOP %d\t", tag.loop);
  printf("Audio %d\t", tag.audio);
  printf("\n");
  printf("FishEys Support %d\n", tag.fish_eye);
  if (tag.fish_eye) {
    printf("Dewarp Enable %d\t", tag.dewarp_enable);
    printf("ViewMode %d\t", tag.view_mode);
    printf("MountType %d\t", tag.mount_type);
    printf("\n");
  }
  // Standard output is fully buffered when it goes to a file or pipe, so the flush makes the
  // record appear at once.
  fflush(stdout);
}
