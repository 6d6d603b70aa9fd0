#pragma once
// Checks on the access units a camera client delivers: the NAL unit types
// and how many pictures FFmpeg decodes from them.

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

// The NAL unit types after each four-byte start code.
inline std::vector<int> NalTypes(const std::vector<uint8_t>& au, bool h265) {
  std::vector<int> types;
  for (size_t i = 0; i + 4 < au.size(); ++i) {
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 0 && au[i + 3] == 1) {
      types.push_back(h265 ? (au[i + 4] >> 1) & 0x3f : au[i + 4] & 0x1f);
      i += 3;
    }
  }
  return types;
}

// Decodes the access units (each with a `data` byte vector) in order;
// returns how many pictures of the expected size came out, or -1 on a
// decoding error.
template <typename Frames>
int Decode(const Frames& frames, bool h265, int width, int height) {
  const AVCodec* codec = avcodec_find_decoder(h265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  if (codec == nullptr) return -1;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  int pictures = 0;
  bool failed = avcodec_open2(ctx, codec, nullptr) < 0;
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, picture) == 0) {
      if (picture->width == width && picture->height == height && !picture->decode_error_flags)
        ++pictures;
      av_frame_unref(picture);
    }
  };
  for (size_t i = 0; i < frames.size() && !failed; ++i) {
    packet->data = const_cast<uint8_t*>(frames[i].data.data());
    packet->size = int(frames[i].data.size());
    failed = avcodec_send_packet(ctx, packet) < 0;
    drain();
  }
  avcodec_send_packet(ctx, nullptr);
  drain();
  av_frame_free(&picture);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return failed ? -1 : pictures;
}
