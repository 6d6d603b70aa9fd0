/*
 * Runs the full-screen factory test: it sets the clock, lays out the tiles, feeds them hot-plug
 * records and opens the next screen once they have all passed. The base dialog does this from its
 * constructor, and the two models pass down index tables that say which tiles exist, where they
 * sit and which port feeds them. Records arrive as raw bytes and reach a tile through the port
 * table, while a timer polls the tiles' status.
 */
#include "DialogIOTest.h"

#include <QDateTime>
#include <QStringList>
#include <cstdio>
#include <cstring>

#include "DialogTestPanel.h"
#include "DialogUpdateMAC.h"
#include "HotplugServer.h"
#include "IoTestHost.h"
#include "MacList.h"

namespace iotest {

// Splits at the slashes and reorders the parts, so 2024/05/17 becomes 051700002024.00, midnight on
// that day. The check comes first because p[0] to p[2] are read without a size test.
QString FactoryDateArgument(const QString& date) {
  if (!iotest::IsFactoryDate(date)) return QString();
  const QStringList p = date.split(QLatin1Char('/'));
  return p[1] + p[2] + QStringLiteral("0000") + p[0] + QStringLiteral(".00");
}

IoTestDialog::IoTestDialog(QWidget* parent, const IoTestContext& ctx, const QString& usbPath, const QString& date,
                           const Model& model)
    : QDialog(parent), m_ctx(ctx), m_model(model), m_date(date), m_usbPath(usbPath) {
  start();
}

// The server is created without a parent, so Qt's parent ownership does not cover it.
IoTestDialog::~IoTestDialog() { delete m_hotplug; }

// Runs inside the base constructor, before the subclass's own members exist. The order matters:
// the geometry is set before setLayout() reads width() and height(), the tiles exist before a
// record can be routed to them, and the server exists before the calls made through it.
void IoTestDialog::start() {
  // The factory date goes to the system clock, as its own argument.
  const QString arg = FactoryDateArgument(m_date);
  if (arg.isEmpty()) {
    Print(QStringLiteral("Date ") + iotest::Quoted(m_date) + QStringLiteral(" is not YYYY/MM/DD: the clock is not set"));
  } else {
    m_ctx.host.start({"date", arg.toStdString()});
  }
  m_ctx.wait(1000);

  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setGeometry(0, 0, 1920, 1080);
  setStyleSheet(QStringLiteral("QMainWindow { background-color: #AAAAAA; }"));
  setLayout();
  startHotplugServer();
  m_hotplug->led_green_on();
  m_hotplug->query_io_status();
  m_hotplug->rtc_write();
  m_ctx.wait(1000);
  printSystemTime();
  m_checkTimer = new QTimer(this);
  connect(m_checkTimer, SIGNAL(timeout()), this, SLOT(checkDeviceStatus()));
  m_checkTimer->start(m_ctx.host.period(1000));
}

// Each tile starts as not passed, which holds checkDeviceStatus() back. Kind 8 gives a tile only
// with hasPanelModel and an unlisted kind gives null; setLayout() uses the results unchecked, so a
// model must list only kinds that yield a tile for its variant.
BaseObject* IoTestDialog::createObject(int kind) {
  BaseObject* o = nullptr;
  switch (kind) {
    case 0: o = new USBObject(this, m_ctx); break;
    case 1: o = new MMCObject(this, m_ctx); break;
    case 4: o = new RJ45Object(this, m_ctx); break;
    case 5:
    case 6: o = new ResetBtnObject(this, m_ctx); break;
    case 7: o = new IRObject(this, m_ctx); break;
    case 8:
      if (m_ctx.variant.hasPanelModel) o = new PanelBtnObject(this, m_ctx);
      break;
    default: break;
  }
  if (o) o->setStatus(false);
  return o;
}

void IoTestDialog::setLayout() {
  const int W = width(), H = height();
  // The left and right lists hold positions in m_objects, not kinds, so this loop must finish
  // first. With three tiles a column, a height of 1080 gives rows at 0, 360 and 720.
  for (int kind : m_model.kinds) m_objects.append(createObject(kind));
  for (int i : m_model.left) m_leftObjects.append(m_objects[i]);
  for (int i : m_model.right) m_rightObjects.append(m_objects[i]);
  int n = m_leftObjects.size();
  for (int i = 0; i < n; ++i) m_leftObjects[i]->setLeftLayout(0, (i * H) / n, W / 2, H / n);
  m_objects[m_model.ethernet]->updateLayout();
  n = m_rightObjects.size();
  for (int i = 0; i < n; ++i) m_rightObjects[i]->setRightLayout(W / 2, i * (H / n), W / 2, H / n);
  connect(m_objects[m_model.ethernet], SIGNAL(DblClickOnMAC()), this, SLOT(recvDblClickOnMAC()));

  m_macDialog = new DialogUpdateMAC(this, m_ctx, m_usbPath);
  m_macDialog->setLayout(0, 0, W, H);
  // DialogUpdateMAC picks the finishSetupMAC overload by this same flag, so both places must stay
  // in step or the signal reaches no slot.
  if (m_ctx.variant.rebootsAfterMac) {
    connect(m_macDialog, SIGNAL(finishSetupMAC(QString)), this, SLOT(recvSetMACFinish(QString)));
    connect(m_macDialog, SIGNAL(closeSetupMAC()), this, SLOT(recvCloseMACDialog()));
  } else {
    connect(m_macDialog, SIGNAL(finishSetupMAC()), this, SLOT(ExitProcess()));
    connect(m_macDialog, SIGNAL(closeSetupMAC()), this, SLOT(ExitProcess()));
  }
  m_macDialog->hide();
  m_testPanel = new DialogTestPanel(this, m_ctx);
  m_testPanel->setLayout(0, 0, W, H);
}

void IoTestDialog::startHotplugServer() {
  m_hotplug = new HotplugServer;
  connect(m_hotplug, SIGNAL(messageReceived(QByteArray)), this, SLOT(recvHotplugServerEvent(QByteArray)));
  m_ctx.host.startThread(m_hotplug);
}

void IoTestDialog::printSystemTime() {
  m_hotplug->rtc_read();
  const QDateTime now = QDateTime::currentDateTime();
  Print(QStringLiteral("system time: ") + iotest::Quoted(now.toString(QStringLiteral("yyyy/MM/dd "))) + QLatin1Char(' ') +
        iotest::Quoted(now.toString(QStringLiteral("hh:mm:ss"))));
}

void IoTestDialog::routeRecord(const UI_Hotplug_Port_Record* r) {
  if (m_ctx.variant.printsPortRecords) {
    Print(QStringLiteral("Index ") + QString::number(r->port_index) + QStringLiteral(", Action ") +
          QString::number(r->action));
  }
  // On the box model port 2 finds position 1, the second USB tile. A port outside the table is
  // dropped, and the cast skips a tile that takes no hot-plug records.
  auto it = m_model.ports.find(r->port_index);
  if (it == m_model.ports.end()) return;
  if (auto* h = dynamic_cast<HotPlugable*>(m_objects[it.value()])) h->updateHotplug(r);
}

void IoTestDialog::recvHotplugServerEvent(QByteArray record) {
  // Whatever arrived, a whole buffer of its own.
  QByteArray copy = record.left(UI_HOTPLUG_BUFFER);
  // Zero padding lets a short message read as zeros; an empty one gives code 0, which is read from
  // the first four bytes.
  copy.append(QByteArray(UI_HOTPLUG_BUFFER - copy.size(), '\0'));
  const char* d = copy.constData();
  uint32_t code = 0;
  std::memcpy(&code, d, 4);
  UI_Hotplug_Port_Record r;
  switch (code) {
    case HOTPLUG_CMD_REPLY_ALL_DEV_STATUS:
      Print(QStringLiteral("HOTPLUG_CMD_REPLY_ALL_DEV_STATUS"));
      for (int k = 0; k < HOTPLUG_PORT_COUNT; ++k) {
        // Records lie 76 bytes apart, so k = 2 starts 152 bytes after the first. Copying avoids
        // reading a struct at an unaligned address.
        std::memcpy(&r, d + UI_HOTPLUG_RECORD_OFFSET + 76 * k, sizeof r);
        r.dev_point[31] = r.mount_point[31] = 0;
        routeRecord(&r);
      }
      break;
    case HOTPLUG_CMD_REPLY_PLUG_CHANGE:
      Print(QStringLiteral("Recv Plug Change"));
      std::memcpy(&r, d + UI_HOTPLUG_RECORD_OFFSET, sizeof r);
      // Both strings are ended here because the printf below reads them with %s.
      r.dev_point[31] = r.mount_point[31] = 0;
      std::printf("Index : %d, Type : %d, Action %d, (%s, %s)\n", r.port_index, r.type, r.action, r.dev_point,
                  r.mount_point);
      std::fflush(stdout);
      routeRecord(&r);
      break;
    case HOTPLUG_CMD_REPLY_LOAD_DEFAULT:
      m_objects[m_model.resetButton]->setStatus(true);
      break;
    default: break;
  }
}

// The first tile that has not passed ends the tick. The timer keeps running after a screen has
// opened, and show() on a visible dialog changes nothing. With a non-zero test mode and no colour
// test, the panel's slot is called directly to reach the closing screen.
void IoTestDialog::checkDeviceStatus() {
  for (BaseObject* o : m_leftObjects) {
    if (!o->status()) return;
  }
  for (BaseObject* o : m_rightObjects) {
    if (!o->status()) return;
  }
  if (m_finalTest == 0) {
    m_macDialog->show();
  } else if (m_model.showsColourTest) {
    m_testPanel->show();
  } else {
    m_testPanel->onButtonNextPress();
  }
}

void IoTestDialog::recvDblClickOnMAC() {
  Print(QStringLiteral("recvDblClickOnMAC(): Switch to update MAC dialog"));
  m_macDialog->show();
}

void IoTestDialog::ExitProcess() {
  m_ctx.wait(500);
  Print(QStringLiteral("Exit!!!"));
  for (const char* name : {"soundout2", "soundout", "irkeyd", "telnetd"}) m_ctx.host.runner().run({"killall", name});
  m_ctx.host.exitProcess(0);
}

void IoTestDialog::recvSetMACFinish(QString) {
  m_ctx.host.wait(3000, false);
  Print(QStringLiteral("After Sleep 3 sec, reboot"));
  m_ctx.host.runner().run({"reboot"});
}

void IoTestDialog::recvCloseMACDialog() {
  m_ctx.wait(5000);
  Print(QStringLiteral("Reboot"));
}

DialogIOTest::DialogIOTest(QWidget* parent, const IoTestContext& ctx, const QString& usbPath, const QString& date)
    : IoTestDialog(parent, ctx, usbPath, date,
                   // Created: USB 1, USB 2, SD, Ethernet, IR, reset button.
                   Model{{0, 0, 1, 4, 7, 6}, {0, 5, 3}, {1, 2, 4}, 3, 5, {{3, 0}, {2, 1}, {4, 2}, {5, 3}}, false}) {}

void DialogIOTest::updateMAC() {
  Print(QStringLiteral("In UpdateMAC ") + iotest::Quoted(m_usbPath));
  m_englishDialog = new DialogUpdateMAC_English(this, m_ctx, m_usbPath);
  Print(QStringLiteral("Reso : ") + QString::number(width()) + QLatin1Char(' ') + QString::number(height()));
  m_englishDialog->setLayout(0, 0, width(), height());
  Print(QStringLiteral("Show..."));
  m_englishDialog->show();
  Print(QStringLiteral("Finish..."));
}

Panel58_IOTest::Panel58_IOTest(QWidget* parent, const IoTestContext& ctx, const QString& usbPath,
                               const QString& date)
    // Created: USB 1, USB 2, reset button, SD, Ethernet, back-light button.
    // Ports 0 and 1 are the panel board's USB ports.
    : IoTestDialog(parent, ctx, usbPath, date,
                   Model{{0, 0, 6, 1, 4, 8}, {3, 2, 4}, {0, 1, 5}, 4, 2, {{0, 0}, {1, 1}, {4, 3}, {5, 4}}, true}) {}

DialogError::DialogError(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint) {
  setStyleSheet(QStringLiteral("QDialog { background-color: #000000; }"));
  m_frame = new QFrame(this);
  m_frame->setStyleSheet(QStringLiteral("background-color: #AAAAAA;"));
  m_label = new QLabel(m_frame);
  m_label->setStyleSheet(QStringLiteral("QLabel { color: #FF0000; font: 40px bold Helvetica; }"));
  m_label->setAlignment(Qt::AlignCenter);
}

void DialogError::setLayout(int x, int y, int w, int h) {
  setGeometry(x, y, w, h);
  m_frame->setGeometry(w / 10, h / 4, (4 * w) / 5, h / 2);
  const int fw = m_frame->width(), fh = m_frame->height();
  m_label->setGeometry(20, (fh - 60) / 2, fw - 80, 60);
}

}  // namespace iotest
