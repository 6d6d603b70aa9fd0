#include "stream_server/ssvr_requests.h"

unsigned SsvrRequestMinLength(uint32_t id) {
  switch (id) {
    case 1: return 88;      // login: user, password, connection type at 84
    case 16: return 20;     // video settings: channel
    case 56: return 20;     // dome: channel
    case 99: return 32;     // choose codec: channel, stream type, stop flag
    case 100: return 21;    // transmit camera: camera mask, stream mask byte at 20
    case 133: return 24;    // codec detail: camera, stream
    case 211: return 20;    // transmit audio: mask
    case 228: return 44;    // set configuration: header fields, file from 44
    case 241: return 68;    // firmware upload: mode at 60, size at 64
    case 289: return 20;    // resolution: channel, stream
    case 439: return 20;    // stream codec info: channel
    case 1537: return 672;  // camera list: mode, count, records from 672
    case 1538: return 20;
    case 1546: return 28;   // extra camera list: count, records from 28
    case 1547: return 20;
    case 1548: return 32;   // window property: channel, action, value
    case 1549: return 24;   // channel status: channel
    case 1550: return 24;   // channel status query: mask
    case 2561: return 36;   // enciphered command: outer part
    default: return 16;
  }
}
