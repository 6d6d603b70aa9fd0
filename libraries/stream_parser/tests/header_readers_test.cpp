// H.263, MPEG-4 Visual, JPEG and MxPEG header readers on headers written
// bit by bit.

#include <gtest/gtest.h>

#include "bit_writer.h"
#include "h263parser.h"
#include "jpegparser.h"
#include "mpeg4parser.h"
#include "mxpegparser.h"

using korparser::h263parser;
using korparser::jpegparser;
using korparser::mpeg4parser;
using korparser::mxpegparser;

namespace {

// Feeds hand-built headers to four readers and checks the sizes, picture types and return values
// that come back. The writer functions put out one field after another, for extended H.263 and
// MPEG-4 from a struct whose defaults make an accepted header. Results stay in members of the
// parser object, except that the JPEG reader fills reference arguments. The tables therefore start
// each case with a fresh parser or fresh -1 values, while the state tests pass several buffers
// through one parser, where the order of the calls matters.
std::vector<uint8_t> H263Baseline(int format, int pframe, int pb = 0, int sac = 0) {
  BitWriter w;
  w.u(22, 0x20).u(8, 7).u(1, 1).u(1, 0).u(3, 0).u(3, format);
  w.u(1, pframe).u(1, 0).u(1, sac).u(1, 0).u(1, pb).u(5, 10).u(1, 0).u(1, 0);
  w.u(32, 0x12345678);  // macroblock data
  return w.data();
}

// Raw coded fields of a header with the extended picture type. The tests expect a width of
// (widthField + 1) * 4 and a height of heightField * 4, so 319 and 60 mean 1280 by 240. The size
// fields are written only when ufep is 1 and format is 6.
struct PlusFields {
  int ufep = 1;
  int format = 6;  // custom
  int customPcf = 0;
  int umv = 0;
  int sliceStructured = 0;
  int codingType = 0;
  int par = 1;
  int widthField = 319;
  int heightField = 60;
};

// Format code 7 in the three bits before ufep announces the extended type. The conditional writes
// must keep the reader's order, as one bit too many shifts everything up to the quantiser.
std::vector<uint8_t> H263Plus(const PlusFields& f) {
  BitWriter w;
  w.u(22, 0x20).u(8, 9).u(1, 1).u(1, 0).u(3, 0).u(3, 7).u(3, f.ufep);
  if (f.ufep == 1) {
    w.u(3, f.format).u(1, f.customPcf).u(1, f.umv).u(1, 0).u(1, 0).u(1, 0).u(1, 0);
    w.u(1, f.sliceStructured).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 1).u(3, 0);
  }
  w.u(3, f.codingType).u(1, 0).u(1, 0).u(1, 0).u(2, 0).u(1, 1).u(1, 0);
  if (f.ufep == 1 && f.format == 6) w.u(4, f.par).u(9, f.widthField).u(1, 1).u(9, f.heightField);
  // Not tied to ufep, unlike the lines around it: a header with ufep 0 carries these two bits too
  // once an earlier header has switched the custom clock on. The caller has to set customPcf by
  // hand for such a follow-up.
  if (f.customPcf) w.u(2, 0);
  if (f.ufep == 1 && f.umv) w.u(1, 1);
  if (f.ufep == 1 && f.sliceStructured) w.u(2, 0);
  w.u(5, 12).u(1, 0);
  w.u(32, 0x12345678);
  return w.data();
}

int DecodeH263(h263parser& p, std::vector<uint8_t> b) {
  return p.h263_decode_picture_header(b.data(), static_cast<int>(b.size()));
}

