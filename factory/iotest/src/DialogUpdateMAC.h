#pragma once
// MAC address programming from MACList.txt on the factory stick, its English
// variant, and the closing screen of a test run.

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "IoTestHost.h"
#include "MacList.h"

namespace iotest {

class DialogUpdateMAC : public QDialog {
  Q_OBJECT
 public:
  DialogUpdateMAC(QWidget* parent, const IoTestContext& ctx, const QString& usbPath);

  // Lays the widgets out and reads the list (once, here).
  virtual void setLayout(int x, int y, int w, int h);
  virtual bool readMACList(const QString& path);
  // bootenv -s, checked; then write_MACList. False when the address was not
  // taken or the list could not be committed.
  bool setup_MAC_address(const QString& path);
  // bootenv -p must print the address; then the list loses entry 1 (the file
  // goes with the last one). False when either fails.
  bool write_MACList(const QString& path);

  const QString& firstMAC() const { return m_firstMAC; }
  const QStringList& macList() const { return m_macList; }
  const QString& macListPath() const { return m_macListPath; }
  QFrame* frame() const { return m_frame; }
  QLabel* titleLabel() const { return m_titleLabel; }
  QLabel* macLabel() const { return m_macLabel; }
  QLabel* messageLabel() const { return m_messageLabel; }
  QPushButton* yesButton() const { return m_btnYes; }
  QPushButton* ignoreButton() const { return m_btnIgnore; }

 signals:
  void finishSetupMAC();
  void finishSetupMAC(QString mac);
  void closeSetupMAC();

 public slots:
  virtual void onBtnYesClick();
  virtual void onBtnIgnoreClick();

 protected:
  struct Wording {
    QString title, yes, ignore, progress, resultKept, resultDeleted, err01, err02, errFailed;
    bool resultDeletedRed = false;
  };
  DialogUpdateMAC(QWidget* parent, const IoTestContext& ctx, const QString& usbPath, bool english);
  void stopButtons();
  void showError(const QString& text);
  // Programs entry 1 and shows the result; true when it was taken.
  bool programFirstEntry();

  IoTestContext m_ctx;
  Wording m_words;
  QString m_usbPath;
  QString m_macListPath;
  QString m_firstMAC;
  QStringList m_macList;
  QString m_listAddress;  // entry 1 as given to bootenv, when usable
  bool m_listUsable = false;
  QFrame* m_frame;
  QLabel* m_titleLabel;
  QLabel* m_macLabel;
  QLabel* m_messageLabel;
  QPushButton* m_btnYes;
  QPushButton* m_btnIgnore;
};

class DialogUpdateMAC_English : public DialogUpdateMAC {
  Q_OBJECT
 public:
  DialogUpdateMAC_English(QWidget* parent, const IoTestContext& ctx, const QString& usbPath);
  void setLayout(int x, int y, int w, int h) override;
  bool readMACList(const QString& path) override;

  QLabel* currentTitleLabel() const { return m_currentTitleLabel; }
  QLabel* currentMacLabel() const { return m_currentMacLabel; }

 public slots:
  void onBtnYesClick() override;
  void onBtnIgnoreClick() override;

 private:
  QLabel* m_currentTitleLabel;
  QLabel* m_currentMacLabel;
};

class DialogVerifyMAC : public QDialog {
  Q_OBJECT
 public:
  DialogVerifyMAC(QWidget* parent, const IoTestContext& ctx, const QString& mac);
  void setLayout(int x, int y, int w, int h);

  QLabel* macLabel() const { return m_macLabel; }
  QLabel* timeLabel() const { return m_timeLabel; }
  QLabel* finishLabel() const { return m_finishLabel; }

 public slots:
  void onTimerCount();

 private:
  QString m_mac;
  QFrame* m_frame;
  QLabel* m_macLabel;
  QLabel* m_timeLabel;
  QLabel* m_finishLabel;
  QTimer* m_timer;
};

}  // namespace iotest
