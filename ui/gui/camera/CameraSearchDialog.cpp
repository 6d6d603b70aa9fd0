/*
 * Runs the camera setup dialog: it holds the found, hand-added and assigned cameras, shows them in
 * the content's tables and writes the assigned ones out on accept. The menu, content, editor and
 * search session report through signals; the slots here change the lists and then push the result
 * back to the tables and the menu's count. selectedList and selectedTags run in parallel, so an
 * entry is added to or removed from both at the same index. focusArea names the part that takes
 * remote keys: 0 is the menu, the other values are the content and the button bar. A new layout
 * stays in splitType and reaches Machine only after a successful save.
 */
#include "camera/CameraSearchDialog.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QScreen>
#include <cstring>

#include "INIUtility.h"
#include "camera/CameraListFile.h"
#include "camera/MsgBoxDataSort.h"
#include "core/CameraListSender.h"
#include "core/MachineProperties.h"
#include "core/system_helpers.h"
#include "core/text_length.h"
#include "widgets/LanguageText.h"
#include "widgets/StyleSheet.h"

namespace {


// A camera whose MAC reads as this text is filed as hand-added by copyCameraList; the others go to
// the found list.
const char kZeroMac[] = "000000000000";

// Address, MAC and camera index together identify a camera. The index has to be part of the key,
// since entries may share address and MAC and differ only there.
QString nodeIp(const _SEL_EXTRA_NODE_& n) { return fieldText(n.node.connect.ip); }
QString nodeMac(const _SEL_EXTRA_NODE_& n) { return get_mac_to_string(n.node.camera.mac); }
int nodeIndex(const _SEL_EXTRA_NODE_& n) { return static_cast<int>(n.node.connect.camera_index); }


// The grid button of a layout, as initial presses it.
int gridButtonOf(int grid) { return CameraSearchMenu::gridButton(grid); }

// The layout of a grid button (6 to 12).
int gridOfButton(int button) {
  // Buttons that stand for no layout give -1, which onButtonMenuClickEvent uses to ignore them.
  switch (button) {
    case CameraSearchMenu::BTN_GRID_1:
      return GRID_TYPE_1;
    case CameraSearchMenu::BTN_GRID_4:
      return GRID_TYPE_4;
    case CameraSearchMenu::BTN_GRID_9:
      return GRID_TYPE_9;
    case CameraSearchMenu::BTN_GRID_1_3:
      return GRID_TYPE_1_3;
    case CameraSearchMenu::BTN_GRID_2_3:
      return GRID_TYPE_2_3;
    case CameraSearchMenu::BTN_GRID_3_2:
      return GRID_TYPE_3_2;
    case CameraSearchMenu::BTN_GRID_1_7:
      return GRID_TYPE_1_7;
    default:
      return -1;
  }
}

}  // namespace

