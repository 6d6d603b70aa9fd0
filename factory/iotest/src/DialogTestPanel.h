#pragma once
// The screen colour test: five colour buttons, a colour area over the whole
// dialog, and the next button to the closing screen.

#include <QDialog>
#include <QFrame>
#include <QList>
#include <QPushButton>

#include "IoTestHost.h"

namespace iotest {

class DialogVerifyMAC;

class DialogTestPanel : public QDialog {
  Q_OBJECT
 public:
  DialogTestPanel(QWidget* parent, const IoTestContext& ctx);
  ~DialogTestPanel() override;
  void setLayout(int x, int y, int w, int h);

  QPushButton* colorPanel() const { return m_colorPanel; }
  QPushButton* nextButton() const { return m_btnNext; }
  const QList<QPushButton*>& colorButtons() const { return m_colorButtons; }
  DialogVerifyMAC* verifyDialog() const { return m_verifyDialog; }

 public slots:
  void onRedColorChange();
  void onGreenColorChange();
  void onBlueColorChange();
  void onBlackColorChange();
  void onWhiteColorChange();
  void onColorPanelHide();
  void onButtonNextPress();

 private:
  void showColor(const char* colour);

  QFrame* m_frame;
  QPushButton* m_colorPanel;
  QPushButton* m_btnNext;
  QList<QPushButton*> m_colorButtons;
  DialogVerifyMAC* m_verifyDialog;
};

}  // namespace iotest
