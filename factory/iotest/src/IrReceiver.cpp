/*
 * Reads 8-byte key records from a local stream socket on a thread of its own, prints them and
 * passes them on by signal. run() connects once through connect_ir(), then loops: with no bytes
 * waiting it pauses for up to 100 ms, otherwise it collects bytes until a record is complete. The
 * name lookups keep no state and only serve the printed line; receivers of the signal get the raw
 * record.
 */
#include "IrReceiver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace iotest {

namespace {

struct IrKey {
  uint8_t command;
  const char* name;
};

// In search order; the code's bytes, lowest first: 0x04, 0xFB, command, ~command.
const IrKey kIrKeys[] = {
    {0x12, "IR_KEY_POWER"},       {0x11, "IR_KEY_RESTART"},      {0x1B, "IR_KEY_VOLUMEUP"},
    {0x1A, "IR_KEY_VOLUMEDOWN"},  {0x19, "IR_KEY_MUTE"},         {0x15, "IR_KEY_CANCEL"},
    {0x17, "IR_KEY_ALTERASE"},    {0x55, "IR_KEY_NUMERIC_0"},    {0x10, "IR_KEY_NUMERIC_1"},
    {0x5B, "IR_KEY_NUMERIC_2"},   {0x59, "IR_KEY_NUMERIC_3"},    {0x18, "IR_KEY_NUMERIC_4"},
    {0x5A, "IR_KEY_NUMERIC_5"},   {0x58, "IR_KEY_NUMERIC_6"},    {0x14, "IR_KEY_NUMERIC_7"},
    {0x56, "IR_KEY_NUMERIC_8"},   {0x54, "IR_KEY_NUMERIC_9"},    {0x57, "IR_KEY_NUMERIC_STAR"},
    {0x4D, "IR_KEY_UP"},          {0x0C, "IR_KEY_LEFT"},         {0x48, "IR_KEY_DOWN"},
    {0x0E, "IR_KEY_RIGHT"},       {0x4E, "IR_KEY_BACK"},         {0x0F, "IR_KEY_MENU"},
    {0x4A, "IR_KEY_PAGEUP"},      {0x0D, "IR_KEY_PAGEDOWN"},     {0x4C, "IR_KEY_OK"},
    {0x08, "IR_KEY_LEFTCTRL"},    {0x09, "IR_KEY_RIGHTSHIFT"},   {0x4B, "IR_KEY_CH1"},
    {0x49, "IR_KEY_CH2"},         {0x0B, "IR_KEY_CH3"},          {0x0A, "IR_KEY_CH4"},
    {0x47, "IR_KEY_RECORD"},      {0x45, "IR_KEY_ZOOM"},         {0x07, "IR_KEY_SEARCH"},
    {0x06, "IR_KEY_INFO"},        {0x04, "IR_KEY_A"},            {0x46, "IR_KEY_B"},
    {0x44, "IR_KEY_C"},           {0x05, "IR_KEY_D"},
};
static_assert(sizeof kIrKeys / sizeof kIrKeys[0] == 41, "41 keys");

// Command 0x12 gives the bytes 04 FB 12 ED, lowest first, so the code is 0xED12FB04. Widening to
// uint32_t first keeps the shift into the top byte unsigned.
uint32_t IrCode(uint8_t command) {
  return 0x04u | (0xFBu << 8) | (uint32_t(command) << 16) | (uint32_t(uint8_t(~command)) << 24);
}

}  // namespace

int connect_ir(const char* path) {
  if (path == nullptr) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The structure was zeroed and the last byte is left out of the copy, so the path stays
  // terminated; a longer one is cut.
  std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("connect failed");
    ::close(fd);
    return -1;
  }
  return fd;
}

const char* IrKeyName(uint32_t code) {
  for (const IrKey& k : kIrKeys) {
    // The whole 32-bit code has to match, so a right command with a wrong complement still ends as
    // "nokey".
    if (IrCode(k.command) == code) return k.name;
  }
  return "nokey";
}

const char* IrStateName(uint32_t state) {
  return state == 0 ? "DOWN" : state == 1 ? "UP" : "HOLD";
}

IrReceiver::IrReceiver(QObject* parent) : QThread(parent) {}

IrReceiver::~IrReceiver() {
  // The request must come before wait(), since run() only leaves its loop when it sees the flag.
  requestInterruption();
  wait();
}

void IrReceiver::run() {
  int fd = connect_ir(kIrServerPath);
  int flags = ::fcntl(fd, F_GETFL);
  // After a failed connect fd is -1, so this prints an error and the loop just idles in 100 ms
  // steps until it is interrupted.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) std::perror("fcntl");
  // Whole records only: a record split across reads is joined here.
  char pending[sizeof(IrKeyStatus)];
  // Bytes of the current record so far. It is below 8 at the start of each pass, so read() always
  // has room.
  size_t have = 0;
  while (!isInterruptionRequested()) {
    int avail = 0;
    if (fd < 0 || ::ioctl(fd, FIONREAD, &avail) != 0 || avail == 0) {
      if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 100);
        // A closed peer stays readable with nothing to read: the service is
        // gone, and the reader keeps its 100 ms pace.
        if ((p.revents & (POLLHUP | POLLERR)) != 0) QThread::msleep(100);
      } else {
        QThread::msleep(100);
      }
      continue;
    }
    // Asks only for the bytes still missing, so a following record stays in the socket. If 5 bytes
    // arrive and then 3, have goes from 5 to 8 and one record is sent.
    ssize_t n = ::read(fd, pending + have, sizeof pending - have);
    if (n <= 0) continue;
    have += static_cast<size_t>(n);
    if (have < sizeof pending) continue;
    have = 0;
    IrKeyStatus key;
    std::memcpy(&key, pending, sizeof key);
    std::printf("Ret %d %s, %s\n", static_cast<int>(sizeof key), IrKeyName(key.code), IrStateName(key.state));
    std::fflush(stdout);
    emit messageReceived(QByteArray(pending, sizeof pending));
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace iotest