// Builds the child widgets once and wires them; the lists are filled later, in initial. The search
// session is created inside the initializer of searchList, because that member is initialized from
// the session's own list and so needs the session to exist first.
CameraSearchDialog::CameraSearchDialog(QWidget* parent)
    : BaseDialog(parent, true),
      pageEdit(nullptr),
      searchList((search = new CameraSearchSession(this))->searchList),
      menuToolTip(new QLabel(this)) {
  // A save cut short by a kill is completed (or dropped) before anything
  // reads the lists.
  finishCameraListSave();

  // Only the height of 34 lasts: onButtonMenuFocusIn sets position and width anew for each text.
  menuToolTip->setGeometry(10, 10, 400, 34);
  set_tooltip_style(menuToolTip);
  menuToolTip->hide();
  menu = new CameraSearchMenu(bodyFrame);
  menu->insertDefaultButtons();
  connect(menu, SIGNAL(onButtonClicked(int)), this, SLOT(onButtonMenuClickEvent(int)));
  connect(menu, SIGNAL(onToolTipDisplay(QString,int,int,int,int)), this,
          SLOT(onButtonMenuFocusIn(QString,int,int,int,int)));
  connect(menu, SIGNAL(onToolBarHiding()), this, SLOT(onButtonMenuFocusOut()));

  content = new CameraSearchContent(bodyFrame);
  // The content calls this for its limit of 64, so it gets the size of selectedList at that moment
  // and not a count that could fall behind.
  content->setSelectedCount([this] { return selectedList.size(); });
  connect(content, SIGNAL(onCurrentPageChanged(QString)), this, SLOT(onSearchTabelPageChangeEvent(QString)));
  connect(content, SIGNAL(onCameraDeleted(QString,QString,QString,QString)), this,
          SLOT(onCameraDeleteEvent(QString,QString,QString,QString)));
  connect(content, SIGNAL(onCameraSelected(int,QString,QString,int,quint32)), this,
          SLOT(onCameraSelectEvent(int,QString,QString,int,quint32)));
  connect(content, SIGNAL(onCameraDeselected(QString,QString,int,quint32)), this,
          SLOT(onCameraDeselectEvent(QString,QString,int,quint32)));
  connect(content, SIGNAL(onCameraEdited(eTableWidgetType,QString,QString,QString)), this,
          SLOT(onCameraEditEvent(eTableWidgetType,QString,QString,QString)));
  connect(content, SIGNAL(onErrorOccur(eErrorEvent)), this, SLOT(onErrorOccurEvent(eErrorEvent)));
  connect(content, SIGNAL(onContextMenuOpened(int)), this, SLOT(onContextMenuOpenEvent(int)));
  connect(content, SIGNAL(onCoverCreateOpened(bool)), this, SLOT(onCoverWidgetEnable(bool)));
  connect(content, SIGNAL(onMouseClicked()), this, SLOT(onSearchContentMousePressEvent()));

  editor = new CameraEditorDialog(this);
  editor->hide();
  connect(editor, SIGNAL(onDialogClosing(eDialogResultDefine)), this,
          SLOT(onCameraEditorCloseEvent(eDialogResultDefine)));
  connect(editor, SIGNAL(onErrorOccur(eErrorEvent)), this, SLOT(onErrorOccurEvent(eErrorEvent)));
  connect(editor, SIGNAL(closeMsgBoxError()), this, SLOT(onMsgBoxErrorCloseEvent()));
  connect(editor, SIGNAL(onKeyboardPress()), this, SIGNAL(onKeyboardPress()));

  splitType = 0;
  pageEdit = new BaseLineEdit(this);
  pageEdit->hide();
  connect(pageEdit, SIGNAL(textChanged(QString)), this, SLOT(onPageControlChangeEvent(QString)));

  search->setMergeHandler([this] { onCameraSearchMerge(); });
  connect(search, SIGNAL(coverShown()), this, SLOT(onCameraSearchStart()));
  connect(search, SIGNAL(progressShown()), this, SLOT(onProgressShown()));
  connect(search, SIGNAL(progressHidden()), this, SLOT(onProgressHidden()));
  connect(search, SIGNAL(searchOver()), this, SLOT(onCameraSearchOver()));
  progressDialog = new SearchProgressDialog(this, search->progress());
  // The progress box is shown and hidden again for each search through the same pointer, so
  // closing it must not delete it.
  progressDialog->setAttribute(Qt::WA_DeleteOnClose, false);
  progressDialog->hide();
}

CameraSearchDialog::~CameraSearchDialog() = default;

// ---- the lists ----

int CameraSearchDialog::findItem(const QString& ip, const QString& mac, int camIdx,
                                 const QList<_SEL_EXTRA_NODE_>& list) {
  // All three keys must match, and the first match wins. The result is an index into this list,
  // valid only until the list changes; -1 means no match.
  for (int i = 0; i < list.size(); ++i)
    if (nodeIp(list.at(i)) == ip && nodeMac(list.at(i)) == mac && nodeIndex(list.at(i)) == camIdx) return i;
  return -1;
}

// A camera already in the list is left as it stands: the entry present wins over the one offered,
// and nothing is overwritten.
void CameraSearchDialog::insertCamera(QList<_SEL_EXTRA_NODE_>* list, const _SEL_EXTRA_NODE_& node) {
  if (findItem(nodeIp(node), nodeMac(node), nodeIndex(node), *list) < 0) list->append(node);
}

// Makes sure that each assigned camera also stands in one of the two lists behind the search
// table. Calling it repeatedly adds nothing twice, as insertCamera skips cameras already there.
// For example, with A and B assigned, A already found and B with a zero MAC, only B is added, to
// the manual list.
void CameraSearchDialog::copyCameraList(const QList<_SEL_EXTRA_NODE_>& selected, QList<_SEL_EXTRA_NODE_>* found,
                                        QList<_SEL_EXTRA_NODE_>* manual) {
  for (const _SEL_EXTRA_NODE_& n : selected) insertCamera(nodeMac(n) == QLatin1String(kZeroMac) ? manual : found, n);
}

// The search table is a view of the three lists, so a slot that changes the found or manual list
// calls this afterwards.
void CameraSearchDialog::showSearchTable() { content->updateCameraSearchData(&searchList, &manualList, &selectedList); }

// ---- opening ----

