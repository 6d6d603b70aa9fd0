/*
 * Declares the tiles and the two bases they are built from. BaseObject is the widget side: frames,
 * layout and the passed flag that the dialogs read through status(). HotPlugable is the hotplug
 * side: the last type and mount path, and the file test that works on them. A tile is first placed
 * by a left or right layout call, then fine-tuned by updateLayout(), and from then on changes
 * through setStatus(), called by a hotplug record, a signal, a timer or the dialog.
 */
#pragma once
// The tiles of the IO test screen: one test object per item under test.

#include <QByteArray>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "HotplugServer.h"
#include "IoTestHost.h"

// Declared only; a source file that creates or deletes one needs the full header.
class Doza98323_Load_Defualt_GPIO;

namespace iotest {

class IrReceiver;
class Panel58_BackLight_BTN;

// Subclasses keep m_status and the style in step in their setStatus(). The frames are children of
// the tile, so Qt deletes them with it.
class BaseObject : public QWidget {
  Q_OBJECT
 public:
  BaseObject(QWidget* parent, const IoTestContext& ctx);

  // Called after the layout calls, for tiles that place more than the three frames; the default
  // has nothing to add.
  virtual void updateLayout() {}
  // Sets m_status and the style together. On some tiles true only starts a test, and the tile can
  // still end up failed.
  virtual void setStatus(bool on) = 0;
  virtual bool runTest(bool on) = 0;

  void setLeftLayout(int x, int y, int w, int h);
  void setRightLayout(int x, int y, int w, int h);
  void setStatusStyle(bool ok, const QString& icon);

  bool status() const { return m_status; }
  QFrame* iconFrame() const { return m_iconFrame; }
  QFrame* statusFrame() const { return m_statusFrame; }
  QFrame* backFrame() const { return m_backFrame; }

  static QString imagePath() { return m_imagePath; }
  static QString binPath() { return m_binPath; }
  // Tests point the images elsewhere.
  static void setImagePath(const QString& path) { m_imagePath = path; }

 protected:
  IoTestContext m_ctx;
  bool m_status = false;
  // Set by the layout calls and 0 before them, so code that places things by it must run later.
  int m_iconWidth = 0;
  int m_frameHeight = 0;
  QFrame* m_iconFrame;
  QFrame* m_backFrame;
  QFrame* m_statusFrame;

 private:
  void placeCommon(int x, int y, int w, int h);
  // Shared by all tiles and empty until the first one is built, unless setImagePath() was called.
  static QString m_imagePath;
  static QString m_binPath;
};

// No QObject itself, so that a tile can inherit it beside BaseObject. BaseObject has to come first
// in the list of bases, because moc expects the QObject there.
class HotPlugable {
 public:
  virtual ~HotPlugable();
  virtual void updateHotplug(const UI_Hotplug_Port_Record* record) = 0;
  // Writes a test file on the medium, reads it back and compares; the file
  // is removed in every case. False unless the folder is a mount point.
  bool isStorageWork();

  const QString& mountPath() const { return m_mountPath; }
  int devType() const { return m_devType; }

 protected:
  // Kept after a removal; a filled path does not mean the medium is still there.
  QString m_mountPath;
  int m_devType = HOTPLUG_TYPE_UNKNOWN;
};

class USBObject : public BaseObject, public HotPlugable {
  Q_OBJECT
 public:
  USBObject(QWidget* parent, const IoTestContext& ctx);
  void setStatus(bool on) override;
  bool runTest(bool on) override;
  void updateHotplug(const UI_Hotplug_Port_Record* record) override;
};

class MMCObject : public BaseObject, public HotPlugable {
  Q_OBJECT
 public:
  MMCObject(QWidget* parent, const IoTestContext& ctx);
  void setStatus(bool on) override;
  bool runTest(bool on) override;
  void updateHotplug(const UI_Hotplug_Port_Record* record) override;
};

class RJ45Object : public BaseObject, public HotPlugable {
  Q_OBJECT
 public:
  RJ45Object(QWidget* parent, const IoTestContext& ctx);
  void updateLayout() override;
  void setStatus(bool on) override;
  bool runTest(bool on) override;
  void updateHotplug(const UI_Hotplug_Port_Record* record) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  QLabel* firmwareLabel() const { return m_fwLabel; }
  QLabel* ipLabel() const { return m_ipLabel; }
  QLabel* macLabel() const { return m_macLabel; }
  QLabel* clockLabel() const { return m_clockLabel; }

 signals:
  // Emitted for a double click with the right mouse button on the MAC label.
  void DblClickOnMAC();

 public slots:
  void onDisplayTime();

 private:
  QLabel* m_fwLabel;
  QLabel* m_ipLabel;
  QLabel* m_macLabel;
  QLabel* m_clockLabel;
  QTimer* m_timer;
};

class IRObject : public BaseObject {
  Q_OBJECT
 public:
  IRObject(QWidget* parent, const IoTestContext& ctx);
  void setStatus(bool on) override;
  bool runTest(bool) override { return true; }

 public slots:
  void recvIrEvent(QByteArray record);

 private:
  IrReceiver* m_receiver;
};

// A push button of the unit, read every half second until its first press
// passes the tile.
class PolledButtonObject : public BaseObject {
  Q_OBJECT
 public:
  PolledButtonObject(QWidget* parent, const IoTestContext& ctx);
  void setStatus(bool on) override;
  bool runTest(bool) override { return true; }
  // False once a press has passed the tile; still true when setStatus() passed it from outside.
  bool polling() const { return m_timer->isActive(); }

 public slots:
  void check_btn_status();

 protected:
  // True while the button is held down.
  virtual bool pressed() = 0;

 private:
  QTimer* m_timer;
};

class ResetBtnObject : public PolledButtonObject {
  Q_OBJECT
 public:
  ResetBtnObject(QWidget* parent, const IoTestContext& ctx);
  ~ResetBtnObject() override;

 protected:
  bool pressed() override;

 private:
  // Owned; deleted in the destructor.
  Doza98323_Load_Defualt_GPIO* m_button;
};

class PanelBtnObject : public PolledButtonObject {
  Q_OBJECT
 public:
  PanelBtnObject(QWidget* parent, const IoTestContext& ctx);
  ~PanelBtnObject() override;

 protected:
  bool pressed() override;

 private:
  Panel58_BackLight_BTN* m_button;
};

// "/opt/box/etc/fw_version"'s last line; empty when missing.
QString ReadFirmwareVersion(const QString& path);

}  // namespace iotest