// A new parser per row means that the -1 sizes and type 0 of refused headers show nothing was
// stored. UFEP 0 is accepted even with no size known: result 1, type 2, size still -1.
TEST(H263, PictureHeaderTable) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int result, width, height, type;
  } cases[] = {
      {"QCIF I", H263Baseline(2, 0), 1, 176, 144, 1},
      {"CIF P", H263Baseline(3, 1), 1, 352, 288, 2},
      {"sub-QCIF", H263Baseline(1, 0), 1, 128, 96, 1},
      {"16CIF", H263Baseline(5, 1), 1, 1408, 1152, 2},
      {"format 0", H263Baseline(0, 0), 0, -1, -1, 0},
      {"PB-frames", H263Baseline(2, 0, 1), 0, -1, -1, 0},
      {"arithmetic coding", H263Baseline(2, 0, 0, 1), 0, -1, -1, 0},
      {"custom 319 and 60", H263Plus(PlusFields()), 1, 1280, 240, 1},
      {"custom P with UMV, slices and clock",
       H263Plus([] { PlusFields f; f.codingType = 1; f.umv = 1; f.sliceStructured = 1; f.customPcf = 1;
                     f.widthField = 79; f.heightField = 60; return f; }()), 1, 320, 240, 2},
      {"PLUSPTYPE CIF B", H263Plus([] { PlusFields f; f.format = 3; f.codingType = 3; return f; }()), 1, 352,
       288, 3},
      {"coding type 7 is I", H263Plus([] { PlusFields f; f.codingType = 7; return f; }()), 1, 1280, 240, 1},
      {"coding type 2 refused", H263Plus([] { PlusFields f; f.codingType = 2; return f; }()), 0, -1, -1, 0},
      {"UFEP 2 refused", H263Plus([] { PlusFields f; f.ufep = 2; return f; }()), 0, -1, -1, 0},
      {"custom height 0", H263Plus([] { PlusFields f; f.heightField = 0; return f; }()), 0, -1, -1, 0},
      {"optional format 7", H263Plus([] { PlusFields f; f.format = 7; return f; }()), 0, -1, -1, 0},
      {"UFEP 0 before any size", H263Plus([] { PlusFields f; f.ufep = 0; f.codingType = 1; return f; }()), 1,
       -1, -1, 2},
  };
  for (const auto& c : cases) {
    h263parser p;
    EXPECT_EQ(DecodeH263(p, c.bytes), c.result) << c.what;
    EXPECT_EQ(p.width, c.width) << c.what;
    EXPECT_EQ(p.height, c.height) << c.what;
    EXPECT_EQ(p.picture_type, c.type) << c.what;
  }
}

TEST(H263, StateCarriesOverAndRefusalsKeepIt) {
  h263parser p;
  ASSERT_EQ(DecodeH263(p, H263Plus(PlusFields())), 1);
  PlusFields noSize;
  noSize.ufep = 0;
  noSize.codingType = 1;
  ASSERT_EQ(DecodeH263(p, H263Plus(noSize)), 1);
  EXPECT_EQ(p.width, 1280);
  EXPECT_EQ(p.height, 240);
  EXPECT_EQ(p.picture_type, 2);
  // The format code for 176 by 144 comes before the PB bit that gets this header refused, so a
  // reader that stored values as it went would leave the wrong width here.
  EXPECT_EQ(DecodeH263(p, H263Baseline(2, 0, 1)), 0);
  EXPECT_EQ(p.width, 1280);
  EXPECT_EQ(p.picture_type, 2);
  EXPECT_EQ(p.state().plusptype, 1);

  // A custom clock set once makes later UFEP 0 headers skip two bits more.
  PlusFields clock;
  clock.customPcf = 1;
  ASSERT_EQ(DecodeH263(p, H263Plus(clock)), 1);
  noSize.customPcf = 1;
  ASSERT_EQ(DecodeH263(p, H263Plus(noSize)), 1);
  // Without the two-bit skip the five quantiser bits would be read as 00011 instead of 01100 and
  // give 3, not 12.
  EXPECT_EQ(p.state().qscale, 12);
}

TEST(H263, StartCodeSearch) {
  h263parser p;
  auto h = H263Baseline(2, 0);
  std::vector<uint8_t> shifted = {0x11, 0x22, 0x33};
  shifted.insert(shifted.end(), h.begin(), h.end());
  EXPECT_EQ(DecodeH263(p, shifted), 1) << "found at a later byte offset";
  std::vector<uint8_t> noCode(40, 0x11);
  EXPECT_EQ(DecodeH263(p, noCode), 0);
  // Four bytes or less test 14 bits and then run out.
  std::vector<uint8_t> four = {0x00, 0x80, 0x02, 0x00};
  EXPECT_EQ(DecodeH263(p, four), 0);
  EXPECT_EQ(p.h263_decode_picture_header(h.data(), 0), 0);
  EXPECT_EQ(p.h263_decode_picture_header(nullptr, 8), 0);
}

