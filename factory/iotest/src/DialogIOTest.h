#pragma once
// The full-screen test dialogs of the box model ("VantrelTrevik") and the
// panel model ("Panel58"), and the start-up's error dialog.

#include <QByteArray>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QMap>
#include <QString>
#include <QTimer>

#include "TestObjects.h"

namespace iotest {

class DialogUpdateMAC;
class DialogTestPanel;
class HotplugServer;

class IoTestDialog : public QDialog {
  Q_OBJECT
 public:
  ~IoTestDialog() override;

  void setTestMode(int mode) { m_finalTest = mode; }
  int testMode() const { return m_finalTest; }
  const QString& date() const { return m_date; }
  const QString& usbPath() const { return m_usbPath; }

  BaseObject* createObject(int kind);
  const QList<BaseObject*>& leftObjects() const { return m_leftObjects; }
  const QList<BaseObject*>& rightObjects() const { return m_rightObjects; }
  // The tiles in creation order.
  const QList<BaseObject*>& objects() const { return m_objects; }
  DialogUpdateMAC* macDialog() const { return m_macDialog; }
  DialogTestPanel* testPanel() const { return m_testPanel; }
  HotplugServer* hotplug() const { return m_hotplug; }
  QTimer* checkTimer() const { return m_checkTimer; }

 public slots:
  void recvHotplugServerEvent(QByteArray record);
  void recvSetMACFinish(QString mac);
  void checkDeviceStatus();
  void recvDblClickOnMAC();
  void recvCloseMACDialog();
  void ExitProcess();

 protected:
  // How a model's six tiles are made, placed and fed.
  struct Model {
    QList<int> kinds;             // createObject kinds, in creation order
    QList<int> left, right;       // positions in creation order, top to bottom
    int ethernet;                 // position of the Ethernet tile
    int resetButton;              // position of the reset button tile
    QMap<int, int> ports;         // daemon port index -> position
    bool showsColourTest;         // all passed, test mode != 0: colour test
  };
  IoTestDialog(QWidget* parent, const IoTestContext& ctx, const QString& usbPath, const QString& date,
               const Model& model);
  // The constructor's steps; subclasses call it once they are built.
  void start();
  void setLayout();
  void startHotplugServer();
  void printSystemTime();

  IoTestContext m_ctx;
  Model m_model;
  int m_finalTest = 0;
  QString m_date;
  QString m_usbPath;
  QList<BaseObject*> m_objects;
  QList<BaseObject*> m_leftObjects;
  QList<BaseObject*> m_rightObjects;
  DialogUpdateMAC* m_macDialog = nullptr;
  HotplugServer* m_hotplug = nullptr;
  DialogTestPanel* m_testPanel = nullptr;
  QTimer* m_checkTimer = nullptr;

 private:
  void routeRecord(const UI_Hotplug_Port_Record* record);
};

class DialogIOTest : public IoTestDialog {
  Q_OBJECT
 public:
  DialogIOTest(QWidget* parent, const IoTestContext& ctx, const QString& usbPath, const QString& date);
  // Test mode 2: the English MAC dialog over a hidden box dialog.
  void updateMAC();
  DialogUpdateMAC* englishDialog() const { return m_englishDialog; }

 private:
  DialogUpdateMAC* m_englishDialog = nullptr;
};

class Panel58_IOTest : public IoTestDialog {
  Q_OBJECT
 public:
  Panel58_IOTest(QWidget* parent, const IoTestContext& ctx, const QString& usbPath, const QString& date);
};

class DialogError : public QDialog {
  Q_OBJECT
 public:
  explicit DialogError(QWidget* parent);
  void setLayout(int x, int y, int w, int h);
  QLabel* label() const { return m_label; }
  QFrame* frame() const { return m_frame; }

 private:
  QFrame* m_frame;
  QLabel* m_label;
};

// The date tool's argument for a factory date YYYY/MM/DD: "MMDD0000YYYY.00";
// empty when the text is not such a date.
QString FactoryDateArgument(const QString& date);

}  // namespace iotest