void CameraSearchDialog::initial() {
  // Opening starts from the stored state: assignments left from an earlier opening are dropped
  // before the saved list is read, or they would appear twice.
  selectedList.clear();
  selectedTags.clear();
  content->initial();
  // The stored layout is applied by pressing its grid button, so content, menu and splitType are
  // set along the same path as for a user's click. This comes before the rows are filled in. With
  // no button for the layout, splitType keeps its former value.
  const int button = gridButtonOf(Machine.split_type);
  if (button >= 0) onButtonMenuClickEvent(button);
  importCameraList(QLatin1String(kOxaCamInfoListFile), QLatin1String(kCamExtInfoListFile), &selectedList);
  // One fresh tag per imported camera keeps the two lists equally long. The tags tell rows apart
  // even when the same camera is assigned to several windows.
  for (int i = 0; i < selectedList.size(); ++i) selectedTags.append(newCameraRowTag());
  // The assigned cameras must be in the search lists before the table is drawn, or a camera saved
  // earlier would be missing from it until a search found it.
  copyCameraList(selectedList, &searchList, &manualList);
  showSearchTable();
  content->updateCameraSelectData(&selectedList, &selectedTags);
  menu->updateSelectCameraCount(selectedList.size());
  menu->setMultiSelectStauts(false);
  content->allowMultiSelect(false);
  content->setupSortOrder();
  focusArea = 0;
  menu->initialization();
  buttonBar->initStatus();
  content->focus(false);
  // The change marks are cleared last, so that the layout press and the filling of the tables
  // above do not count as edits by the user.
  dataChanged = false;
  menu->gridChanged = false;
  content->initDataChange();
  saveFailed = false;
}

// Stacks menu, content and button bar in the body without gaps. The content takes what is left
// between the other two, so the bar has to get its final place first.
void CameraSearchDialog::updateGeometry(int x, int y, int w, int h) {
  createLayout(x, y, w, h);
  const int top = 0;
  const int menuHeight = smallScreen() ? 60 : 88;
  menu->setLayout(0, top, bodyFrame->width(), menuHeight);
  // The bar grows by one pixel at top and bottom, or two on a small screen, and the content ends
  // at the new top. On a large screen a bar at 900 moves to 899, which leaves the content 899 - 88
  // = 811 pixels.
  QRect bar = buttonBar->geometry();
  if (smallScreen())
    bar.adjust(0, -2, 0, 2);
  else
    bar.adjust(0, -1, 0, 1);
  buttonBar->setGeometry(bar);
  content->setLayout(0, top + menuHeight, bodyFrame->width(), bar.top() - (top + menuHeight));
  const QSize editorSize = smallScreen() ? QSize(690, 640) : QSize(980, 950);
  // The editor is centred in the dialog, the progress box on the whole screen. In a dialog of 1920
  // by 1080 the large editor starts at (1920 - 980) / 2 = 470 and (1080 - 950) / 2 = 65.
  editor->updateGeometry((w - editorSize.width()) / 2, (h - editorSize.height()) / 2, editorSize.width(),
                         editorSize.height());
  progressDialog->move((Machine.screen_width - progressDialog->width()) / 2,
                       (Machine.screen_height - progressDialog->height()) / 2);
}

void CameraSearchDialog::setLanguage(INIUtility* language) {
  // The message and menu texts are kept in members because their boxes are filled only when an
  // event calls for them. A new text needs its key here, before its first use.
  searchText = languageText(language, languageKey("Msg_SearchCamera"));
  savingText = languageText(language, languageKey("Msg_Saving"));
  powerText = languageText(language, languageKey("Msg_NotTurnOffPower"));
  saveErrorText = languageText(language, languageKey("Msg_CameraListSaveError"));
  overflowText = languageText(language, languageKey("Msg_CameraListOverFlow"));
  repeatText = languageText(language, languageKey("Msg_IPAaddressRepeat"));
  invalidText = languageText(language, languageKey("Msg_IPAddressInvalid"));
  rtspText = languageText(language, languageKey("Msg_RTSPCommandNull"));
  passwordText = languageText(language, languageKey("Msg_LowPwdStrong"));
  editText = languageText(language, languageKey("Menu_Edit"));
  deleteText = languageText(language, languageKey("Menu_Delete"));
  changeSplitText = languageText(language, languageKey("Menu_ChangeSplit"));
  moveUpText = languageText(language, languageKey("Menu_MoveUp"));
  moveDownText = languageText(language, languageKey("Menu_MoveDown"));
  content->setLanguage(language);
  editor->setLanguage(language);
  menu->setLanguage(language);
  buttonBar->setButtonText(languageText(language, languageKey("Btn_Yes")),
                           languageText(language, languageKey("Btn_Cancel")));
  messageBox->setLanguage(language);
  progressDialog->setContext(searchText);
}

void CameraSearchDialog::changeThemeType() {
  contextMenu->changeThemeType();
  menu->changeThemeType();
  content->changeThemeType();
  editor->changeThemeType();
  progressDialog->changeThemeType();
  BaseDialog::changeThemeType();
}

void CameraSearchDialog::closing() {
  editor->closing();
  content->closing();
  BaseDialog::closing();
}

// ---- the menu ----