struct VolFields {
  int verid = 1;  // 1 writes is_object_layer_identifier 0
  int shape = 0;
  int obmcDisable = 1;
  int resolution = 30000;
  int fixedRate = 1;
  int width = 320;
  int height = 240;
  int quantType = 0;
  int complexity = 0;  // 1 writes an estimation header with method 0
  int method = 0;
  int notEightBit = 0;
  int quantPrecision = 5;
};

// Writes the header in stream order, its start code 00 00 01 20 included. Version 1 has fewer
// fields than later ones, so verid is tested again further down; a wrong branch would move the
// bits after it.
void WriteVol(BitWriter& w, const VolFields& f) {
  w.u(8, 0).u(8, 0).u(8, 1).u(8, 0x20);
  w.u(1, 0).u(8, 1);
  if (f.verid == 1) {
    w.u(1, 0);
  } else {
    w.u(1, 1).u(4, f.verid).u(3, 1);
  }
  w.u(4, 15).u(8, 12).u(8, 11);  // extended pixel aspect ratio
  w.u(1, 1).u(2, 1).u(1, 1).u(1, 1);  // vol control with VBV
  w.u(15, 1).u(1, 1).u(15, 2).u(1, 1).u(15, 3).u(1, 1).u(3, 4).u(11, 5).u(1, 1).u(15, 6).u(1, 1);
  w.u(2, f.shape).u(1, 1).u(16, f.resolution).u(1, 1).u(1, f.fixedRate);
  if (f.fixedRate) {
    // The increment takes as many bits as resolution - 1 needs, at least one: 30000 gives 29999
    // and so 15 bits, 1 gives 0 and so one bit. Resolution 0 would make the loop shift -1, which
    // never reaches zero, so that case must come with fixedRate 0.
    int bits = 0;
    while ((f.resolution - 1) >> bits) ++bits;
    w.u(bits < 1 ? 1 : bits, 1001);
  }
  w.u(1, 1).u(13, f.width).u(1, 1).u(13, f.height).u(1, 1);
  w.u(1, 0).u(1, f.obmcDisable).u(f.verid == 1 ? 1 : 2, 0);
  w.u(1, f.notEightBit);
  if (f.notEightBit) w.u(4, f.quantPrecision).u(4, 8);
  w.u(1, f.quantType);
  if (f.quantType) {
    w.u(1, 1);
    // The first matrix has ten values and then a 0, which ends the list early; the second has all
    // 64 and no terminator. Both ways for a matrix to end are covered.
    for (int i = 0; i < 10; ++i) w.u(8, 16 + i);
    w.u(8, 0);
    w.u(1, 1);
    for (int i = 0; i < 64; ++i) w.u(8, 20);
  }
  if (f.verid != 1) w.u(1, 0);
  w.u(1, f.complexity ? 0 : 1);
  if (f.complexity) {
    w.u(2, f.method).u(1, 0).u(6, 0x3F).u(1, 0).u(4, 0xF).u(1, 1).u(1, 0).u(4, 0xF).u(1, 0).u(6, 0x3F).u(1, 1);
    if (f.method == 1) w.u(1, 0).u(2, 3);
  }
  w.u(1, 1).u(1, 1).u(1, 1);  // resync disabled, data partitioned with RVLC
  if (f.verid != 1) w.u(1, 0).u(1, 0);
  w.u(1, 0);
  w.u(1, 0).align();  // next_start_code stuffing
}

// Eight bytes: the start code, two type bits and a filler of alternating bits, which cannot form
// another start code. The type sits at the top of the fifth byte, so type 1 makes that byte 0x6A.
void WriteVop(BitWriter& w, int type) { w.u(32, 0x1B6).u(2, type).u(30, 0x2AAAAAAA); }

int Decode(mpeg4parser& p, std::vector<uint8_t> b) {
  return p.Decode(b.data(), static_cast<int>(b.size()), 0);
}

