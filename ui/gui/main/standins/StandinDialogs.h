#pragma once
// Stand-in for the camera search dialog that the main window opens, with the
// operations and signals the window uses: a plain, empty page until the real
// dialog replaces it.

#include "BaseDialog.h"

class StandinDialog : public BaseDialog {
  Q_OBJECT
 public:
  explicit StandinDialog(QWidget* parent) : BaseDialog(parent, false) { hide(); }
  void initial() override {}
  void updateGeometry(int x, int y, int w, int h) override { createLayout(x, y, w, h); }
  void setLanguage(INIUtility*) override {}
  void recvIrPressEvent(KeyStatus) override {}

 public slots:
  void onContextMenuPageChangeEvent(int) override {}
  void changeDialogStatusEvent(eDialogStatusDefine, eDialogLayoutDefine) override {}
  void onDialogCloseEvent(eDialogResultDefine result) override {
    hide();
    emit onDialogClosing(result);
  }
  void onDialogEnterEvent() override {}
};

class CameraSearchDialog : public StandinDialog {
  Q_OBJECT
 public:
  explicit CameraSearchDialog(QWidget* parent) : StandinDialog(parent) {}
  // Set while a camera search runs (the idle count stands still).
  bool searching = false;
};