void CameraSearchDialog::onButtonMenuClickEvent(int index) {
  // A menu click takes the focus away from the area that had it, so that area drops its marks
  // first; otherwise two areas would look focused at once.
  if (focusArea == DIALOG_LAYOUT_CONTENT)
    content->releaseAllSelection();
  else if (focusArea == DIALOG_LAYOUT_BUTTONS)
    buttonBar->initStatus();
  switch (index) {
    case CameraSearchMenu::BTN_SEARCH:
      search->excuteCameraSearch();
      break;
    case CameraSearchMenu::BTN_ADD:
      showCover();
      content->releaseAllSelection();
      editor->setActionType(USER_ACTION_ADD);
      openEditor();
      editor->show();
      editor->raise();
      break;
    case CameraSearchMenu::BTN_SELECT_ALL:
      // Selecting all rows implies multi-select. The mode is switched on in menu and content
      // together, so that button and tables agree, and it stays on afterwards.
      if (!menu->isMultiSelect()) {
        menu->setMultiSelectStauts(true);
        content->allowMultiSelect(true);
      }
      content->selectAllItem();
      break;
    case CameraSearchMenu::BTN_MULTI_SELECT: {
      const bool on = !menu->isMultiSelect();
      menu->setMultiSelectStauts(on);
      content->allowMultiSelect(on);
      break;
    }
    case CameraSearchMenu::BTN_PAGE: {
      // Without pages there is no valid range to offer for input.
      if (content->totalPage <= 0) return;
      const QString pages = QString::number(content->totalPage);
      // Signals are blocked because setting the text would otherwise reach
      // onPageControlChangeEvent and change the page before the user has entered anything.
      pageEdit->blockSignals(true);
      pageEdit->setText(QString::number(content->currentPage));
      pageEdit->blockSignals(false);
      // The input accepts 1 to totalPage, and the length of the page total as text limits the
      // digits: 12 pages give "12" and so two digits.
      onNumberItemClickEvent(pageEdit, 1, content->totalPage, pages.size());
      break;
    }
    // Clears the assignments and returns to the single-window layout. The found and hand-added
    // cameras stay, so they can be assigned again without a new search.
    case CameraSearchMenu::BTN_CLEAR:
      content->resetSplitType();
      menu->setGridStatus(GRID_TYPE_1);
      menu->updateSelectCameraCount(0);
      splitType = GRID_TYPE_1;
      selectedList.clear();
      selectedTags.clear();
      content->initialSearchItem();
      break;
    default: {
      // The remaining buttons are either layouts or have no action. Content, menu and splitType
      // must change together, since the save takes the number of windows from splitType.
      const int grid = gridOfButton(index);
      if (grid < 0) break;
      content->changeSplitType(grid);
      menu->setGridStatus(grid);
      splitType = grid;
      break;
    }
  }
  focusArea = 0;
}

void CameraSearchDialog::onButtonMenuFocusIn(QString text, int x, int, int, int) {
  if (text.isEmpty()) {
    menuToolTip->hide();
    return;
  }
  const QString shown = QStringLiteral(" %1 ").arg(text);
  menuToolTip->setText(shown);
  // The width is measured on the padded text, as that is what the label shows.
  const int width = get_text_length(getNormalFontSize(Machine.resolution), shown);
  // The label is a child of the dialog while the menu lies in the body frame, so the frame's
  // offset is added to put the label just below the menu.
  menuToolTip->setGeometry(menu->x() + x, bodyFrame->y() + menu->y() + menu->height(), width,
                           menuToolTip->height());
  menuToolTip->raise();
  menuToolTip->show();
}

void CameraSearchDialog::onButtonMenuFocusOut() { menuToolTip->hide(); }

void CameraSearchDialog::onSearchTabelPageChangeEvent(QString text) { menu->setPageCount(text); }

void CameraSearchDialog::onPageControlChangeEvent(QString text) {
  // Runs on each change of the text, not just at the end of the input: when "1" becomes "12", page
  // 1 is shown and then page 12. An empty text fails the conversion and leaves the page as it is.
  bool ok = false;
  const int page = text.toInt(&ok);
  if (ok) content->setCurrentPage(page);
}

// ---- the search ----

void CameraSearchDialog::onCameraSearchStart() { showCover(); }

void CameraSearchDialog::onProgressShown() {
  progressDialog->setContext(searchText);
  progressDialog->show();
  progressDialog->raise();
}

void CameraSearchDialog::onProgressHidden() { progressDialog->hide(); }

void CameraSearchDialog::onCameraSearchMerge() {
  // A search may not have found cameras that are already assigned, for instance one that is
  // switched off. They are put back here, so the table still lists them.
  copyCameraList(selectedList, &searchList, &manualList);
  showSearchTable();
}

void CameraSearchDialog::onCameraSearchOver() {
  if (cover) cover->hide();
}

// ---- selecting, deselecting, deleting ----

void CameraSearchDialog::onCameraSelectEvent(int window, QString ip, QString mac, int camIdx, quint32 row) {
  // The event carries only the keys, so the full record is looked up, first among the found
  // cameras and then among the hand-added ones. If neither has it, nothing is assigned.
  const QList<_SEL_EXTRA_NODE_>* from = &searchList;
  int at = findItem(ip, mac, camIdx, searchList);
  if (at < 0) {
    from = &manualList;
    at = findItem(ip, mac, camIdx, manualList);
  }
  if (at < 0) return;
  // The assigned entry is a copy with its own window, so one camera can be assigned to several
  // windows and the search entry stays unchanged.
  _SEL_EXTRA_NODE_ node = from->at(at);
  // The event counts windows from 1, the record from 0: window 3 is stored as 2.
  node.node.connect.window = window - 1;
  selectedList.append(node);
  // A row without a tag still gets one, so that both lists stay in step.
  selectedTags.append(row != 0 ? row : newCameraRowTag());
  menu->updateSelectCameraCount(selectedList.size());
}