TEST(Mpeg4, VolAndIVopGiveSizeTypeAndCopy) {
  BitWriter w;
  w.u(32, 0x1B0).u(8, 0xF5).u(32, 0x1B5).u(8, 0x09).u(32, 0x100);
  WriteVol(w, VolFields());
  WriteVop(w, 0);
  auto b = w.data();
  mpeg4parser p;
  EXPECT_EQ(Decode(p, b), static_cast<int>(b.size()));
  EXPECT_EQ(p.width, 320);
  EXPECT_EQ(p.height, 240);
  EXPECT_EQ(p.frame_type, 0);
  EXPECT_EQ(p.vol().id, 0);
  EXPECT_EQ(p.vol().time_increment_bits, 15);
  ASSERT_NE(p.vol_buffer(), nullptr);
  // Length of the codes ahead of the layer: two start codes with one byte each, then a bare one,
  // 14 bytes in all. The copy is expected to begin with the layer's own start code, not after it.
  const int volStart = 4 + 1 + 4 + 1 + 4;
  ASSERT_GT(p.vol_header_size(), 4);
  EXPECT_EQ(p.vol_buffer_size(), p.vol_header_size());
  EXPECT_EQ(0, memcmp(p.vol_buffer(), b.data() + volStart, static_cast<size_t>(p.vol_header_size())));
  // The copy ends right before the VOP start code.
  EXPECT_EQ(b[volStart + p.vol_header_size()], 0x00);
  EXPECT_EQ(b[volStart + p.vol_header_size() + 3], 0xB6);
}

// Each stream is a layer header followed by an I-VOP. When the header is refused, the VOP behind
// it must not be reported either, so frame_type and width are both -1.
TEST(Mpeg4, VolVariantsTable) {
  struct Case {
    const char* what;
    VolFields f;
    int frameType, width;
  } cases[] = {
      {"version 2 with quarter sample", [] { VolFields f; f.verid = 2; return f; }(), 0, 320},
      {"quantiser matrices", [] { VolFields f; f.quantType = 1; return f; }(), 0, 320},
      {"complexity estimation method 1", [] { VolFields f; f.complexity = 1; f.method = 1; return f; }(), 0, 320},
      {"complexity estimation method 2", [] { VolFields f; f.complexity = 1; f.method = 2; return f; }(), -1, -1},
      {"binary shape", [] { VolFields f; f.shape = 1; return f; }(), -1, -1},
      {"obmc_disable 0", [] { VolFields f; f.obmcDisable = 0; return f; }(), -1, -1},
      {"quant precision 10", [] { VolFields f; f.notEightBit = 1; f.quantPrecision = 10; return f; }(), -1, -1},
      {"quant precision 9", [] { VolFields f; f.notEightBit = 1; f.quantPrecision = 9; return f; }(), 0, 320},
      {"resolution 1: one increment bit", [] { VolFields f; f.resolution = 1; return f; }(), 0, 320},
      {"resolution 0", [] { VolFields f; f.resolution = 0; f.fixedRate = 0; return f; }(), 0, 320},
  };
  for (const auto& c : cases) {
    BitWriter w;
    WriteVol(w, c.f);
    WriteVop(w, 0);
    mpeg4parser p;
    Decode(p, w.data());
    EXPECT_EQ(p.frame_type, c.frameType) << c.what;
    EXPECT_EQ(p.width, c.width) << c.what;
  }
}

TEST(Mpeg4, PVopOnlyAndStateAcrossBuffers) {
  mpeg4parser p;
  BitWriter vol;
  VolFields big;
  big.quantType = 1;
  WriteVol(vol, big);
  WriteVop(vol, 0);
  Decode(p, vol.data());
  const int longSize = p.vol_header_size();
  const unsigned char* buffer = p.vol_buffer();

  BitWriter pv;
  pv.u(8, 0x55);
  WriteVop(pv, 1);
  WriteVop(pv, 0);
  auto b = pv.data();
  // One filler byte, four of start code and the byte that holds the type. The I-VOP behind is left
  // unread, otherwise frame_type would be 0.
  EXPECT_EQ(Decode(p, b), 1 + 4 + 1) << "a P-VOP ends the scan";
  EXPECT_EQ(p.frame_type, 1);
  // The size belongs to one Decode call: a buffer without a layer header puts it back to -1, even
  // though this parser has read a layer before.
  EXPECT_EQ(p.width, -1);
  EXPECT_EQ(p.height, -1);

  // A shorter VOL keeps the buffer; its bytes behind the header remain.
  BitWriter small;
  WriteVol(small, VolFields());
  WriteVop(small, 2);
  Decode(p, small.data());
  EXPECT_EQ(p.frame_type, 2);
  EXPECT_EQ(p.vol_buffer(), buffer);
  // This keeps the longer size, so vol_header_size() is the one that tells how many bytes belong
  // to the current layer.
  EXPECT_EQ(p.vol_buffer_size(), longSize);
  EXPECT_LT(p.vol_header_size(), longSize);

  EXPECT_EQ(p.Decode(b.data(), 0, 0), 0);
  EXPECT_EQ(p.frame_type, -1);
  // A start code in the last four bytes completes nothing.
  std::vector<uint8_t> tail = {0x00, 0x00, 0x01, 0xB6};
  EXPECT_EQ(Decode(p, tail), 4);
  EXPECT_EQ(p.frame_type, -1);
}

