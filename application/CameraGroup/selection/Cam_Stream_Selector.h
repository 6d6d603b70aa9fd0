#pragma once
// Stream selectors: which of a camera's streams each window asks for, by the
// pixel limit of its layout and window.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "Brief_Camera_Stream_Info.h"
#include "Reso_Chooser.h"
#include "Select_Stream_Fail_Reason.h"

// What a selector needs of a connect client: the camera's stream table and a
// place to put the chosen indexes (0 main, 1 sub).
class Cam_Stream_Source {
 public:
  virtual ~Cam_Stream_Source() = default;
  virtual int GetTotalStream() = 0;
  virtual bool GetStreamReso(int index, int& width, int& height, std::string& codec) = 0;
  virtual bool set_stream_index(int which, int index) = 0;
};

// Camera stream index -> stream.
using Cam_Stream_List = std::map<int, Brief_Camera_Stream_Info>;
// Stream number (0 main, 1 sub) -> camera stream index, -1 for none.
using Cam_Stream_Result = std::map<int, int>;

class Abstract_Cam_Stream_Selector {
 public:
  // Reads the layout's division (windows, -1 before the first layout) from
  // `division`, which the viewer keeps and outlives the selector.
  explicit Abstract_Cam_Stream_Selector(const std::atomic<int>& division) : m_division(&division) {}
  virtual bool select_stream_by_channel(int channel, const Cam_Stream_List& streams,
                                        Cam_Stream_Result& result,
                                        SELECT_STREAM_FAIL_REASON& reason) = 0;
  virtual ~Abstract_Cam_Stream_Selector() = default;
  // Reads the client's stream table, selects, and hands every chosen index to
  // the client's set_stream_index; the result of the last of those calls.
  virtual bool assign_stream_index(int channel, Cam_Stream_Source* client,
                                   SELECT_STREAM_FAIL_REASON* reason) = 0;

  // Division (windows) of the current layout, -1 before the first layout.
  int get_division() const { return m_division->load(std::memory_order_relaxed); }

  // Empties `streams` and fills it with every stream the client answers for.
  // False only without a client.
  static bool get_cam_stream_info(Cam_Stream_Source* client, Cam_Stream_List& streams);

  const Cam_Stream_List& stream_list() const { return m_streams; }
  const Cam_Stream_Result& stream_result() const { return m_result; }

 protected:
  bool assign_common(int channel, Cam_Stream_Source* client, SELECT_STREAM_FAIL_REASON* reason);

  const std::atomic<int>* m_division;
  Cam_Stream_List m_streams;
  Cam_Stream_Result m_result;
};

// The largest stream within the window's limit.
class Single_Best_Stream : public Abstract_Cam_Stream_Selector {
 public:
  using Abstract_Cam_Stream_Selector::Abstract_Cam_Stream_Selector;
  bool select_stream_by_channel(int channel, const Cam_Stream_List& streams,
                                Cam_Stream_Result& result,
                                SELECT_STREAM_FAIL_REASON& reason) override;
  bool assign_stream_index(int channel, Cam_Stream_Source* client,
                           SELECT_STREAM_FAIL_REASON* reason) override;

  // 0x100000, or the chooser's limit for (channel, division).
  static void get_accept_max_stream_reso_quality(int channel, int division, int& limit);

  static bool get_accept_single_stream_index(const Cam_Stream_List& streams, uint32_t limit,
                                             Cam_Stream_Result& result,
                                             SELECT_STREAM_FAIL_REASON& reason);

 protected:
  virtual bool select_with_limit(const Cam_Stream_List& streams, uint32_t limit,
                                 Cam_Stream_Result& result, SELECT_STREAM_FAIL_REASON& reason);
};

// The smallest acceptable stream within the window's limit.
class Single_Low_Quality_Stream : public Single_Best_Stream {
 public:
  using Single_Best_Stream::Single_Best_Stream;
  static bool get_accept_single_low_quality_stream_index(const Cam_Stream_List& streams,
                                                         uint32_t limit,
                                                         Cam_Stream_Result& result,
                                                         SELECT_STREAM_FAIL_REASON& reason);

 protected:
  bool select_with_limit(const Cam_Stream_List& streams, uint32_t limit, Cam_Stream_Result& result,
                         SELECT_STREAM_FAIL_REASON& reason) override;
};

// A main stream of up to 4096 x 2160 and a different sub stream within the
// window's limit.
class Dual_Best_Stream : public Abstract_Cam_Stream_Selector {
 public:
  using Abstract_Cam_Stream_Selector::Abstract_Cam_Stream_Selector;
  bool select_stream_by_channel(int channel, const Cam_Stream_List& streams,
                                Cam_Stream_Result& result,
                                SELECT_STREAM_FAIL_REASON& reason) override;
  bool assign_stream_index(int channel, Cam_Stream_Source* client,
                           SELECT_STREAM_FAIL_REASON* reason) override;

  // 0x100000; with a chooser for (channel, division): stream 0 gives
  // 0x870000, stream 1 the chooser's limit.
  static void get_accept_max_stream_reso_quality(int channel, int stream, int division, int& limit);

  static bool get_accept_dual_stream_index(const Cam_Stream_List& streams, uint32_t limit,
                                           Cam_Stream_Result& result,
                                           SELECT_STREAM_FAIL_REASON& reason);
};
