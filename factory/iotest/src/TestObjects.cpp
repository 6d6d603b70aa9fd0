/*
 * Implements the tiles of the test screen, each a widget with an icon, a background and a status
 * picture that turns from failed to passed. Storage and network tiles are driven by hotplug
 * records: updateHotplug() stores the type and mount path, then calls setStatus(), which may run
 * the tile's own test before it restyles the frames. The infrared tile passes on a received
 * message, and the button tiles poll their device from a timer. Image and program paths are
 * static, worked out by the first tile built and shared by the rest.
 */
#include "TestObjects.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QStringList>
#include <QTextStream>

#include "IoTestHost.h"
#include "IrReceiver.h"
#include "Panel58Peripherals.h"
#include "iodaemon/gpio_ctrl.h"

namespace iotest {

namespace {

// One line without a line ending, because isStorageWork() joins the lines it reads and compares
// the result with this text.
const char kStorageText[] = "VantrelSorvik";
const char kLabelStyle[] = "QLabel { color: #FFFFFF; font: 80 24pt Verdana; }";
const char kFirmwareFile[] = "/opt/box/etc/fw_version";


// A folder on a medium of its own: its device differs from its parent's.
bool IsMountPoint(const QString& folder) {
  struct stat self, parent;
  // cleanPath() drops a trailing slash, so "/mnt/SDCard/" is examined as "/mnt/SDCard" and its
  // parent as "/mnt/SDCard/..".
  const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
  if (::stat(path.constData(), &self) != 0 || !S_ISDIR(self.st_mode)) return false;
  const QByteArray up = path + QByteArray("/..");
  if (::stat(up.constData(), &parent) != 0) return false;
  // The second test is for the root folder, whose ".." is itself: same device and same inode. An
  // ordinary folder shares the device with its parent but has another inode, so both tests fail.
  return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

}  // namespace

QString BaseObject::m_imagePath;
QString BaseObject::m_binPath;

BaseObject::BaseObject(QWidget* parent, const IoTestContext& ctx) : QWidget(parent), m_ctx(ctx) {
  // Runs for the first tile only, since m_binPath is filled from then on. An image path set
  // earlier through setImagePath() is kept.
  if (m_binPath.isEmpty()) {
    m_binPath = QCoreApplication::applicationDirPath();
    const QStringList parts = m_binPath.split(QLatin1Char('/'));
    QString images;
    // Leaves out the last part, so "/opt/box/bin" gives "/opt/box/" and the images are looked for
    // in "/opt/box/images/". The slash is added to m_binPath only after the split; earlier, it
    // would have added an empty last part and "bin" would have stayed in the path.
    for (int i = 0; i + 1 < parts.size(); ++i) images += parts[i] + QLatin1Char('/');
    if (m_imagePath.isEmpty()) m_imagePath = images + QStringLiteral("images/");
    m_binPath += QLatin1Char('/');
    Print(QStringLiteral(" @@@ path: ") + iotest::Quoted(m_imagePath) + QStringLiteral(" , m_binPath: ") +
          iotest::Quoted(m_binPath));
  }
  m_iconFrame = new QFrame(this);
  m_backFrame = new QFrame(this);
  m_statusFrame = new QFrame(this);
  m_backFrame->setStyleSheet(QStringLiteral("QFrame{ background-color: #000000; }"));
}

// Sizes the frames with a margin of 3 pixels; the callers then only move them. A tile of 960 by
// 360 gets m_iconWidth (960 - 6) / 3 = 318, frames 354 high and a background 960 - 318 - 3 = 639
// wide.
void BaseObject::placeCommon(int x, int y, int w, int h) {
  setGeometry(x, y, w, h);
  m_frameHeight = h - 6;
  m_iconWidth = (w - 6) / 3;
  m_backFrame->resize(w - m_iconWidth - 3, h - 6);
  m_iconFrame->resize(m_iconWidth, m_frameHeight);
  m_statusFrame->resize(m_iconWidth, m_frameHeight);
}

// Icon at the left edge, status picture centred on the background. For a width of 960 the
// background starts at 321 and the status picture at 318 + 159 + 3 = 480.
void BaseObject::setLeftLayout(int x, int y, int w, int h) {
  placeCommon(x, y, w, h);
  m_iconFrame->move(3, 3);
  m_backFrame->move(3 + m_iconWidth, 3);
  m_statusFrame->move(m_iconWidth + (w - 2 * m_iconWidth - 6) / 2 + 3, 3);
}

// Mirror of setLeftLayout(): for a width of 960 the icon starts at 640, the background at 3 and
// the status picture at 159.
void BaseObject::setRightLayout(int x, int y, int w, int h) {
  placeCommon(x, y, w, h);
  m_iconFrame->move((2 * w) / 3, 3);
  m_statusFrame->move((w - 2 * m_iconWidth - 6) / 2, 3);
  m_backFrame->move(3, 3);
}

// Changes the looks only. Callers set m_status themselves, and the two must agree because the
// dialogs read status(), not the style. The icon picture is the same either way; its background
// turns white or red.
void BaseObject::setStatusStyle(bool ok, const QString& icon) {
  m_iconFrame->setStyleSheet(QStringLiteral("QFrame { border-image: url(") + m_imagePath + icon +
                             (ok ? QStringLiteral("); background-color: #FFFFFF; }")
                                 : QStringLiteral("); background-color: #FF0000; }")));
  m_statusFrame->setStyleSheet(QStringLiteral("QFrame { border-image: url(") + m_imagePath +
                               (ok ? QStringLiteral("status_scuess.png") : QStringLiteral("status_error.png")) +
                               QStringLiteral("); }"));
}

HotPlugable::~HotPlugable() = default;

// Needs m_mountPath set beforehand. The steps are write, close, reopen, compare and remove; each
// failure is printed and gives false.
bool HotPlugable::isStorageWork() {
  const QString tag = QStringLiteral("isStorageWork");
  QString path = m_mountPath;
  if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  path += QStringLiteral("test_file");
  // A medium reported but not mounted would put the file on the unit itself.
  if (m_mountPath.isEmpty() || !IsMountPoint(m_mountPath)) {
    Print(tag + QStringLiteral("(): Not a mount point, path =") + iotest::Quoted(m_mountPath));
    return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    Print(tag + QStringLiteral("(): Can't open file to write, path =") + iotest::Quoted(path));
    return false;
  }
  bool ok;
  {
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << kStorageText;
    out.flush();
    // The stream's own buffer has to reach the file before the file's buffer is flushed, and both
    // results count, so a write error that shows up only at the flush, as on a full medium, still
    // fails the test.
    ok = out.status() == QTextStream::Ok && file.flush();
  }
  file.close();
  QString read;
  if (ok) {
    if (!file.open(QIODevice::ReadOnly)) {
      Print(tag + QStringLiteral("(): Can't open file to read, path =") + iotest::Quoted(path));
      ok = false;
    } else {
      QTextStream in(&file);
      in.setCodec("UTF-8");
      // readLine() strips line endings, so the text is joined from bare lines. An empty file
      // leaves read empty and fails the comparison.
      while (!in.atEnd()) {
        const QString line = in.readLine();
        Print(tag + QStringLiteral("(): Read test path =") + iotest::Quoted(path));
        Print(tag + QStringLiteral("(): Read test string =") + iotest::Quoted(line));
        read += line;
      }
      file.close();
      if (read != QLatin1String(kStorageText)) {
        Print(tag + QStringLiteral("(): Read back differs, path =") + iotest::Quoted(path));
        ok = false;
      }
    }
  } else {
    Print(tag + QStringLiteral("(): Can't write file, path =") + iotest::Quoted(path));
  }
  // Reached with the file closed, whether writing, reopening or comparing failed or not.
  if (QFile::exists(path)) QFile::remove(path);
  return ok;
}

USBObject::USBObject(QWidget* parent, const IoTestContext& ctx) : BaseObject(parent, ctx) {
  setStatusStyle(false, QStringLiteral("usb_connect.png"));
}

bool USBObject::runTest(bool on) { return on ? isStorageWork() : false; }

// A mouse passes by being plugged in, storage only after the file test, and other types as soon as
// they are added. With on false the last branch runs for each type, so a pulled mouse also gets
// the plain USB icon back. Reads m_devType, which must be current.
void USBObject::setStatus(bool on) {
  if (on && m_devType == HOTPLUG_TYPE_USB_MOUSE) {
    m_status = true;
    setStatusStyle(true, QStringLiteral("d_mouse_1.png"));
  } else if (on && m_devType == HOTPLUG_TYPE_USB_STORAGE) {
    m_status = runTest(true);
    setStatusStyle(m_status, QStringLiteral("usb_connect.png"));
  } else {
    m_status = on;
    setStatusStyle(on, QStringLiteral("usb_connect.png"));
  }
}

void USBObject::updateHotplug(const UI_Hotplug_Port_Record* record) {
  if (record == nullptr) return;
  if (m_ctx.variant.printsPortRecords) Print(QStringLiteral("USB updateHotplug"));
  // An unknown type fails the tile and leaves m_devType and m_mountPath as they were.
  if (record->type == HOTPLUG_TYPE_UNKNOWN) {
    setStatus(false);
    return;
  }
  // Type and path are stored before setStatus(), which chooses its branch by the type and may at
  // once write to the path.
  m_devType = record->type;
  if (m_devType == HOTPLUG_TYPE_USB_STORAGE) {
    // strnlen() stops at 32 bytes, so a path that fills the field without a terminating zero is
    // not read past it.
    m_mountPath = QString::fromLocal8Bit(record->mount_point, static_cast<int>(strnlen(record->mount_point, 32)));
  }
  // Any action other than ADD counts as removal.
  setStatus(record->action == HOTPLUG_ACTION_ADD);
}

MMCObject::MMCObject(QWidget* parent, const IoTestContext& ctx) : BaseObject(parent, ctx) {
  setStatusStyle(false, QStringLiteral("sdcard.png"));
}

bool MMCObject::runTest(bool on) { return on ? isStorageWork() : false; }

void MMCObject::setStatus(bool on) {
  // Unlike the USB tile, the type makes no difference here: a card passes only by the file test.
  m_status = runTest(on);
  setStatusStyle(m_status, QStringLiteral("sdcard.png"));
}

void MMCObject::updateHotplug(const UI_Hotplug_Port_Record* record) {
  if (record == nullptr) return;
  if (m_ctx.variant.printsPortRecords) Print(QStringLiteral("MMC updateHotplug"));
  if (record->type == HOTPLUG_TYPE_UNKNOWN) {
    setStatus(false);
    return;
  }
  m_devType = record->type;
  // The card's folder is fixed; the mount point in the record is not used.
  m_mountPath = QStringLiteral("/mnt/SDCard/");
  setStatus(record->action == HOTPLUG_ACTION_ADD);
}

// Each line replaces the one before, so "1.0\n1.2\n" gives "1.2". A file that can't be opened
// gives an empty string, and so does one that ends in a blank line.
QString ReadFirmwareVersion(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
  QTextStream in(&f);
  QString last;
  while (!in.atEnd()) last = in.readLine();
  return last;
}

RJ45Object::RJ45Object(QWidget* parent, const IoTestContext& ctx) : BaseObject(parent, ctx) {
  m_fwLabel = new QLabel(this);
  m_ipLabel = new QLabel(this);
  m_macLabel = new QLabel(this);
  m_clockLabel = new QLabel(this);
  for (QLabel* l : {m_fwLabel, m_ipLabel, m_macLabel, m_clockLabel}) {
    l->setStyleSheet(QLatin1String(kLabelStyle));
    // Text from the version file and the host is shown literally, never taken as markup.
    l->setTextFormat(Qt::PlainText);
  }
  const QString version = ReadFirmwareVersion(QLatin1String(kFirmwareFile));
  m_fwLabel->setText(version);
  Print(QStringLiteral("RJ45Object(): FW version =") + iotest::Quoted(version));
  m_fwLabel->installEventFilter(this);
  m_macLabel->installEventFilter(this);
  m_timer = new QTimer(this);
  connect(m_timer, SIGNAL(timeout()), this, SLOT(onDisplayTime()));
  // The period comes from the host, which may shorten it. The clock label stays empty until the
  // first tick.
  m_timer->start(m_ctx.host.period(1000));
  setStatusStyle(false, QStringLiteral("network.png"));
}

// Uses m_iconWidth and the tile's width, so it has to run after setLeftLayout() has set them. It
// moves the status picture further right than that method does, to make room for the labels: at a
// width of 960 it starts at 318 + 318 + 3 = 639.
void RJ45Object::updateLayout() {
  const int w = width();
  m_statusFrame->move(m_iconWidth + (w - m_iconWidth - 6) / 2 + 3, 3);
  const int x = m_iconWidth + 10;
  m_ipLabel->setGeometry(x, 20, m_iconWidth, 24);
  m_macLabel->setGeometry(x, 50, m_iconWidth, 24);
  m_clockLabel->setGeometry(x, 80, m_iconWidth, 24);
  if (m_ctx.variant.placesFirmwareLabel) m_fwLabel->setGeometry(x, 110, m_iconWidth, 24);
  // At a width of 960 the labels reach from 328 to 646 and so run into the status picture at 639;
  // raising them keeps the text on top.
  for (QLabel* l : {m_fwLabel, m_ipLabel, m_macLabel, m_clockLabel}) l->raise();
}

// The tile passes on the link alone. runTest() only fills the labels and its result is not used.
// Status and style are set first, so the new state already shows during its one-second wait.
void RJ45Object::setStatus(bool on) {
  m_status = on;
  setStatusStyle(on, QStringLiteral("network.png"));
  runTest(on);
}

bool RJ45Object::runTest(bool on) {
  if (on) {
    m_ctx.wait(1000);
    Print(QStringLiteral("### get ip address start !"));
    m_ipLabel->setText(m_ctx.host.ipAddress("eth0"));
    Print(QStringLiteral("### get ip address end !"));
  } else {
    m_ipLabel->setText(QStringLiteral("未連接"));
  }
  // The MAC address is refreshed with the cable in or out.
  m_macLabel->setText(m_ctx.host.mac());
  return true;
}

void RJ45Object::updateHotplug(const UI_Hotplug_Port_Record* record) {
  if (record == nullptr) return;
  if (m_ctx.variant.printsPortRecords) Print(QStringLiteral("RJ45 updateHotplug"));
  if (record->type == HOTPLUG_TYPE_UNKNOWN) {
    setStatus(false);
    return;
  }
  m_devType = record->type;
  setStatus(record->action == HOTPLUG_ACTION_ADD);
}

// Acts on a right double click on the MAC label and consumes it. Other events on that label go on
// to it, and other objects are left to the base class.
bool RJ45Object::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_macLabel) {
    // The type is checked first, because the cast to QMouseEvent is valid only for mouse events.
    if (event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
      Print(QStringLiteral("eventFilter(): Double clicked on MAC label"));
      emit DblClickOnMAC();
      return true;
    }
    return false;
  }
  return BaseObject::eventFilter(watched, event);
}