TEST(Mpeg4, GroupOfVopAndVideoObjectCodes) {
  BitWriter w;
  // Twenty bits of fields and the stuffing 0111 make three whole bytes, so the user data start
  // code after them is aligned.
  w.u(32, 0x101).u(32, 0x1B3).u(18, 0x1234).u(1, 1).u(1, 0).u(1, 0).u(3, 7);
  w.u(32, 0x1B2).u(8, 0x33);
  WriteVop(w, 3);
  mpeg4parser p;
  Decode(p, w.data());
  EXPECT_EQ(p.frame_type, 3);
  // A group of VOP cut short.
  std::vector<uint8_t> cut = {0x00, 0x00, 0x01, 0xB3, 0x12};
  EXPECT_EQ(Decode(p, cut), 5);
  EXPECT_EQ(p.frame_type, -1);
}

// Builds a small JPEG whose segment lengths count their own two bytes but not the marker: 0x43 is
// 2 + 1 + 64 for the quantiser table, 0x14 is 2 + 1 + 16 + 1 for the Huffman table, 0x11 is 8 + 3
// * 3 for the frame. Height comes before width, high byte first.
std::vector<uint8_t> Jpeg(std::vector<uint8_t> app, int sof, int width, int height) {
  std::vector<uint8_t> j = {0xFF, 0xD8};
  j.insert(j.end(), app.begin(), app.end());
  std::vector<uint8_t> dqt = {0xFF, 0xDB, 0x00, 0x43, 0x00};
  dqt.resize(dqt.size() + 64, 0x10);
  std::vector<uint8_t> dht = {0xFF, 0xC4, 0x00, 0x14, 0x00, 1};
  dht.resize(dht.size() + 15 + 1, 0x00);
  std::vector<uint8_t> frame = {0xFF, static_cast<uint8_t>(sof), 0x00, 0x11, 0x08,
                                static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                                static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 3,
                                1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
  std::vector<uint8_t> sos = {0xFF, 0xDA, 0x00, 0x0C, 3, 1, 0, 2, 0x11, 3, 0x11, 0, 63, 0};
  std::vector<uint8_t> scan = {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD9};
  for (auto* part : {&dqt, &dht, &frame, &sos, &scan}) j.insert(j.end(), part->begin(), part->end());
  return j;
}

const std::vector<uint8_t> kJfif = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0};

// A size counts only if its frame header comes before scan data or the end of the image. The rows
// with a bad segment length have a frame header right behind it, to show that the reader stops
// instead of searching on.
TEST(Jpeg, FrameHeaderTable) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int result, width, height;
  } cases[] = {
      {"after DQT and DHT", Jpeg(kJfif, 0xC0, 640, 480), 1, 640, 480},
      {"progressive", Jpeg({}, 0xC2, 5000, 16), 1, 5000, 16},
      {"arithmetic lossless", Jpeg({}, 0xCF, 1, 65535), 1, 1, 65535},
      {"no start of image", {0xFF, 0xD9, 0xFF, 0xC0}, 0, -1, -1},
      {"scan before frame", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xC0, 0, 0x11, 8, 0, 1, 0, 1}, 0, -1, -1},
      {"end of image", {0xFF, 0xD8, 0xFF, 0xD9}, 0, -1, -1},
      {"fill bytes", {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xC1, 0, 0x11, 8, 0, 2, 0, 3}, 1, 3, 2},
      {"frame header cut", {0xFF, 0xD8, 0xFF, 0xC1, 0, 0x11, 8, 0, 2, 0}, 0, -1, -1},
      {"length 1", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xC0, 0, 0x11, 8, 0, 1, 0, 1}, 0, -1, -1},
      {"length 0", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00, 0xFF, 0xC0, 0, 0x11, 8, 0, 1, 0, 1}, 0, -1, -1},
      {"segment past the end", {0xFF, 0xD8, 0xFF, 0xE1, 0x01, 0x00, 0xFF, 0xC0, 0, 0x11, 8, 0, 1, 0, 1}, 0, -1, -1},
      {"DHT code C4 is not a frame", {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x02, 0xFF, 0xC8, 0x00, 0x02}, 0, -1, -1},
  };
  jpegparser j;
  for (const auto& c : cases) {
    int w = -1, h = -1;
    auto b = c.bytes;
    EXPECT_EQ(j.GetJpgWidthHeight(b.data(), static_cast<int>(b.size()), w, h), c.result) << c.what;
    EXPECT_EQ(w, c.width) << c.what;
    EXPECT_EQ(h, c.height) << c.what;
  }
}

