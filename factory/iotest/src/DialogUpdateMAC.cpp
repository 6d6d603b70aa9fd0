/*
 * Programs the first address of the stick's list into the unit and then takes it off the list, so
 * that the next unit gets the next one. setLayout() reads the list and decides whether the yes
 * button works; a press then runs bootenv to store the address, runs it again to read it back, and
 * only after a match shortens or removes the file. The English dialog reuses these steps with its
 * own wording, layout and signals. The last class is the closing screen, with the address and a
 * running clock.
 */
#include "DialogUpdateMAC.h"

#include <unistd.h>

#include <QDateTime>
#include <QFile>

#include "IoTestHost.h"
#include "oxa/atomic_file.h"

namespace iotest {

namespace {

const char kRedMessage[] = "QLabel { color: #FF0000; font: 44px bold Helvetica; }";
const char kBlueMessage[] = "QLabel { color: #0000FF; font: 44px bold Helvetica; }";
const char kBootenv[] = "bootenv";
// Shown as the address when the list gave no entries at all.
const char kNoMac[] = "--:--:--:--:--:--";


QLabel* NewLabel(QWidget* parent, const char* style, const QString& text = QString()) {
  QLabel* l = new QLabel(parent);
  l->setStyleSheet(QLatin1String(style));
  l->setAlignment(Qt::AlignCenter);
  l->setTextFormat(Qt::PlainText);  // list entries are outside text
  l->setText(text);
  return l;
}

}  // namespace

DialogUpdateMAC::DialogUpdateMAC(QWidget* parent, const IoTestContext& ctx, const QString& usbPath)
    : DialogUpdateMAC(parent, ctx, usbPath, false) {}

// Both wordings are copied into m_words, so the shared code below never asks which language it
// shows. The braces fill Wording by position and must follow its field order.
DialogUpdateMAC::DialogUpdateMAC(QWidget* parent, const IoTestContext& ctx, const QString& usbPath, bool english)
    : QDialog(parent, Qt::FramelessWindowHint), m_ctx(ctx), m_usbPath(usbPath) {
  const iotest::IoTestVariant& v = m_ctx.variant;
  if (english) {
    const iotest::EnglishMacWording& e = v.english;
    m_words = {Text(e.title), Text(e.yes), Text(e.ignore), Text(e.progress), Text(e.resultListKept),
               Text(e.resultListDeleted), Text(e.err01), Text(e.err02), Text(e.errFailed), e.resultListDeletedRed};
  } else {
    const iotest::UpdateMacWording& m = v.mac;
    m_words = {Text(m.title), Text(m.yes), Text(m.ignore), Text(m.progress), Text(m.resultListKept),
               Text(m.resultListDeleted), Text(m.err01), Text(m.err02), Text(m.errFailed), m.resultListDeletedRed};
  }
  if (v.constructorDebugLines && !english) Debug(QStringLiteral("In DialogUpdateMAC!!!!"));
  setStyleSheet(QStringLiteral("QDialog { background-color: #000000; }"));
  m_frame = new QFrame(this);
  m_frame->setStyleSheet(QStringLiteral("background-color: #AAAAAA;"));
  m_titleLabel = NewLabel(m_frame, "QLabel { font: 40px bold Helvetica; }", m_words.title);
  m_macLabel = NewLabel(m_frame, "QLabel { color: #0000FF; font: 40px bold Helvetica; }",
                        QStringLiteral("00:11:22:33:44:55"));
  m_messageLabel = NewLabel(m_frame, kBlueMessage);
  m_btnYes = new QPushButton(m_words.yes, m_frame);
  m_btnIgnore = new QPushButton(m_words.ignore, m_frame);
  for (QPushButton* b : {m_btnYes, m_btnIgnore}) b->setStyleSheet(QStringLiteral("QPushButton { font: 34px bold Helvetica; }"));
  // These slots are virtual, so connecting them once here also makes a press reach the English
  // overrides.
  connect(m_btnYes, SIGNAL(pressed()), this, SLOT(onBtnYesClick()));
  connect(m_btnIgnore, SIGNAL(pressed()), this, SLOT(onBtnIgnoreClick()));
}

// Must run before the dialog is used, since the list is read here and not in the constructor,
// where the call would miss the English override of readMACList(). On 1920 by 1080 the frame is
// 1536 by 540, with the title at 80, the message at 200 and the buttons at 320 and 425.
void DialogUpdateMAC::setLayout(int x, int y, int w, int h) {
  setGeometry(x, y, w, h);
  m_frame->setGeometry(w / 10, h / 4, 4 * w / 5, h / 2);
  const int fw = m_frame->width();
  m_titleLabel->setGeometry(20, 80, fw / 2, 100);
  m_macLabel->setGeometry(m_titleLabel->x() + m_titleLabel->width(), m_titleLabel->y(), fw / 2 - 20, 100);
  m_messageLabel->setGeometry(20, m_titleLabel->y() + 120, fw - 40, 100);
  m_btnYes->setGeometry(fw / 4, m_messageLabel->y() + 120, fw / 2, 75);
  m_btnIgnore->setGeometry(fw / 4, m_btnYes->y() + 75 + 30, fw / 2, 75);

  m_macListPath = QStringLiteral("%1%2").arg(m_usbPath, QStringLiteral("MACList.txt"));
  m_listUsable = readMACList(m_macListPath);
  if (!m_listUsable) m_btnYes->setEnabled(false);
  if (m_listUsable) {
    // A usable list shows the exact address that bootenv will be given. Otherwise the first entry
    // is shown as it was read, for information only, since the yes button is off.
    m_firstMAC = m_listAddress;
  } else {
    m_firstMAC = m_macList.isEmpty() ? QLatin1String(kNoMac) : m_macList.first();
  }
  m_macLabel->setText(m_firstMAC);
  Debug(QStringLiteral("setLayout (): MACList path = ") + iotest::Quoted(m_macListPath) +
        QStringLiteral(" , get first MAC = ") + iotest::Quoted(m_firstMAC));
}

void DialogUpdateMAC::showError(const QString& text) {
  m_messageLabel->setStyleSheet(QLatin1String(kRedMessage));
  m_messageLabel->setText(text);
}

// Keeps the entries even when the result is false, so that setLayout() can still show the first
// one. An unreadable file gets its own message; an empty and an invalid list share the other.
bool DialogUpdateMAC::readMACList(const QString& path) {
  const iotest::MacListRead r = iotest::ReadMacList(path);
  m_macList = r.entries;
  m_listAddress = r.address;
  switch (r.status) {
    case iotest::MacListRead::Ok: return true;
    case iotest::MacListRead::Unreadable: showError(m_words.err01); return false;
    case iotest::MacListRead::Empty:
    case iotest::MacListRead::Invalid: showError(m_words.err02); return false;
  }
  return false;
}

// Disconnecting as well as disabling makes the choice final: a second press cannot program the
// unit or change the list again.
void DialogUpdateMAC::stopButtons() {
  for (QPushButton* b : {m_btnYes, m_btnIgnore}) {
    b->setEnabled(false);
    b->disconnect();
  }
}

// Stores the address, waits, and goes on to the read-back only if bootenv returned 0. On a failure
// before that point the list file is untouched, so the address stays first in line.
bool DialogUpdateMAC::setup_MAC_address(const QString& path) {
  if (!m_listUsable) return false;
  const std::vector<std::string> argv = {kBootenv, "-s", "ethaddr", m_firstMAC.toStdString()};
  Debug(QStringLiteral("setup_MAC_address (): cmd = ") + iotest::Quoted(QString::fromStdString(oxa::CommandLine(argv))));
  const int status = m_ctx.host.runner().run(argv, false, 10000).status;
  m_ctx.wait(3000);
  if (status != 0) {
    Debug(QStringLiteral("setup_MAC_address (): bootenv failed, status = ") + QString::number(status));
    return false;
  }
  return write_MACList(path);
}

bool DialogUpdateMAC::write_MACList(const QString& path) {
  const std::vector<std::string> argv = {kBootenv, "-p", "ethaddr"};
  Debug(QStringLiteral("write_MACList (): cmd = ") + iotest::Quoted(QString::fromStdString(oxa::CommandLine(argv))));
  const oxa::RunResult r = m_ctx.host.runner().run(argv, true, 5000);
  const QString output = QString::fromLocal8Bit(r.output.c_str());
  Debug(QStringLiteral("write_MACList (): Read MAC from factory, value = ") + iotest::Quoted(output.trimmed()));
  // The exit status alone is not enough: the printed address must also match before the entry is
  // used up.
  if (r.status != 0 || !iotest::SameAddress(iotest::PrintedAddress(output), m_firstMAC)) {
    Debug(QStringLiteral("write_MACList (): the unit does not hold ") + iotest::Quoted(m_firstMAC));
    return false;
  }
  Debug(QStringLiteral("write_MACList (): Ignore the first MAC = ") + iotest::Quoted(m_macList.value(0)));
  // The last entry takes the file with it, and programFirstEntry() tells the two outcomes apart by
  // whether the file still exists. The sync pushes the removal out to the stick before success is
  // reported.
  if (m_macList.size() == 1) {
    const bool ok = QFile::remove(path);
    ::sync();
    return ok;
  }
  for (int i = 1; i < m_macList.size(); ++i) {
    Debug(QStringLiteral("write_MACList (): Write MAC = ") + iotest::Quoted(m_macList[i]) + QStringLiteral(" back to ") +
          iotest::Quoted(path));
  }
  const QByteArray text = iotest::RemainingList(m_macList).toUtf8();
  // The atomic write leaves either the old list or the new one, not a half-written file. A failure
  // returns false although the unit already holds the address.
  if (!oxa::WriteFileAtomic(QFile::encodeName(path).toStdString(), std::string(text.constData(), text.size()))) {
    Debug(QStringLiteral("write_MACList (): cannot rewrite ") + iotest::Quoted(path));
    return false;
  }
  return true;
}

// The buttons are stopped before any command runs and stay off after a failure, so the error
// remains on the screen and the callers emit no signal.
bool DialogUpdateMAC::programFirstEntry() {
  stopButtons();
  m_messageLabel->setText(m_words.progress);
  if (!setup_MAC_address(m_macListPath)) {
    showError(m_words.errFailed);
    return false;
  }
  if (QFile::exists(m_macListPath)) {
    m_messageLabel->setText(m_words.resultKept);
  } else {
    if (m_words.resultDeletedRed) m_messageLabel->setStyleSheet(QLatin1String(kRedMessage));
    m_messageLabel->setText(m_words.resultDeleted);
  }
  return true;
}

void DialogUpdateMAC::onBtnYesClick() {
  if (!programFirstEntry()) return;
  // The overload must be the one IoTestDialog::setLayout() connected for this flag: with an
  // address it leads to the reboot, without one to the program's exit.
  if (m_ctx.variant.rebootsAfterMac) {
    emit finishSetupMAC(m_firstMAC);
  } else {
    emit finishSetupMAC();
  }
}

void DialogUpdateMAC::onBtnIgnoreClick() {
  stopButtons();
  emit closeSetupMAC();
}

DialogUpdateMAC_English::DialogUpdateMAC_English(QWidget* parent, const IoTestContext& ctx, const QString& usbPath)
    : DialogUpdateMAC(parent, ctx, usbPath, true) {
  if (m_ctx.variant.constructorDebugLines) Debug(QStringLiteral("In DialogUpdateMAC_English!!!!"));
  m_currentTitleLabel = NewLabel(m_frame, "QLabel { font: 40px bold Helvetica; }", QStringLiteral("Current MAC : "));
  m_currentMacLabel = NewLabel(m_frame, "QLabel { color: #0000FF; font: 40px bold Helvetica; }", m_ctx.host.mac());
  // An explicit hide() keeps a child hidden when its parent is shown.
  m_currentTitleLabel->hide();
  m_currentMacLabel->hide();
}

void DialogUpdateMAC_English::setLayout(int x, int y, int w, int h) {
  // The base call comes first because it sizes the frame and reads the list. The list's address
  // row then moves from 80 down to 110 to leave room for the current address at 10; the message
  // and the buttons keep the base rows.
  DialogUpdateMAC::setLayout(x, y, w, h);
  const int fw = m_frame->width();
  m_currentTitleLabel->setGeometry(20, 10, fw / 2, 100);
  m_currentMacLabel->setGeometry(20 + fw / 2, 10, fw / 2 - 20, 100);
  m_titleLabel->setGeometry(20, 110, fw / 2, 100);
  m_macLabel->setGeometry(20 + fw / 2, 110, fw / 2 - 20, 100);
  if (m_ctx.variant.english.widenedButtons) {
    m_btnYes->setGeometry(40, m_messageLabel->y() + 120, fw - 40, 75);
    m_btnIgnore->setGeometry(40, m_btnYes->y() + 75 + 30, fw - 40, 75);
  }
}

// Reached from the base setLayout(). With disablesBothOnError a bad list leaves neither button
// working.
bool DialogUpdateMAC_English::readMACList(const QString& path) {
  const bool ok = DialogUpdateMAC::readMACList(path);
  if (!ok && m_ctx.variant.english.disablesBothOnError) m_btnIgnore->setEnabled(false);
  return ok;
}

void DialogUpdateMAC_English::onBtnYesClick() {
  if (!programFirstEntry()) return;
  // Uses the overload without an address, whatever rebootsAfterMac says.
  if (m_ctx.variant.english.emitsSignals) emit finishSetupMAC();
}

void DialogUpdateMAC_English::onBtnIgnoreClick() {
  stopButtons();
  const iotest::EnglishMacWording& e = m_ctx.variant.english;
  // The wording may have no text for this case; a null pointer leaves the message as it was.
  if (e.ignoreResult) m_messageLabel->setText(Text(e.ignoreResult));
  if (e.emitsSignals) emit closeSetupMAC();
}

DialogVerifyMAC::DialogVerifyMAC(QWidget* parent, const IoTestContext& ctx, const QString& mac)
    : QDialog(parent, Qt::FramelessWindowHint), m_mac(mac) {
  setStyleSheet(QStringLiteral("QDialog { background-color: #000000; }"));
  m_frame = new QFrame(this);
  m_frame->setStyleSheet(QStringLiteral("background-color: #AAAAAA;"));
  const char* blue = "QLabel { color: #0000FF; font: 32px bold Helvetica; }";
  m_macLabel = NewLabel(m_frame, blue, m_mac);
  m_timeLabel = NewLabel(m_frame, blue);
  m_finishLabel = NewLabel(m_frame, "QLabel { background-color: #999999; color: #FFFF00; font: 36px bold Helvetica; }",
                           QStringLiteral("測試完成，請關閉電源 !"));
  m_timer = new QTimer(this);
  connect(m_timer, SIGNAL(timeout()), this, SLOT(onTimerCount()));
  // Starts with the dialog's construction, so the clock label is empty until the first tick and is
  // then kept current even while the screen is hidden.
  m_timer->start(ctx.host.period(1000));
}

void DialogVerifyMAC::setLayout(int x, int y, int w, int h) {
  setGeometry(x, y, w, h);
  m_frame->setGeometry(w / 10, h / 4, 4 * w / 5, h / 2);
  const int fw = m_frame->width();
  m_macLabel->setGeometry(20, 40, fw - 80, 60);
  m_timeLabel->setGeometry(20, 40 + 90, fw - 80, 60);
  m_finishLabel->setGeometry(20, 40 + 180, fw - 80, 60);
}

void DialogVerifyMAC::onTimerCount() {
  m_timeLabel->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd  hh:mm:ss")));
}

}  // namespace iotest