void RJ45Object::onDisplayTime() {
  m_clockLabel->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd  hh:mm:ss")));
}

IRObject::IRObject(QWidget* parent, const IoTestContext& ctx) : BaseObject(parent, ctx) {
  m_receiver = new IrReceiver(this);
  // Connected before the receiver starts, so that an early message is not missed.
  connect(m_receiver, SIGNAL(messageReceived(QByteArray)), this, SLOT(recvIrEvent(QByteArray)));
  m_receiver->start(QThread::InheritPriority);
  setStatusStyle(false, QStringLiteral("ir_receiver.png"));
}

void IRObject::setStatus(bool on) {
  m_status = on;
  setStatusStyle(on, QStringLiteral("ir_receiver.png"));
}

// The bytes are not looked at: one message of whatever content passes the tile.
void IRObject::recvIrEvent(QByteArray) {
  Print(QStringLiteral("\033[31mrecv IR signal !!\033[0m"));
  setStatus(true);
}

PolledButtonObject::PolledButtonObject(QWidget* parent, const IoTestContext& ctx)
    : BaseObject(parent, ctx), m_timer(new QTimer(this)) {
  connect(m_timer, SIGNAL(timeout()), this, SLOT(check_btn_status()));
  // The timer can fire only once control is back in an event loop. By then the derived constructor
  // has made its button, so the pure virtual pressed() is not called too early.
  m_timer->start(m_ctx.host.period(500));
  setStatusStyle(false, QStringLiteral("button.png"));
}

