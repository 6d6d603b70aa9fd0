/*
 * Turns a camera's stream table into the stream indexes a window asks for. Both
 * assign_stream_index overrides go through assign_common, which reads the client's table into
 * m_streams, calls the virtual select_stream_by_channel and hands the entries of m_result back to
 * the client. The single selectors share that path down to select_with_limit, where the
 * low-quality one branches off; the dual one picks a main and a different sub stream. Streams that
 * fail the codec and size check are skipped but remembered, because the first of them can decide
 * the reason reported when nothing is chosen.
 */
#include "Cam_Stream_Selector.h"

#include <cstdio>
#include <vector>

bool Abstract_Cam_Stream_Selector::get_cam_stream_info(Cam_Stream_Source* client,
                                                       Cam_Stream_List& streams) {
  // Emptied before the null check, so a caller without a client gets an empty list and not its old
  // entries.
  streams.clear();
  if (client == nullptr) return false;
  const int total = client->GetTotalStream();
  for (int i = 0; i < total; ++i) {
    Brief_Camera_Stream_Info info;
    // An unanswered stream leaves a gap in the keys. The key stays the camera's own index, so a
    // chosen key can go back to the client unchanged.
    if (client->GetStreamReso(i, info.width, info.height, info.codec)) streams[i] = info;
  }
  return true;
}

bool Abstract_Cam_Stream_Selector::assign_common(int channel, Cam_Stream_Source* client,
                                                 SELECT_STREAM_FAIL_REASON* reason) {
  SELECT_STREAM_FAIL_REASON local = SELECT_STREAM_NONE_YET;
  // A null reason is redirected to a local, so the selection can write through it unconditionally.
  if (reason == nullptr) reason = &local;
  if (client == nullptr) return false;
  get_cam_stream_info(client, m_streams);
  if (!select_stream_by_channel(channel, m_streams, m_result, *reason)) return false;
  bool ok = false;
  // The map iterates by stream number, so main (0) is handed over before sub (1), and a refused
  // main does not stop the sub.
  for (const auto& [which, index] : m_result) ok = client->set_stream_index(which, index);
  return ok;
}

// --- single selection ---

void Single_Best_Stream::get_accept_max_stream_reso_quality(int channel, int division, int& limit) {
  limit = int(kResoLimitDefault);
  if (auto chooser = Factory_Reso_Chooser(channel, division)) limit = int(chooser->get_limit());
}

bool Single_Best_Stream::select_stream_by_channel(int channel, const Cam_Stream_List& streams,
                                                  Cam_Stream_Result& result,
                                                  SELECT_STREAM_FAIL_REASON& reason) {
  if (streams.empty()) {
    reason = SELECT_STREAM_NO_STREAM;
    return false;
  }
  // The division is read at each selection, so a new layout takes effect with the next call.
  auto chooser = Factory_Reso_Chooser(channel, get_division());
  if (!chooser) return false;  // reason untouched
  return select_with_limit(streams, chooser->get_limit(), result, reason);
}

// The step Single_Low_Quality_Stream overrides; the list is known to be non-empty and the limit
// resolved by the time it runs.
bool Single_Best_Stream::select_with_limit(const Cam_Stream_List& streams, uint32_t limit,
                                           Cam_Stream_Result& result,
                                           SELECT_STREAM_FAIL_REASON& reason) {
  return get_accept_single_stream_index(streams, limit, result, reason);
}

bool Single_Best_Stream::assign_stream_index(int channel, Cam_Stream_Source* client,
                                             SELECT_STREAM_FAIL_REASON* reason) {
  return assign_common(channel, client, reason);
}

namespace {

bool finish_single(const Cam_Stream_Result& result,
                   const std::vector<SELECT_STREAM_FAIL_REASON>& failures,
                   SELECT_STREAM_FAIL_REASON& reason) {
  // at() throws on a missing key, so callers must have set result[0], with -1 for no choice.
  if (result.at(0) != -1) {
    reason = SELECT_STREAM_OK;
    return true;
  }
  // No failures means that every stream passed the check but was over the limit: a lone 3840x2160
  // (8,294,400 pixels) against 0x200000 (2,097,152) gives SELECT_STREAM_INVALID_RESO. Otherwise
  // the failing stream with the lowest index gives the reason.
  reason = failures.empty() ? SELECT_STREAM_INVALID_RESO : failures.front();
  return false;
}

}  // namespace

bool Single_Best_Stream::get_accept_single_stream_index(const Cam_Stream_List& streams,
                                                        uint32_t limit, Cam_Stream_Result& result,
                                                        SELECT_STREAM_FAIL_REASON& reason) {
  result.clear();
  result[0] = -1;
  // A 0x0 start ranks below any stream with a positive width, so the first fitting one replaces
  // it.
  Brief_Camera_Stream_Info best(0, 0, std::string());
  std::vector<SELECT_STREAM_FAIL_REASON> failures;
  for (const auto& [index, info] : streams) {
    SELECT_STREAM_FAIL_REASON why;
    if (!Abstract_Reso_Chooser::verify_codec_and_reso(info, why)) {
      failures.push_back(why);
    } else if (info.pixels() <= limit && best < info) {
      // Equal streams do not get here, so the lower index stays. The ranking goes by width:
      // 1920x200 beats 1280x1080 despite having fewer pixels.
      result[0] = index;
      best = info;
    }
  }
  return finish_single(result, failures, reason);
}

bool Single_Low_Quality_Stream::select_with_limit(const Cam_Stream_List& streams, uint32_t limit,
                                                  Cam_Stream_Result& result,
                                                  SELECT_STREAM_FAIL_REASON& reason) {
  return get_accept_single_low_quality_stream_index(streams, limit, result, reason);
}

