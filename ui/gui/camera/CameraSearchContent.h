#pragma once
// The body of the camera setup: the search table on the left and one window
// table per window of the split layout on the right. Cameras go to windows by
// drag and drop, through the channel box or with the remote; at most 64 are
// assigned. The content keeps no records: the dialog holds the camera lists
// and reads the window tables back when it saves.

#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "camera/CameraTables.h"
#include "core/system_helpers.h"
#include "oxa/records/camera_records.h"
#include "widgets/GuiTypes.h"

class INIUtility;
class MsgBoxDataSort;
class MsgBoxEditChannel;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;

class CameraSearchContent : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kWindowTables = 16;
  static constexpr int kMaxCameras = 64;
  static constexpr int kUpOut = -1;
  // The camera index (from 0) of a camera text "Camera N".
  static int cameraIndexOf(const QString& camera);
  static constexpr int kDownOut = 100;

  explicit CameraSearchContent(QWidget* parent);
  ~CameraSearchContent() override;

  // The number of cameras in the dialog's selected list (the limit's count).
  void setSelectedCount(std::function<int()> count) { selectedCount = std::move(count); }

  void setLayout(int x, int y, int w, int h);
  void setLanguage(INIUtility* language);
  void changeThemeType();
  void initial();
  void closing();
  void focus(bool on);
  void setSelectMode();
  void releaseAllSelection() { onMouseClickEvent(-1); }
  int currentWidgetStatus() const;
  void editCameraInformation();
  void cancelCameraSelect();
  void selectChannel();
  void selectedCamera(int window);
  void changeSplitType(int type);
  void resetSplitType();
  void allowMultiSelect(bool on);
  void selectAllItem();
  void initialSearchItem();
  void setCurrentPage(int page);
  void setupSortOrder();
  void updateCameraSearchData(QList<_SEL_EXTRA_NODE_>* found, QList<_SEL_EXTRA_NODE_>* manual,
                              QList<_SEL_EXTRA_NODE_>* selected);
  // `tags`, when given, holds the tag of each selected camera (in step with
  // `selected`): each row carries its camera's.
  void updateCameraSelectData(QList<_SEL_EXTRA_NODE_>* selected, const QList<quint32>* tags = nullptr);
  // Removes the row with this tag (with none: the first with this text).
  void deleteCameraSelectData(int window, const QString& text, quint32 tag = 0);
  void replaceCameraItem(const QString& name, const QString& mac, const QString& ip, const QString& cameraIdx);
  // The row with this tag, in whichever window, shows the text; false when
  // no row has it.
  bool replaceCameraRow(quint32 tag, const QString& text);
  // The tag of the current table's current row (0: none).
  quint32 currentRowTag() const;
  QString getItem(int table, int row) const;
  int dtaAmount(int table) const;
  QString getSearchListIpAddress(int row) const { return searchTable()->getIpaddress(row); }
  QString getSearchListMac(int row) const { return searchTable()->getMac(row); }
  QString getSearchListCameraIdx(int row) const { return searchTable()->getCameraIdx(row); }
  QList<QString> getSearchTableHeaderItem() const { return {headerName, headerIp, headerMac, headerIndex}; }
  void initDataChange();
  bool isDataChange() const;
  bool isMsgEditChannelVisible() const;
  bool isMsgDataSortVisible() const;
  void recvIrPressEvent(KeyStatus key);
  void changeFocusWidget(int table, eKeyIdentity key);
  // The shown window whose table holds the point (content coordinates); 0
  // when none does.
  int getGridIdx(int x, int y) const;
  // Whether a drag from `source` may be dropped here (a camera table).
  static bool isCameraDragSource(QObject* source);
  // What a drop does: `source` the dragging table, `pos` in content
  // coordinates, `text` the dragged row text. False when refused.
  bool dropCamera(QObject* source, const QPoint& pos, const QString& text);
  // The rows of window table `window`, in loop order, and their tags.
  QStringList windowRows(int window) const;
  QList<quint32> windowRowTags(int window) const;

  SearchTableWidget* searchTable() const { return static_cast<SearchTableWidget*>(tableList.at(0)); }
  SelectTableWidget* windowTable(int window) const { return static_cast<SelectTableWidget*>(tableList.at(window)); }

  bool tableFocused = false;
  int splitType = 0;
  int currentTable = -1;
  int totalPage = 0;
  int currentPage = 0;
  QList<BaseTableWidget*> tableList;
  QList<QList<IR_MOVE_STATUS>> irMoveList;
  QString headerName = QStringLiteral("Camera Name");
  QString headerIp = QStringLiteral("IP");
  QString headerMac = QStringLiteral("MAC");
  QString headerIndex = QStringLiteral("index");
  QString gridText = QStringLiteral("Grid ");
  MsgBoxEditChannel* msgEditChannel;
  MsgBoxDataSort* msgDataSort;
  QList<QFrame*> focusFrameList;
  // The tooltip last shown for a hovered search row.
  QString lastToolTip;

 signals:
  void onCurrentPageChanged(QString value);
  void onCameraDeleted(QString devName, QString ip, QString mac, QString CameraIdx);
  void onCameraEdited(eTableWidgetType type, QString ip, QString mac, QString CameraIdx);
  // row: the tag of the window row the camera got or left.
  void onCameraSelected(int channel, QString ip, QString mac, int camIdx, quint32 row);
  void onCameraDeselected(QString ip, QString mac, int camIdx, quint32 row);
  void onContextMenuOpened(int type);
  void onCoverCreateOpened(bool isEnable);
  void onMouseClicked();
  void onErrorOccur(eErrorEvent event);

 public slots:
  void onMouseClickEvent(int index);
  void onCameraEditEvent(eTableWidgetType type, QString ip, QString mac, QString cameraIdx);
  void onCameraDeleteEvent(QString devName, QString ip, QString mac, QString cameraIdx);
  void onChannelChangeEvent(int result);
  void onDataSortChangeEvent(int result);
  void onContextMenuOpenEvent();
  void onCurrentPageChangeEvent(int page, int pages);
  void onDeviceNameChangeEvent();
  void onSearchTableToolTips(QString text);
  void onCameraDeselectEvent(QString data, quint32 tag);

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void layoutWindowTables();
  bool limitReached() const { return selectedCount && selectedCount() >= kMaxCameras; }
  BaseTableWidget* current() const;

  std::function<int()> selectedCount;
  // The tag of the row the channel box moves.
  quint32 channelRowTag = 0;
};