void PolledButtonObject::setStatus(bool on) {
  m_status = on;
  setStatusStyle(on, QStringLiteral("button.png"));
}

void PolledButtonObject::check_btn_status() {
  // setStatus(true) from outside also passes the tile. The timer then goes on ticking, but the
  // button is no longer read.
  if (m_status) return;
  if (pressed()) {
    setStatus(true);
    m_timer->stop();
  }
}

ResetBtnObject::ResetBtnObject(QWidget* parent, const IoTestContext& ctx)
    : PolledButtonObject(parent, ctx), m_button(new Doza98323_Load_Defualt_GPIO(ctx.board)) {}

// The button object has no Qt parent, so it is deleted here. The header only declares its class,
// so the destructor has to stand where the full type is known.
ResetBtnObject::~ResetBtnObject() { delete m_button; }

// Pressed reads 0; a failed read is neither pressed nor released.
bool ResetBtnObject::pressed() { return m_button->get_status() == 0; }

PanelBtnObject::PanelBtnObject(QWidget* parent, const IoTestContext& ctx)
    : PolledButtonObject(parent, ctx), m_button(new Panel58_BackLight_BTN(ctx.board)) {}

PanelBtnObject::~PanelBtnObject() { delete m_button; }

// A failed read also gives false, so the tile simply tries again at the next tick.
bool PanelBtnObject::pressed() { return m_button->is_pressed(); }

}  // namespace iotest
