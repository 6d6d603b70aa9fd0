/*
 * Checks the remote's key codes, which key states act, the message keys of errors, and that key
 * and button records pass between threads by queued signals. The first three groups compare plain
 * functions with tables and share no state. For the thread test KeySource moves to a worker while
 * KeySink stays on the test's thread, whose event loop delivers the slots. The last case expects a
 * failure on purpose, which gtest-spi.h makes possible. The two Q_OBJECT classes live in a source
 * file, so its moc output is included at the end.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QSignalSpy>
#include <QThread>
#include <set>
#include <string>

#include "widgets/GuiTypes.h"

namespace {

// From the top, a code holds the command's complement, the command, then the fixed 0xFB04. KEY_OK
// is 0xB34CFB04: command 0x4C, and 0xFF - 0x4C = 0xB3.
TEST(RemoteKeys, EveryCodeIsTheNecWordOfItsCommandByte) {
  int count = 0;
  const KeyIdentityEntry* keys = keyIdentityTable(&count);
  ASSERT_EQ(count, 41);
  std::set<uint32_t> codes;
  std::set<std::string> names;
  for (int i = 0; i < count; ++i) {
    const uint32_t code = keys[i].key;
    const uint32_t command = (code >> 16) & 0xFF;
    EXPECT_EQ(code & 0xFFFF, 0xFB04u) << keys[i].name;  // address 0x04 and its complement
    EXPECT_EQ(code >> 24, 0xFFu - command) << keys[i].name;
    // The top bit is set in every code, so code must stay in an unsigned 32-bit type; as a signed
    // int it would be negative.
    EXPECT_GT(code, 0x7FFFFFFFu) << keys[i].name;
    EXPECT_STREQ(keyIdentityName(code), keys[i].name);
    codes.insert(code);
    names.insert(keys[i].name);
  }
  // Sets drop duplicates, so a full count proves that no two keys share a code or a name.
  EXPECT_EQ(codes.size(), 41u);
  EXPECT_EQ(names.size(), 41u);
  // A few command bytes from the remote's table.
  EXPECT_EQ(static_cast<uint32_t>(KEY_OK), 0xB34CFB04u);
  EXPECT_EQ(static_cast<uint32_t>(KEY_NUMERIC_2), 0xA45BFB04u);
  EXPECT_EQ(static_cast<uint32_t>(KEY_A), 0xFB04FB04u);
  EXPECT_STREQ(keyIdentityName(KEY_NUMERIC_STAR), "KEY_NUMERIC_STAR");
  // An unknown code gives an empty string, not a null pointer.
  EXPECT_STREQ(keyIdentityName(0x12345678u), "");
  EXPECT_STREQ(keyIdentityName(0xFF00FB04u), "");  // right form, no such key
}

// State 0 acts for each key listed and state 1 for none. State 2 acts only for arrows, page,
// volume and mute keys, so holding OK or a digit does not repeat it.
TEST(RemoteKeys, StateRule) {
  const struct {
    uint32_t key;
    uint32_t status;
    bool acts;
  } cases[] = {
      {KEY_UP, 0, true},         {KEY_UP, 1, false},        {KEY_UP, 2, true},
      {KEY_DOWN, 2, true},       {KEY_LEFT, 1, false},      {KEY_RIGHT, 7, true},
      {KEY_PAGEUP, 2, true},     {KEY_PAGEDOWN, 1, false},  {KEY_VOLUMEUP, 2, true},
      {KEY_VOLUMEDOWN, 1, false}, {KEY_MUTE, 2, true},      {KEY_OK, 0, true},
      {KEY_OK, 1, false},        {KEY_OK, 2, false},        {KEY_NUMERIC_5, 2, false},
      {KEY_NUMERIC_5, 0, true},  {KEY_MENU, 2, false},      {KEY_CANCEL, 0, true},
      {KEY_BACK, 1, false},      {0x12345678u, 0, true},    {0x12345678u, 2, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keyActsOnState(c.key, c.status), c.acts)
        << keyIdentityName(c.key) << " " << std::hex << c.key << " state " << c.status;
  }
}

TEST(RemoteKeys, ErrorEventsNameTheirMessages) {
  const struct {
    eErrorEvent error;
    const char* key;
  } cases[] = {
      {ERROR_CAMERA_LIST_OVERFLOW, "Msg_CameraListOverFlow"},
      {ERROR_IP_ADDRESS_INVALID, "Msg_IPAddressInvalid"},
      {ERROR_IP_ADDRESS_REPEAT, "Msg_IPAaddressRepeat"},
      {ERROR_RTSP_COMMAND_LENGTH, "Msg_RTSPCommandNull"},
      {ERROR_RTSP_COMMAND_RESERVED5, "Msg_RTSPCommandNull"},
      {ERROR_RTSP_HOST, "Msg_RTSPCommandNull"},
      {ERROR_LOW_PASSWORD_STRENGTH, "Msg_LowPwdStrong"},
      {static_cast<eErrorEvent>(9), ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(errorMessageKey(c.error).name(), c.key) << c.error;
}

// A receiver thread hands a key record to the main thread by a queued signal,
// connected by its signature text.
class KeySource : public QObject {
  Q_OBJECT
 signals:
  void keyPressed(KeyStatus key);
  void buttonClicked(BaseButtonAttr attr);
  void focusChanged(eDialogStatusDefine status, eDialogLayoutDefine layout);
};

class KeySink : public QObject {
  Q_OBJECT
 public:
  // The starting values differ from those the test sends, so a signal that never arrives shows up
  // in the checks.
  KeyStatus last{0, 0};
  BaseButtonAttr attr{-1, DIALOG_RESULT_NONE};
  eDialogStatusDefine status = DIALOG_STATUS_LEAVE_UP;
  QThread* thread = nullptr;
 public slots:
  void recvIrPressEvent(KeyStatus key) {
    last = key;
    thread = QThread::currentThread();
  }
  void onButtonClickEvent(BaseButtonAttr a) { attr = a; }
  void changeDialogStatusEvent(eDialogStatusDefine s, eDialogLayoutDefine) { status = s; }
};

TEST(GuiTypes, RecordsCrossThreadsByQueuedSignals) {
  KeySource source;
  KeySink sink;
  // A queued connection copies its arguments into an event, so Qt must know each record type by
  // the name written here.
  ASSERT_TRUE(QObject::connect(&source, SIGNAL(keyPressed(KeyStatus)), &sink,
                               SLOT(recvIrPressEvent(KeyStatus)), Qt::QueuedConnection));
  ASSERT_TRUE(QObject::connect(&source, SIGNAL(buttonClicked(BaseButtonAttr)), &sink,
                               SLOT(onButtonClickEvent(BaseButtonAttr)), Qt::QueuedConnection));
  ASSERT_TRUE(QObject::connect(
      &source, SIGNAL(focusChanged(eDialogStatusDefine, eDialogLayoutDefine)), &sink,
      SLOT(changeDialogStatusEvent(eDialogStatusDefine, eDialogLayoutDefine)),
      Qt::QueuedConnection));

  QThread worker;
  source.moveToThread(&worker);
  worker.start();
  // The source lives in the worker thread, so this call is queued and the three signals are
  // emitted there.
  QMetaObject::invokeMethod(&source, [&source] {
    emit source.keyPressed(KeyStatus{KEY_VOLUMEUP, 2});
    emit source.buttonClicked(BaseButtonAttr{3, DIALOG_RESULT_REJECT});
    emit source.focusChanged(DIALOG_STATUS_SECOND_BUTTON, DIALOG_LAYOUT_BUTTONS);
  });
  QElapsedTimer clock;
  clock.start();
  // The focus signal is sent last and queued events to one receiver arrive in order, so its
  // arrival means the other two are in. The time limit keeps a lost signal from hanging the test.
  while (sink.status != DIALOG_STATUS_SECOND_BUTTON && clock.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  worker.quit();
  // A QThread must have finished before it is destroyed, so this waits before the locals go out of
  // scope.
  worker.wait();
  EXPECT_EQ(sink.last.key, static_cast<uint32_t>(KEY_VOLUMEUP));
  EXPECT_EQ(sink.last.status, 2u);
  // Proves that the slot ran on the receiver's thread and not on the worker that emitted.
  EXPECT_EQ(sink.thread, QThread::currentThread());
  EXPECT_EQ(sink.attr.index, 3);
  EXPECT_EQ(sink.attr.result, DIALOG_RESULT_REJECT);
  EXPECT_EQ(sink.status, DIALOG_STATUS_SECOND_BUTTON);
}

// The test main fails a case on a connection Qt refuses.
void connectMissingSignal() {
  QObject sender;
  QObject receiver;
  // Signature text is not checked by the compiler, so this builds and is refused only when it
  // runs.
  QObject::connect(&sender, SIGNAL(noSuchSignal()), &receiver, SLOT(deleteLater()));
}

TEST(GuiTestMain, RefusedConnectionFailsTheCase) {
  // Passes only if the call yields one nonfatal failure whose message contains this text.
  EXPECT_NONFATAL_FAILURE(connectMissingSignal(), "QObject::connect");
}

}  // namespace

#include "gui_types_test.moc"