// Result 1 does not promise a size here: a stream that stops between segments or right after a
// marker gives 1 with -1 by -1, while one that stops inside a payload gives 0. Length 7, that is 2
// + 1 + 2 + 2, is enough for a frame header, and 5 is refused.
TEST(MxPeg, MarkerWalkTable) {
  auto full = Jpeg(kJfif, 0xC0, 640, 480);
  // Finds the frame header marker: 2 + 18 + 69 + 22 bytes put it at 111, so the cut at sofAt + 19
  // keeps that segment whole and nothing behind it.
  auto sofAt = [&] {
    for (size_t i = 0; i + 1 < full.size(); ++i)
      if (full[i] == 0xFF && full[i + 1] == 0xC0) return i;
    return size_t{0};
  }();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int result, width, height;
  } cases[] = {
      {"whole frame", full, 1, 640, 480},
      {"cut inside the DQT payload", std::vector<uint8_t>(full.begin(), full.begin() + 30), 0, -1, -1},
      {"cut right after a marker", {0xFF, 0xD8, 0xFF, 0xDB}, 1, -1, -1},
      {"cut after a whole segment", std::vector<uint8_t>(full.begin(), full.begin() + 2 + 18), 1, -1, -1},
      {"cut after the frame header", std::vector<uint8_t>(full.begin(), full.begin() + sofAt + 19), 1, 640, 480},
      {"0xFF as the last byte", {0xFF, 0xD8, 0x00, 0xFF}, 0, -1, -1},
      {"no marker", {0x01, 0x02, 0x03}, 0, -1, -1},
      {"other frame type ends the scan", {0xFF, 0xD8, 0xFF, 0xC2, 0x00}, 1, -1, -1},
      {"segment length 0", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0xFF, 0xD9}, 0, -1, -1},
      {"segment length 1", {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x01, 0xFF, 0xD9}, 0, -1, -1},
      {"frame header length 0", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x00, 0xFF, 0xD9}, 0, -1, -1},
      {"short frame header", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x05, 0x08, 0x01, 0xE0, 0xFF, 0xD9}, 0, -1, -1},
      {"frame header of precision, height, width",
       {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x07, 0x08, 0x01, 0xE0, 0x02, 0x80, 0xFF, 0xD9}, 1, 640, 480},
  };
  for (const auto& c : cases) {
    // A new parser each time, since the size outlives a call and would show up in the next row.
    mxpegparser m;
    auto b = c.bytes;
    EXPECT_EQ(m.parser(b.data(), static_cast<int>(b.size())), c.result) << c.what;
    EXPECT_EQ(m.width, c.width) << c.what;
    EXPECT_EQ(m.height, c.height) << c.what;
  }
}

TEST(MxPeg, SizeIsKeptFromCallToCall) {
  mxpegparser m;
  auto first = Jpeg(kJfif, 0xC0, 640, 480);
  ASSERT_EQ(m.parser(first.data(), static_cast<int>(first.size())), 1);
  // A frame without a frame header (MxPEG P frame): the earlier size.
  std::vector<uint8_t> delta = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 'm', 'x', 0xFF, 0xDA, 0x00, 0x02,
                                0x11, 0x22, 0xFF, 0xD9};
  EXPECT_EQ(m.parser(delta.data(), static_cast<int>(delta.size())), 1);
  EXPECT_EQ(m.width, 640);
  EXPECT_EQ(m.height, 480);
  EXPECT_EQ(m.parser(delta.data(), 0), 0);
  // Seven bytes end after 'm', one short of the comment segment's payload, so the walk fails; the
  // size from the first frame must survive that too.
  std::vector<uint8_t> cut(delta.begin(), delta.begin() + 7);
  EXPECT_EQ(m.parser(cut.data(), static_cast<int>(cut.size())), 0);
  EXPECT_EQ(m.width, 640);
}

}  // namespace
