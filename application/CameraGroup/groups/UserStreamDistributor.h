#pragma once
// Context of a frame writer: the stream-center distributor a grid stream
// writes into, with the channel and stream each frame is marked with, and
// the status writer of its viewer.

class OXA_SHM_Stream_Distributor;
class Stream_Status_Writer;

struct UserStreamDistributor {
  OXA_SHM_Stream_Distributor* distributor = nullptr;  // owned by the single distributor
  int channel = 0;
  int stream = 0;
  int page_size = 0;  // of the shared-memory stream
  Stream_Status_Writer* status = nullptr;  // the viewer's; none: no stream files

  // Takes the distributor and the first stream's page size of the viewer's
  // single distributor "LOOP".
  template <class Single_Distributor>
  bool create_q_distributor(Single_Distributor* single, int channel_no, int stream_no) {
    channel = channel_no;
    stream = stream_no;
    distributor = single != nullptr ? single->get_distributor() : nullptr;
    page_size = single != nullptr ? single->get_shm_page_size(0) : 0;
    return true;
  }

  // Forgets the distributor; the single distributor keeps it.
  bool release() {
    distributor = nullptr;
    return true;
  }
};