bool Single_Low_Quality_Stream::get_accept_single_low_quality_stream_index(
    const Cam_Stream_List& streams, uint32_t limit, Cam_Stream_Result& result,
    SELECT_STREAM_FAIL_REASON& reason) {
  result.clear();
  result[0] = -1;
  Brief_Camera_Stream_Info best(0, 0, std::string());
  std::vector<SELECT_STREAM_FAIL_REASON> failures;
  for (const auto& [index, info] : streams) {
    SELECT_STREAM_FAIL_REASON why;
    if (!Abstract_Reso_Chooser::verify_codec_and_reso(info, why)) {
      failures.push_back(why);
      continue;
    }
    if (info.pixels() > limit) continue;
    // The first fitting stream becomes the start value and is then compared with itself, which
    // takes the else branch and sets result[0]. Left at 0x0, best would be less than every
    // candidate and nothing would be chosen. Width 0 can mark "unset" because checked streams have
    // a non-zero width.
    if (best.width == 0) best = info;
    std::string line = "Select Stream : " + best.to_string();
    if (best < info) {
      line += " is less than " + info.to_string() + "\n";
    } else {
      line += " is larger than " + info.to_string() + "\n";
      // Ties land here too, so among equal smallest streams the highest index wins.
      result[0] = index;
      best = info;
    }
    std::fputs(line.c_str(), stdout);
  }
  return finish_single(result, failures, reason);
}

// --- dual selection ---

void Dual_Best_Stream::get_accept_max_stream_reso_quality(int channel, int stream, int division, int& limit) {
  // This value also stands for stream numbers other than 0 and 1, even when the layout has a
  // chooser.
  limit = int(kResoLimitDefault);
  auto chooser = Factory_Reso_Chooser(channel, division);
  if (!chooser) return;
  if (stream == 0)
    limit = int(kResoLimitSingle);
  else if (stream == 1)
    limit = int(chooser->get_limit());
}

bool Dual_Best_Stream::select_stream_by_channel(int channel, const Cam_Stream_List& streams,
                                                Cam_Stream_Result& result,
                                                SELECT_STREAM_FAIL_REASON& reason) {
  // Set ahead of both early returns, so an empty list and a layout without a chooser report the
  // same reason here, unlike in the single selectors.
  reason = SELECT_STREAM_INVALID_RESO;
  if (streams.empty()) return false;
  auto chooser = Factory_Reso_Chooser(channel, get_division());
  if (!chooser) return false;
  return get_accept_dual_stream_index(streams, chooser->get_limit(), result, reason);
}

bool Dual_Best_Stream::assign_stream_index(int channel, Cam_Stream_Source* client,
                                           SELECT_STREAM_FAIL_REASON* reason) {
  return assign_common(channel, client, reason);
}

// Sorts the usable streams into main and sub candidates, then takes the best of each. With
// 3840x2160, 1920x1080 and 1280x720 and a limit of 0x1E3C00 (1,981,440), all three are main
// candidates but only 1280x720 is a sub candidate, giving main 0 and sub 2.
bool Dual_Best_Stream::get_accept_dual_stream_index(const Cam_Stream_List& streams,
                                                    uint32_t limit, Cam_Stream_Result& result,
                                                    SELECT_STREAM_FAIL_REASON& reason) {
  result.clear();
  result[0] = -1;
  result[1] = -1;
  if (streams.empty()) {
    reason = SELECT_STREAM_DUAL_NO_FIT_RESO;
    // Failures return an empty result, so no -1 or half-filled pair reaches the caller.
    result.clear();
    return false;
  }
  std::vector<SELECT_STREAM_FAIL_REASON> failures;
  std::vector<const Cam_Stream_List::value_type*> mains, subs;
  for (const auto& entry : streams) {
    SELECT_STREAM_FAIL_REASON why;
    if (!Abstract_Reso_Chooser::verify_codec_and_reso(entry.second, why)) {
      failures.push_back(why);
      continue;
    }
    // One stream can enter both lists; the sub pass below excludes the chosen main.
    if (entry.second.pixels() <= kResoLimitSingle) mains.push_back(&entry);
    if (entry.second.pixels() <= limit) subs.push_back(&entry);
  }
  // Failures are gathered in index order, so the lowest failing index decides between codec and
  // size reasons.
  const bool codec_first = !failures.empty() && failures.front() == SELECT_STREAM_INVALID_CODEC;
  if (mains.empty()) {
    reason = failures.empty() ? SELECT_STREAM_DUAL_NO_FIT_RESO : failures.front();
    result.clear();
    return false;
  }
  if (subs.empty()) {
    reason = failures.empty() ? SELECT_STREAM_DUAL_NO_SUB_RESO
             : codec_first    ? SELECT_STREAM_DUAL_NO_FIT_CODEC
                              : SELECT_STREAM_DUAL_NO_FIT_RESO;
    result.clear();
    return false;
  }
  Brief_Camera_Stream_Info best(0, 0, std::string());
  for (const auto* m : mains) {
    if (best < m->second) {
      result[0] = m->first;
      best = m->second;
    }
  }
  best = Brief_Camera_Stream_Info(0, 0, std::string());
  for (const auto* s : subs) {
    // Only the index is compared, so a second stream of the same size and codec may serve as sub.
    if (s->first != result[0] && best < s->second) {
      result[1] = s->first;
      best = s->second;
    }
  }
  // Reached when the main is the sole sub candidate, as with a single 1280x720 stream.
  if (result[1] == -1) {
    reason = codec_first ? SELECT_STREAM_DUAL_NO_SUB_CODEC : SELECT_STREAM_DUAL_NO_SUB_RESO;
    result.clear();
    return false;
  }
  reason = SELECT_STREAM_OK;
  return true;
}