void CameraSearchDialog::onCameraDeselectEvent(QString ip, QString mac, int camIdx, quint32 row) {
  // The camera of the row that left, not another with the same keys.
  const int at = row != 0 ? selectedTags.indexOf(row) : findItem(ip, mac, camIdx, selectedList);
  // An unknown row changes neither list. Removing from only one of them would shift the tags of
  // the cameras behind it.
  if (at >= 0) {
    selectedList.removeAt(at);
    selectedTags.removeAt(at);
  }
  menu->updateSelectCameraCount(selectedList.size());
}

void CameraSearchDialog::onCameraDeleteEvent(QString name, QString ip, QString mac, QString camera) {
  // The text counts from 1 and the record from 0: "Camera 3" has index 2.
  const int camIdx = CameraSearchContent::cameraIndexOf(camera);
  int at = findItem(ip, mac, camIdx, searchList);
  if (at >= 0) searchList.removeAt(at);
  at = findItem(ip, mac, camIdx, manualList);
  if (at >= 0) manualList.removeAt(at);
  at = findItem(ip, mac, camIdx, selectedList);
  if (at >= 0) {
    // The window row goes first, because its window and tag are read from the list entry removed
    // next. The text has the form name-ip-mac-camera, by which a row is found when there is no
    // tag.
    content->deleteCameraSelectData(selectedList.at(at).node.connect.window,
                                    QStringList{name, ip, mac, camera}.join(QLatin1Char('-')), selectedTags.value(at));
    selectedList.removeAt(at);
    selectedTags.removeAt(at);
    menu->updateSelectCameraCount(selectedList.size());
  }
  showSearchTable();
}

bool CameraSearchDialog::hasUnsavedEdits() const {
  // An open editor counts as unsaved even if nothing was typed in it. A hidden dialog has nothing
  // to lose, whatever its flags still say.
  return isVisible() && (BaseDialog::hasUnsavedEdits() || editor->isVisible() || dataChanged || menu->gridChanged ||
                         content->isDataChange());
}

// ---- editing and adding ----

void CameraSearchDialog::openEditor() {
  // A press guarded by the last save of the editor must not swallow this
  // opening's first press.
  Machine.click_guard = false;
  editor->initial();
}

void CameraSearchDialog::onCameraEditEvent(eTableWidgetType type, QString ip, QString mac, QString camera) {
  const int camIdx = CameraSearchContent::cameraIndexOf(camera);
  // The tag is remembered until the editor closes, when editedSelectedCamera uses it to find this
  // row again. It is 0 for an edit from the search table, where no window row is meant.
  editedTag = type == TABLE_SELECT ? content->currentRowTag() : 0;
  QList<QList<_SEL_EXTRA_NODE_>*> lists;
  if (type == TABLE_SELECT) {
    lists << &selectedList;
  } else {
    // From the search table, found cameras come before hand-added ones, as in onCameraSelectEvent.
    // The editor opens for the first match only, and stays closed if there is none.
    if (!searchList.isEmpty()) lists << &searchList;
    if (!manualList.isEmpty()) lists << &manualList;
  }
  for (QList<_SEL_EXTRA_NODE_>* list : lists) {
    // A window row's own camera; a found or hand-added one by its keys.
    const int tagged = list == &selectedList && editedTag != 0 ? selectedTags.indexOf(editedTag) : -1;
    const int at = tagged >= 0 ? tagged : findItem(ip, mac, camIdx, *list);
    if (at < 0) continue;
    // The editor is loaded from a copy, so it does not depend on the entry's place in the list
    // while it is open.
    const _SEL_EXTRA_NODE_ node = list->at(at);
    showCover();
    editor->setActionType(USER_ACTION_EDIT);
    editor->sourceTable = type;
    openEditor();
    editor->setCameraInfo(node.node, mac, camera, camIdx, fieldText(node.extra.sub_rtsp_url));
    editor->show();
    editor->raise();
    return;
  }
}

