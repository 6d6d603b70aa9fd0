#pragma once
// Drives the camera editor as a person does: remote keys, the on-screen
// keyboard key by key, the choice rows stepped or picked from their menu.

#include <gtest/gtest.h>

#include <QString>

#include "camera/CameraEditorDialog.h"
#include "gui_test_support.h"
#include "widgets/KeyboardDialog.h"

namespace gui_test {

// A key released (never acts), then pressed.
inline void EditorKey(CameraEditorDialog* dialog, eKeyIdentity k) {
  dialog->recvIrPressEvent(RemoteKey(k, KEY_STATE_RELEASED));
  dialog->recvIrPressEvent(RemoteKey(k));
}

// Opens the row's keyboard (what OK on the row or a click does), types the
// text key by key and presses Enter.
inline void EditorType(CameraEditorDialog* dialog, LineEditCollection* row, const QString& text) {
  row->selectInputFormat();
  ASSERT_TRUE(dialog->isKeyboradVisible()) << row->objectName().toStdString();
  KeyboardDialog* kb = dialog->keyboard;
  if (kb->editType == LINE_EDIT_IP) {
    kb->activeEditor()->updateText(text);
  } else {
    kb->activeEditor()->updateText(QString());
    for (const QChar c : text) kb->insertChar(c.toLatin1());
  }
  kb->onKeyCapEnterEvent();
  ASSERT_FALSE(dialog->isKeyboradVisible());
}

// Walks the focus to the row with Down or Up from the focused row.
inline void EditorFocusRow(CameraEditorDialog* dialog, BaseFrame* row) {
  BaseWidget* page = dialog->page;
  if (dialog->focusArea != DIALOG_LAYOUT_CONTENT || page->currentRow >= page->rows.size()) {
    page->findFirstObject();
    dialog->focusArea = DIALOG_LAYOUT_CONTENT;
  }
  for (int i = 0; i < 12 && page->currentRow != row->orderIndex; ++i)
    EditorKey(dialog, page->currentRow < row->orderIndex ? KEY_DOWN : KEY_UP);
  ASSERT_EQ(dialog->page->currentRow, row->orderIndex) << row->objectName().toStdString();
}

// Steps the choice row with Right until it shows the item.
inline void EditorChoose(CameraEditorDialog* dialog, ComboBoxCollection* row, const char* item) {
  EditorFocusRow(dialog, row);
  for (int i = 0; i < 6 && row->item() != QLatin1String(item); ++i) EditorKey(dialog, KEY_RIGHT);
  ASSERT_EQ(row->item(), QLatin1String(item));
}

// Picks the item from the row's menu, opened with OK and walked with the
// remote.
inline void EditorPick(CameraEditorDialog* dialog, ComboBoxCollection* row, const char* item) {
  EditorFocusRow(dialog, row);
  EditorKey(dialog, KEY_OK);
  ASSERT_TRUE(dialog->contextMenu->isVisible());
  const int target = row->comboBox->findItem(QLatin1String(item));
  ASSERT_GE(target, 0) << item;
  for (int i = row->currentIndex; i < target; ++i) EditorKey(dialog, KEY_DOWN);
  for (int i = row->currentIndex; i > target; --i) EditorKey(dialog, KEY_UP);
  EditorKey(dialog, KEY_OK);
  ASSERT_FALSE(dialog->contextMenu->isVisible());
  ASSERT_EQ(row->item(), QLatin1String(item));
}

}  // namespace gui_test
