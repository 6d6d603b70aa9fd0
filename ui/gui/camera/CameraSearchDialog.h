#pragma once
// The camera setup: the user finds cameras, enters and edits cameras by hand,
// chooses the split layout, assigns cameras to windows and saves. The dialog
// keeps three lists of nodes (assigned, found, entered by hand) in step with
// the tables of its content, and a save rewrites the layout marker and the
// three list files, after which the main window restarts the live view.

#include <QLabel>
#include <QList>
#include <QString>

#include "camera/CameraEditorDialog.h"
#include "camera/CameraSearch.h"
#include "camera/CameraSearchContent.h"
#include "camera/CameraSearchMenu.h"
#include "camera/SearchProgressDialog.h"
#include "oxa/records/camera_records.h"
#include "widgets/BaseDialog.h"
#include "widgets/GuiTypes.h"
#include "widgets/InputEdits.h"

class INIUtility;

class CameraSearchDialog : public BaseDialog {
  Q_OBJECT
 public:
  explicit CameraSearchDialog(QWidget* parent);
  ~CameraSearchDialog() override;

  // The position of the first node with these keys, or -1.
  static int findItem(const QString& ip, const QString& mac, int camIdx, const QList<_SEL_EXTRA_NODE_>& list);
  static void insertCamera(QList<_SEL_EXTRA_NODE_>* list, const _SEL_EXTRA_NODE_& node);
  static void copyCameraList(const QList<_SEL_EXTRA_NODE_>& selected, QList<_SEL_EXTRA_NODE_>* search,
                             QList<_SEL_EXTRA_NODE_>* manual);

  void initial() override;
  void updateGeometry(int x, int y, int w, int h) override;
  void setLanguage(INIUtility* language) override;
  void closing() override;
  void recvIrPressEvent(KeyStatus key) override;
  void changeThemeType() override;

  bool searching() const { return search->searching; }
  // An editor open, or assignments, layout or cameras changed since the opening.
  bool hasUnsavedEdits() const override;

  QString searchText;
  BaseLineEdit* pageEdit;
  QList<_SEL_EXTRA_NODE_> selectedList;
  // The tag of each assigned camera, in step with selectedList: its window
  // row carries the same, so cameras that share address, MAC and camera
  // index stay apart.
  QList<quint32> selectedTags;
  QList<_SEL_EXTRA_NODE_>& searchList;
  QList<_SEL_EXTRA_NODE_> manualList;
  bool dataChanged = false;
  QLabel* menuToolTip;
  QString savingText, powerText, saveErrorText;
  int splitType = 0;
  CameraSearchContent* content;
  CameraEditorDialog* editor;
  CameraSearchMenu* menu;
  eErrorEvent lastError = ERROR_CAMERA_LIST_OVERFLOW;
  QString overflowText, repeatText, invalidText, rtspText, passwordText;
  CameraSearchSession* search;
  SearchProgressDialog* progressDialog;
  QString editText, deleteText, changeSplitText, moveUpText, moveDownText;
  // The last save could not be written (its box is shown).
  bool saveFailed = false;

 public slots:
  void onContextMenuPageChangeEvent(int index) override;
  void changeDialogStatusEvent(eDialogStatusDefine status, eDialogLayoutDefine layout) override;
  void onDialogCloseEvent(eDialogResultDefine result) override;
  void onDialogEnterEvent() override {}
  void onMessageBoxCloseEvent(int result) override;
  void onLockScreenCloseEvent();

  void onButtonMenuClickEvent(int index);
  void onButtonMenuFocusIn(QString text, int x, int y, int w, int h);
  void onButtonMenuFocusOut();
  void onSearchTabelPageChangeEvent(QString text);
  void onCameraDeleteEvent(QString name, QString ip, QString mac, QString camera);
  // row: the tag of the camera's window row (0: none; one is made).
  void onCameraSelectEvent(int window, QString ip, QString mac, int camIdx, quint32 row = 0);
  // row: the tag of the row that left (0: none; the first camera with the keys goes).
  void onCameraDeselectEvent(QString ip, QString mac, int camIdx, quint32 row = 0);
  void onCameraEditEvent(eTableWidgetType type, QString ip, QString mac, QString camera);
  void onErrorOccurEvent(eErrorEvent event);
  void onContextMenuOpenEvent(int type);
  void onCoverWidgetEnable(bool on);
  void onSearchContentMousePressEvent();
  void onCameraEditorCloseEvent(eDialogResultDefine result);
  void onMsgBoxErrorCloseEvent();
  void onPageControlChangeEvent(QString text);
  void onCameraSearchStart();
  void onCameraSearchMerge();
  void onCameraSearchOver();
  void onProgressShown();
  void onProgressHidden();

 private:
  void openEditor();
  void showSearchTable();
  // The assigned camera an accepted edit changes: the one of the window row
  // being edited, or, from the search table, the one assigned camera with
  // the edited keys (none when several share them); -1 when none.
  int editedSelectedCamera() const;

  // The tag of the window row being edited (0: the edit came from the search table).
  quint32 editedTag = 0;
};