void CameraSearchDialog::onCameraEditorCloseEvent(eDialogResultDefine result) {
  if (result == DIALOG_RESULT_ACCEPT) {
    if (editor->getActionType() == USER_ACTION_EDIT) {
      // Found and hand-added cameras by the keys the camera was loaded with
      // (a command typed with another host moves the address along); of the
      // assigned ones only the camera edited, and its row.
      auto update = [this](QList<_SEL_EXTRA_NODE_>* list, bool replaceName) {
        for (_SEL_EXTRA_NODE_& n : *list) {
          if (!editor->isEditedCamera(n)) continue;
          editor->storeEdit(&n, replaceName);
          return;
        }
      };
      // Resolved before anything is stored, since the match without a tag compares keys that the
      // edit itself may change.
      const int assigned = editedSelectedCamera();
      update(&searchList, false);
      update(&manualList, true);
      if (assigned >= 0) {
        editor->storeEdit(&selectedList[assigned], true);
        // The index counts from 0 and the text from 1, so index 2 becomes "Camera 3". The row
        // shows the new name and address but keeps the MAC and index the camera was loaded with.
        const QString camera = QStringLiteral("Camera %1").arg(editor->originalCamIdx() + 1);
        content->replaceCameraRow(selectedTags.at(assigned),
                                  cameraRowText(editor->cameraName(), editor->ip(), editor->originalMac(), camera));
      }
      showSearchTable();
      dataChanged = true;
    } else {
      // A new camera must differ from the rows of the search table in address, index or MAC; the
      // same address with another index is accepted. On a repeat the slot returns before the
      // editor is hidden, so the input stays there to be corrected.
      if (!searchList.isEmpty() || !manualList.isEmpty()) {
        const QString camera = editor->cameraIdx();
        for (int row = 0; row < content->dtaAmount(0); ++row) {
          if (content->getSearchListIpAddress(row) == editor->ip() &&
              content->getSearchListCameraIdx(row) == camera && content->getSearchListMac(row) == editor->mac()) {
            onErrorOccurEvent(ERROR_IP_ADDRESS_REPEAT);
            return;
          }
        }
      }
      manualList.append(editor->newCamera());
      showSearchTable();
      dataChanged = true;
    }
  }
  editor->hide();
  if (cover) cover->hide();
}

// Gives the index in selectedList that an edit applies to. With a tag it is that row's camera, or
// -1 if the row is gone. Without one it is the single assigned camera that matches: if the camera
// is assigned to windows 1 and 3, the result is -1 and neither assignment is changed.
int CameraSearchDialog::editedSelectedCamera() const {
  if (editedTag != 0) return selectedTags.indexOf(editedTag);
  int found = -1;
  for (int i = 0; i < selectedList.size(); ++i) {
    if (!editor->isEditedCamera(selectedList.at(i))) continue;
    if (found >= 0) return -1;
    found = i;
  }
  return found;
}

// ---- errors ----

void CameraSearchDialog::onErrorOccurEvent(eErrorEvent event) {
  // Kept for onMessageBoxCloseEvent, which decides from it whether the editor has to be unlocked.
  lastError = event;
  QString text;
  switch (event) {
    case ERROR_CAMERA_LIST_OVERFLOW:
      text = overflowText;
      break;
    case ERROR_IP_ADDRESS_INVALID:
      text = invalidText;
      break;
    case ERROR_IP_ADDRESS_REPEAT:
      text = repeatText;
      break;
    case ERROR_RTSP_COMMAND_LENGTH:
    case ERROR_RTSP_COMMAND_RESERVED4:
    case ERROR_RTSP_COMMAND_RESERVED5:
    case ERROR_RTSP_PORT:
    case ERROR_RTSP_HOST:
      text = rtspText;
      break;
    case ERROR_LOW_PASSWORD_STRENGTH:
      text = passwordText;
      break;
    // Events without a text of their own show no box.
    default:
      return;
  }
  // These errors lock the editor while the box is open. The test relies on the order of the enum:
  // a new error that should lock the editor must lie within this range, and the same range is
  // tested when the box closes.
  if (event >= ERROR_IP_ADDRESS_REPEAT && event <= ERROR_LOW_PASSWORD_STRENGTH) editor->displayLockScreen(true);
  displayMessageBox(MESSAGE_BOX_ERROR, text, QString());
  messageBox->raise();
}

void CameraSearchDialog::onMessageBoxCloseEvent(int) {
  // A failed save opens a box without setting lastError, which may still hold an older editor
  // error. The saveFailed mark keeps that old value from being applied to the save box.
  if (!saveFailed && lastError >= ERROR_IP_ADDRESS_REPEAT && lastError <= ERROR_LOW_PASSWORD_STRENGTH)
    editor->displayLockScreen(false);
  saveFailed = false;
  messageBox->hide();
  // Nothing else stays over the dialog once its box is gone.
  if (cover && !editor->isVisible() && !contextMenu->isVisible()) cover->hide();
}

void CameraSearchDialog::onMsgBoxErrorCloseEvent() { messageBox->hide(); }

void CameraSearchDialog::onLockScreenCloseEvent() {
  // Closes from the inside out: a running progress box blocks the request, then a popup of the
  // open editor takes it, then the sort box. Only when none of these is open does the whole dialog
  // close.
  if (progressDialog->isVisible()) return;
  if (editor->isVisible() &&
      (editor->isKeyboradVisible() || messageBox->isVisible() || editor->contextMenu->isVisible())) {
    editor->onLockScreenCloseEvent();
    return;
  }
  if (content->isMsgDataSortVisible()) {
    content->msgDataSort->onLockScreenCloseEvent();
    return;
  }
  editor->hide();
  content->closing();
  editor->closing();
  BaseDialog::onLockScreenCloseEvent();
}

