// Message classes: a message is stored only at the exact size of its kind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "plugwire.h"

namespace {

// The length word is passed apart from len, so a test can build a head that disagrees with the
// bytes that follow it.
std::vector<char> Message(uint32_t code, int len, uint32_t length_word) {
  std::vector<char> m(static_cast<size_t>(len), 0);
  Hotplug_Msg_Head head{code, length_word, 0, 0};
  // At len 15, the no-data kind cut by one byte, only 15 bytes of the head are copied, so the
  // vector is not overrun.
  std::memcpy(m.data(), &head, std::min<size_t>(sizeof head, m.size()));
  // Each body byte carries its own offset, cut to a char (byte 300 holds 44), so a shifted or
  // shortened copy shows in the memcmp.
  for (int i = 16; i < len; ++i) m[static_cast<size_t>(i)] = static_cast<char>(i);
  return m;
}

// One message kind: size counts the head too, and the caller owns what make returns.
struct Kind {
  const char* name;
  std::function<Abstract_Hotplug_Msg*()> make;
  uint32_t code;
  int size;
};

TEST(HotplugMsg, CopyTakesOnlyTheSizeOfItsKind) {
  const std::vector<Kind> kinds = {
      {"no data", [] { return new Hotplug_No_Data_Msg; }, 0x1701, 16},
      {"plug change", [] { return new Hotplug_Plug_Change_Msg; }, 0x1702, 92},
      {"all devices", [] { return new Hotplug_All_Dev_Msg; }, 0x1704, 472},
      {"hdd temperature", [] { return new Hotplug_HDD_Tempature_Msg; }, 0x1706, 24},
      {"storage capacity", [] { return new Hotplug_Storage_Capacity_Msg; }, 0x1707, 40},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    struct Case {
      int len;
      int length_word;
      bool taken;
    };
    // The sizes alone decide here, since the code is right in each case; in the 1024 case head and
    // bytes even agree with each other.
    const Case cases[] = {
        {k.size, k.size, true},           // exact
        {k.size - 1, k.size - 1, false},  // short
        {k.size + 1, k.size + 1, false},  // long
        {k.size, k.size + 4, false},      // head disagrees with the bytes
        {1024, 1024, false},              // a full buffer of something else
    };
    for (const Case& c : cases) {
      // A fresh object per case, so a refused copy cannot show data stored by an earlier one.
      std::unique_ptr<Abstract_Hotplug_Msg> m(k.make());
      std::vector<char> raw = Message(k.code, c.len, static_cast<uint32_t>(c.length_word));
      EXPECT_EQ(m->copy_data(raw.data(), c.len) != 0, c.taken) << "len " << c.len;
      char out[1024];
      // The fill makes any write by execute() visible: past the message when it was taken, at the
      // first byte when it was refused.
      std::memset(out, 0x5A, sizeof out);
      m->execute(out);
      if (c.taken) {
        EXPECT_EQ(std::memcmp(out, raw.data(), static_cast<size_t>(c.len)), 0);
        EXPECT_EQ(static_cast<unsigned char>(out[c.len]), 0x5A) << "wrote past its size";
      } else {
        EXPECT_EQ(m->head(), nullptr);
        EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x5A) << "a refused message wrote";
      }
    }
    std::unique_ptr<Abstract_Hotplug_Msg> m(k.make());
    EXPECT_EQ(m->copy_data(nullptr, k.size), 0);
  }
}

TEST(HotplugMsg, RecordsSitAtTheirOffsets) {
  std::vector<char> raw = Message(0x1704, 472, 472);
  for (int i = 0; i < 6; ++i) {
    Hotplug_Port_Record r{};
    r.port_index = i;
    r.action = 0;
    // Type falls as the index rises (port 2 has type 7), so swapped fields or records do not pass.
    r.type = 9 - i;
    std::snprintf(r.dev_point, sizeof r.dev_point, "/dev/sd%c1", 'a' + i);
    // Six 76-byte records follow the 16-byte head: the last starts at 396 and ends at 472, the
    // whole size.
    std::memcpy(raw.data() + 16 + 76 * i, &r, sizeof r);
  }
  Hotplug_All_Dev_Msg all;
  ASSERT_NE(all.copy_data(raw.data(), 472), 0);
  for (int i = 0; i < 6; ++i) {
    ASSERT_NE(all.record(i), nullptr);
    EXPECT_EQ(all.record(i)->port_index, i);
    EXPECT_EQ(all.record(i)->type, 9 - i);
    // "/dev/sd" takes seven characters, so position 7 is the letter that differs per port.
    EXPECT_EQ(all.record(i)->dev_point[7], 'a' + i);
  }
  EXPECT_EQ(all.record(-1), nullptr);
  EXPECT_EQ(all.record(6), nullptr);

  std::vector<char> change = Message(0x1702, 92, 92);
  Hotplug_Port_Record r{};
  r.port_index = 2;
  r.action = 1;
  r.type = 9;
  std::memcpy(change.data() + 16, &r, sizeof r);
  Hotplug_Plug_Change_Msg msg;
  // Before a successful copy there is no record to point at, so the result is null.
  EXPECT_EQ(msg.record(), nullptr);
  ASSERT_NE(msg.copy_data(change.data(), 92), 0);
  EXPECT_EQ(msg.record()->port_index, 2);
  EXPECT_EQ(msg.record()->action, 1);
  EXPECT_EQ(msg.head()->code, 0x1702u);
}

}  // namespace