// ---- the table menu ----

void CameraSearchDialog::onContextMenuOpenEvent(int type) {
  showCover();
  contextMenu->clear();
  system_sleep(200);
  // The order is a contract with onContextMenuPageChangeEvent, which acts on the position alone: 0
  // changes the window, 1 deletes, 2 edits, 3 and 4 move the row. The last three are offered for
  // window rows only, so new entries belong at the end.
  QStringList items{changeSplitText, deleteText};
  if (type == TABLE_SELECT) items << editText << moveUpText << moveDownText;
  insertContextMenuItems(items.join(QLatin1Char('/')));
  showContextMenu(0);
}

void CameraSearchDialog::onContextMenuPageChangeEvent(int index) {
  // Menu and cover go away before the action runs, because an action such as editing puts up the
  // cover again for its own box.
  contextMenu->hide();
  if (cover) cover->hide();
  switch (index) {
    case 0:
      content->selectChannel();
      break;
    case 1:
      content->cancelCameraSelect();
      break;
    case 2:
      content->editCameraInformation();
      break;
    case 3:
      // Moving a row goes through the same key handling as the remote's page keys, so both ways
      // behave alike.
      content->recvIrPressEvent(KeyStatus{KEY_PAGEUP, KEY_STATE_PRESSED});
      break;
    case 4:
      content->recvIrPressEvent(KeyStatus{KEY_PAGEDOWN, KEY_STATE_PRESSED});
      break;
    default:
      break;
  }
}

void CameraSearchDialog::onCoverWidgetEnable(bool on) {
  if (on)
    showCover();
  else if (cover)
    cover->hide();
}

void CameraSearchDialog::onSearchContentMousePressEvent() {
  // A mouse press in the content moves the remote's focus there too, so the area that had it drops
  // its marks.
  if (focusArea == 0)
    menu->releaseAllFocus();
  else if (focusArea == DIALOG_LAYOUT_BUTTONS)
    buttonBar->initStatus();
  focusArea = DIALOG_LAYOUT_CONTENT;
}

// ---- saving ----

void CameraSearchDialog::onDialogCloseEvent(eDialogResultDefine result) {
  if (result != DIALOG_RESULT_ACCEPT) {
    closing();
    emit onDialogClosing(result);
    return;
  }
  displayMessageBox(MESSAGE_BOX_INFORMATION, savingText, powerText);
  // The save below blocks the event loop, so the message is painted now. User input is held back,
  // as a second press here could start another save.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // With nothing changed, nothing is written and the caller is told of a rejection, although the
  // user accepted.
  if (!dataChanged && !menu->gridChanged && !content->isDataChange()) {
    closing();
    emit onDialogClosing(DIALOG_RESULT_REJECT);
    return;
  }
  // The windows' rows are read back from the tables, since their order there is what the user
  // arranged. The tags link each row to its record in selectedList, also where two rows show the
  // same text.
  const bool saved = saveCameraListSet(
      splitType, getSplitCount(splitType), [this](int window) { return content->windowRows(window); }, &selectedList,
      [this](int window) { return content->windowRowTags(window); }, &selectedTags);
  if (!saved) {
    // The old lists stand; the dialog stays open with its choices.
    messageBox->hide();
    saveFailed = true;
    displayMessageBox(MESSAGE_BOX_ERROR, saveErrorText, QString());
    messageBox->raise();
    return;
  }
  // Set only after the save has succeeded, so a failed one leaves the stored layout matching the
  // old lists.
  Machine.split_type = splitType;
  closing();
  emit onDialogClosing(DIALOG_RESULT_ACCEPT);
}

// ---- the remote ----

void CameraSearchDialog::changeDialogStatusEvent(eDialogStatusDefine status, eDialogLayoutDefine layout) {
  // Moves the focus between content and button bar; the layout argument names the area being left.
  if (layout == DIALOG_LAYOUT_CONTENT) {
    focusArea = DIALOG_LAYOUT_BUTTONS;
    buttonBar->setCurrentStatus(status);
  } else if (layout == DIALOG_LAYOUT_BUTTONS) {
    if (status == DIALOG_STATUS_LEAVE_UP) {
      buttonBar->initStatus();
      focusArea = DIALOG_LAYOUT_CONTENT;
      content->focus(true);
      // The OK press is sent on to this dialog with the content focused, so that leaving the bar
      // upwards lands directly in a table instead of on the content's frame.
      recvIrPressEvent(KeyStatus{KEY_OK, KEY_STATE_PRESSED});
    } else if (status == DIALOG_STATUS_LEAVE_DOWN) {
      // Leaving the bar downwards wraps round to the menu at the top.
      buttonBar->initStatus();
      menu->initialization();
      focusArea = 0;
    }
  }
}

void CameraSearchDialog::recvIrPressEvent(KeyStatus key) {
  const auto k = static_cast<eKeyIdentity>(key.key);
  const bool pressed = key.status == KEY_STATE_PRESSED;
  // True for the first press and for repeats. Arrows use it, so holding one keeps moving, while OK
  // and Back act on the press alone and do not fire repeatedly.
  const bool held = key.status != KEY_STATE_RELEASED;
  // A running search covers the dialog: its progress box takes no keys, and
  // nothing under it does either.
  if (search->searching || search->progressVisible()) return;
  // From here the topmost open part gets the key and the rest see nothing of it: message box,
  // keyboard, editor, table menu, then the focused area. A new popup has to be placed in this
  // chain according to what it covers.
  if (messageBox->isVisible()) {
    messageBox->recvIrPressEvent(key);
    return;
  }
  if (isKeyboradVisible()) {
    keyboard->recvIrPressEvent(key);
    return;
  }
  if (editor->isVisible()) {
    editor->recvIrPressEvent(key);
    return;
  }
  if (contextMenuTakesKey(key)) return;
  switch (focusArea) {
    case 0:
      if ((k == KEY_LEFT || k == KEY_RIGHT) && held) {
        menu->recvKeyPress(k);
      } else if (k == KEY_UP && held) {
        // Up from the menu wraps round to the button bar, the counterpart of leaving the bar
        // downwards.
        menu->releaseAllFocus();
        buttonBar->setCurrentStatus(DIALOG_STATUS_LEAVE_UP);
        focusArea = DIALOG_LAYOUT_BUTTONS;
      } else if (k == KEY_DOWN && held) {
        focusArea = DIALOG_LAYOUT_CONTENT;
        menu->releaseAllFocus();
        content->focus(true);
        // As when coming from the bar, the OK press goes through the content branch below and
        // enters a table at once.
        recvIrPressEvent(KeyStatus{KEY_OK, KEY_STATE_PRESSED});
      } else if (k == KEY_OK && pressed) {
        // The index is read before the click, so the same button is marked again whatever the
        // handler did to the focus.
        const int current = menu->currentIndex;
        onButtonMenuClickEvent(current);
        menu->setCurrentButton(current);
        menuToolTip->hide();
      } else if ((k == KEY_CANCEL || k == KEY_BACK) && pressed) {
        // Back in the menu does not close the dialog; it moves to the button bar, where the user
        // decides.
        menu->releaseAllFocus();
        focusArea = DIALOG_LAYOUT_BUTTONS;
        buttonBar->setCurrentStatus(DIALOG_STATUS_LEAVE_DOWN);
      }
      return;
    case DIALOG_LAYOUT_CONTENT:
      if (content->tableFocused) {
        if ((k == KEY_CANCEL || k == KEY_BACK) && pressed) {
          // An open box of the content takes Back first, so that it closes without the table
          // losing its focus.
          if (content->isMsgDataSortVisible() || content->isMsgEditChannelVisible()) {
            content->recvIrPressEvent(key);
            return;
          }
          const int status = content->currentWidgetStatus();
          // Status 1 means Back leaves the content for the button bar. With status 2 the key is
          // only passed on, so the focus stays in the content and a further Back may be needed.
          if (status == 1) {
            content->recvIrPressEvent(KeyStatus{KEY_BACK, KEY_STATE_PRESSED});
            content->focus(false);
            changeDialogStatusEvent(DIALOG_STATUS_LEAVE_DOWN, DIALOG_LAYOUT_CONTENT);
          } else if (status == 2) {
            content->recvIrPressEvent(KeyStatus{KEY_BACK, KEY_STATE_PRESSED});
          }
        } else {
          content->recvIrPressEvent(key);
        }
        return;
      }
      // The content is focused as a whole here, with no table active: OK enters a table, up leads
      // to the menu and down to the button bar.
      if (k == KEY_OK && pressed) {
        content->focus(false);
        content->setSelectMode();
      } else if (k == KEY_UP && held) {
        content->focus(false);
        menu->initialization();
        focusArea = 0;
      } else if (k == KEY_DOWN && held) {
        content->focus(false);
        buttonBar->setCurrentStatus(DIALOG_STATUS_LEAVE_UP);
        focusArea = DIALOG_LAYOUT_BUTTONS;
      } else if ((k == KEY_CANCEL || k == KEY_BACK) && pressed) {
        content->focus(false);
        changeDialogStatusEvent(DIALOG_STATUS_LEAVE_DOWN, DIALOG_LAYOUT_CONTENT);
      }
      return;
    case DIALOG_LAYOUT_BUTTONS:
      // Back has no effect in the bar, so the dialog is left only through one of its buttons.
      if (((k == KEY_UP || k == KEY_DOWN || k == KEY_LEFT || k == KEY_RIGHT) && held) || (k == KEY_OK && pressed))
        buttonBar->recvKeyPress(k);
      return;
    default:
      return;
  }
}
