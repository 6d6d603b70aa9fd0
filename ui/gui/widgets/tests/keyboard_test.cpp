// The on-screen keyboard: remote navigation over the layouts with wrap and
// disabled keycaps skipped, the case layouts, number clamping on Enter, and
// the path a person takes with the remote on a number row of a dialog.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <cstring>

#include "core/MachineProperties.h"
#include "gui_test_support.h"
#include "widgets/BaseDialog.h"
#include "widgets/KeyboardDialog.h"

namespace {

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    gui_test::UseTheme(QStringLiteral("light_orange"), QStringLiteral("HD 1080P"));
    Machine.screen_width = 1920;
    Machine.screen_height = 1080;
  }
};

void Press(KeyboardDialog* kb, eKeyIdentity key, uint32_t state = KEY_STATE_PRESSED) {
  kb->recvIrPressEvent(gui_test::RemoteKey(key, state));
}

// The keycaps drawn focused in the shown layout.
QList<KeyCap*> FocusedKeyCaps(KeyboardDialog* kb) {
  QList<KeyCap*> out;
  for (const auto& row : kb->layouts[kb->layoutIndex].rows) {
    for (KeyCap* k : row) {
      if (!k->styleSheet().contains(QLatin1String("_normal.png"))) out << k;
    }
  }
  return out;
}

TEST_F(Keyboard, LayoutsAndKeycaps) {
  KeyboardDialog kb(nullptr);
  ASSERT_EQ(kb.layouts.size(), 6);
  const unsigned types[] = {KEYBOARD_LOWER, KEYBOARD_UPPER, KEYBOARD_SIGN1, KEYBOARD_SIGN2,
                            KEYBOARD_NUMBER, KEYBOARD_IP};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(kb.layouts[i].layoutType, types[i]);
    ASSERT_EQ(kb.layouts[i].rows.size(), 3);
    EXPECT_EQ(kb.layouts[i].rows[0].size(), 12);
    EXPECT_EQ(kb.layouts[i].rows[1].size(), 11);
    EXPECT_EQ(kb.layouts[i].rows[2].size(), 11);
  }
  EXPECT_EQ(kb.findChildren<KeyCap*>().size(), 204);
  EXPECT_EQ(kb.size(), QSize(1230, 373));
  // Row geometry: row 1 indented; Enter and space wider and shifting the row.
  const auto& lower = kb.layouts[0].rows;
  EXPECT_EQ(lower[0][0]->geometry(), QRect(27, 105, 87, 69));
  EXPECT_EQ(lower[1][0]->geometry(), QRect(54, 186, 87, 69));
  EXPECT_EQ(lower[1][10]->size(), QSize(119, 69));
  EXPECT_EQ(lower[2][5]->size(), QSize(179, 69));
  EXPECT_EQ(lower[2][6]->x(), lower[2][5]->x() + 179 + 12);
  // Images by kind.
  EXPECT_TRUE(lower[0][1]->styleSheet().contains(QLatin1String("keyboard/keyboard_q_normal.png")));
  EXPECT_TRUE(kb.layouts[1].rows[0][1]->styleSheet().contains(QLatin1String("keyboard/keyboard_q1_normal.png")));
  EXPECT_TRUE(kb.layouts[2].rows[1][7]->styleSheet().contains(QLatin1String("keyboard/sign/keyboard_sign07_normal.png")));
  EXPECT_TRUE(lower[0][0]->styleSheet().contains(QLatin1String("keyboard/share/keyboard_share01_normal.png")));
  EXPECT_EQ(fnKeyMap.size(), 11);
  EXPECT_EQ(signKeyMap.size(), 32);
  // The usable keycaps of the number and IP layouts.
  auto usable = [](const _KEYBOARD_ATTRIBUTES_& l) {
    QString out;
    for (const auto& row : l.rows) {
      for (KeyCap* k : row) {
        if (k->isEnabled()) out += k->code == KEYCAP_SIGN || k->code == KEYCAP_DIGIT ? QChar(QLatin1Char(k->character)) : QLatin1Char('#');
      }
      out += QLatin1Char('|');
    }
    return out;
  };
  EXPECT_EQ(usable(kb.layouts[4]), QStringLiteral("#1234567890#|#|##|"));
  EXPECT_EQ(usable(kb.layouts[5]), QStringLiteral("#1234567890#|#|.##|"));

  gui_test::UseTheme(QStringLiteral("gray_blue"), QStringLiteral("HD 720P"));
  KeyboardDialog small(nullptr);
  EXPECT_EQ(small.size(), QSize(820, 248));
  EXPECT_EQ(small.textEdit->geometry(), QRect(20, 29, 784, 32));
  EXPECT_EQ(small.layouts[0].rows[1][10]->size(), QSize(79, 46));
}

TEST_F(Keyboard, RemoteNavigation) {
  enum Open { TEXT, NUMBER, IP };
  const struct {
    const char* what;
    Open open;
    int row, column;
    std::vector<eKeyIdentity> keys;
    int wantRow, wantColumn;
  } cases[] = {
      {"number: Down from Close skips to Enter", NUMBER, 0, 0, {KEY_DOWN}, 1, 10},
      {"number: Down again to cursor right", NUMBER, 0, 0, {KEY_DOWN, KEY_DOWN}, 2, 10},
      {"number: Down from row 2 wraps to row 0", NUMBER, 0, 0, {KEY_DOWN, KEY_DOWN, KEY_DOWN}, 0, 10},
      {"Left from Close wraps to Backspace", NUMBER, 0, 0, {KEY_LEFT}, 0, 11},
      {"Down from Backspace uses column 10", NUMBER, 0, 11, {KEY_DOWN}, 1, 10},
      {"Up from Backspace uses column 10", TEXT, 0, 11, {KEY_UP}, 2, 10},
      {"number: Right from cursor right", NUMBER, 2, 10, {KEY_RIGHT}, 2, 9},
      {"IP: Right from cursor right", IP, 2, 10, {KEY_RIGHT}, 2, 7},
      {"text: Right from cursor right", TEXT, 2, 10, {KEY_RIGHT}, 2, 0},
      {"IP: Left from the full stop", IP, 2, 7, {KEY_LEFT}, 2, 10},
      {"Up from row 0 wraps to row 2", TEXT, 0, 3, {KEY_UP}, 2, 3},
      {"Down from row 2 wraps to row 0", TEXT, 2, 3, {KEY_DOWN}, 0, 3},
      {"released arrows do nothing", TEXT, 0, 3, {}, 0, 3},
  };
  // One keyboard for every case (building one is costly under the
  // sanitizers): each opening resets its layout and focus.
  KeyboardDialog kb(nullptr);
  BaseLineEdit edit;
  for (const auto& c : cases) {
    switch (c.open) {
      case TEXT:
        set_text_keyboard_style(&edit, 31, &kb, false);
        break;
      case NUMBER:
        set_number_keyboard_style(&edit, 0, 999, 3, &kb);
        break;
      case IP:
        set_ip_keyboard_style(&edit, &kb, QString());
        break;
    }
    EXPECT_EQ(kb.focusRow, 0);
    EXPECT_EQ(kb.focusColumn, 0);
    kb.keyCapAt(0, 0)->refreshKeyCap();
    kb.setKeyCapFocusStatus(c.row, c.column, KEY_OK);
    for (eKeyIdentity k : c.keys) Press(&kb, k, 2);  // held keys repeat
    Press(&kb, KEY_RIGHT, KEY_STATE_RELEASED);
    EXPECT_EQ(kb.focusRow, c.wantRow) << c.what;
    EXPECT_EQ(kb.focusColumn, c.wantColumn) << c.what;
    const QList<KeyCap*> focused = FocusedKeyCaps(&kb);
    ASSERT_EQ(focused.size(), 1) << c.what;
    EXPECT_EQ(focused[0], kb.keyCapAt(c.wantRow, c.wantColumn)) << c.what;
    EXPECT_TRUE(focused[0]->isEnabled()) << c.what;
    EXPECT_TRUE(focused[0]->styleSheet().contains(QLatin1String("_hover.png")));
  }
}

TEST_F(Keyboard, CaseLayoutStaysUntilSwitchedAndTextOpensInLowerCase) {
  KeyboardDialog kb(nullptr);
  BaseLineEdit edit;
  set_text_keyboard_style(&edit, 31, &kb, false);
  EXPECT_EQ(kb.shownType, unsigned(KEYBOARD_LOWER));
  Press(&kb, KEY_DOWN);
  Press(&kb, KEY_DOWN);  // the upper-case keycap
  Press(&kb, KEY_OK);
  EXPECT_EQ(kb.shownType, unsigned(KEYBOARD_UPPER));
  EXPECT_EQ(kb.focusRow, 2);  // the focus keeps its place
  EXPECT_EQ(kb.focusColumn, 0);
  Press(&kb, KEY_UP);
  Press(&kb, KEY_RIGHT);  // A
  Press(&kb, KEY_OK);
  Press(&kb, KEY_OK);
  Press(&kb, KEY_OK, 2);  // a held OK does not press
  EXPECT_EQ(kb.textEdit->getValue(), QStringLiteral("AA"));
  EXPECT_EQ(kb.shownType, unsigned(KEYBOARD_UPPER));
  int shown = 0;
  for (KeyCap* k : kb.findChildren<KeyCap*>()) shown += k->isVisibleTo(&kb) ? 1 : 0;
  EXPECT_EQ(shown, 34);
  // Close hands nothing back.
  QSignalSpy value(&kb, SIGNAL(onKeyboardClosing(QString)));
  QSignalSpy closed(&kb, SIGNAL(onKeyboardClosing()));
  kb.setKeyCapFocusStatus(0, 0, KEY_OK);
  Press(&kb, KEY_OK);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(value.count(), 0);
  EXPECT_FALSE(kb.isVisible());
  // The next text opening is lower case with the focus on Close.
  edit.setValue(QStringLiteral("abc"));
  set_text_keyboard_style(&edit, 31, &kb, true);
  EXPECT_EQ(kb.shownType, unsigned(KEYBOARD_LOWER));
  EXPECT_EQ(kb.focusRow, 0);
  EXPECT_EQ(kb.focusColumn, 0);
  EXPECT_EQ(kb.editType, LINE_EDIT_PASSWORD);
  EXPECT_EQ(kb.textEdit->text(), QStringLiteral("***"));
  EXPECT_TRUE(kb.textEdit->isVisibleTo(&kb));
  EXPECT_FALSE(kb.ipEdit->isVisibleTo(&kb));
}

TEST_F(Keyboard, NumberClampedOnEnter) {
  const struct {
    const char* opened;
    const char* typed;  // replaces the text
    const char* result;
  } cases[] = {
      {"", nullptr, "10"},   // an empty opening shows the minimum
      {"5", nullptr, "10"},
      {"900", nullptr, "600"},
      {"250", nullptr, "250"},
      {"250", "abc", "10"},  // no number counts as 0
      {"250", "600", "600"},
  };
  KeyboardDialog kb(nullptr);
  BaseLineEdit edit;
  for (const auto& c : cases) {
    edit.setValue(QLatin1String(c.opened));
    set_number_keyboard_style(&edit, 10, 600, 3, &kb);
    EXPECT_EQ(kb.maxValue, 600);
    EXPECT_EQ(kb.minValue, 10);
    if (!*c.opened) {
      EXPECT_EQ(kb.textEdit->text(), QStringLiteral("10"));
    }
    if (c.typed) kb.textEdit->setText(QLatin1String(c.typed));
    QSignalSpy value(&kb, SIGNAL(onKeyboardClosing(QString)));
    kb.onKeyCapEnterEvent();
    ASSERT_EQ(value.count(), 1);
    EXPECT_EQ(value.at(0).at(0).toString(), QLatin1String(c.result)) << c.opened;
    EXPECT_EQ(kb.initialText, QLatin1String(c.result));
  }
  // The number opener hands the maximum before the minimum.
  set_number_keyboard_style(&edit, 1, 100, 3, &kb);
  EXPECT_EQ(kb.maxValue, 100);
  EXPECT_EQ(kb.minValue, 1);
  EXPECT_EQ(kb.shownType, unsigned(KEYBOARD_NUMBER));
  // An IP opening shows the fallback for an empty row and reads empty fields as 255.
  edit.clearValue();
  set_ip_keyboard_style(&edit, &kb, QStringLiteral("192.168.1."));
  EXPECT_EQ(kb.ipEdit->text(), QStringLiteral("192.168.1."));
  QSignalSpy value(&kb, SIGNAL(onKeyboardClosing(QString)));
  kb.onKeyCapEnterEvent();
  EXPECT_EQ(value.at(0).at(0).toString(), QStringLiteral("192.168.1.255"));
}

// Each opening shows the row's own value, never the text of the last use,
// also when the value is nothing the dotted field can take.
TEST_F(Keyboard, IpOpeningNeverShowsTheLastUsesText) {
  KeyboardDialog kb(nullptr);
  BaseLineEdit edit;
  const struct {
    const char* value;
    const char* fallback;
    const char* shown;
  } cases[] = {
      {"10.1.2.3", "", "10.1.2.3"},
      {"172.16.0.9", "", "172.16.0.9"},
      {"0.de.pool.ntp.org", "", "..."},   // more than three dots
      {"10.1.2.3", "", "10.1.2.3"},
      {"", "192.168.0.100", "192.168.0.100"},
      {"1.2.3.4.5", "192.168.0.100", "..."},
      {"", "", "..."},
  };
  for (const auto& c : cases) {
    edit.setText(QLatin1String(c.value));
    set_ip_keyboard_style(&edit, &kb, QLatin1String(c.fallback));
    EXPECT_EQ(kb.ipEdit->text(), QLatin1String(c.shown)) << c.value;
    kb.ipEdit->insertChar('7');  // a keystroke of this use
  }
}

// Each opening shows the value selected as the editor takes the focus: the
// first key of a USB keyboard types over it, End keeps it. Return hands back
// the value and Escape closes, in the address editor as in the text editor;
// every key counts as a key press.
TEST_F(Keyboard, UsbReturnAndEscapeEndEveryOpening) {
  enum Open { TEXT, NUMBER, IP };
  const struct {
    Open open;
    const char* value;
    const char* typed;  // '$' End
    const char* result;
  } cases[] = {
      {TEXT, "cam2", "x", "x"},
      {TEXT, "cam2", "$x", "cam2x"},
      {NUMBER, "100", "7", "7"},
      {NUMBER, "10", "$5", "105"},
      {IP, "10.1.2.3", "4", "4.255.255.255"},
      {IP, "10.1.2.3", "$4", "10.1.2.34"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    for (Qt::Key end : {Qt::Key_Return, Qt::Key_Escape}) {
      KeyboardDialog kb(nullptr);
      BaseLineEdit edit;
      edit.setValue(QLatin1String(c.value));
      if (c.open == TEXT) set_text_keyboard_style(&edit, 31, &kb, false);
      if (c.open == NUMBER) set_number_keyboard_style(&edit, 1, 600, 3, &kb);
      if (c.open == IP) set_ip_keyboard_style(&edit, &kb, QString());
      EXPECT_EQ(kb.activeEditor()->selectedText(), QLatin1String(c.value));
      QSignalSpy value(&kb, SIGNAL(onKeyboardClosing(QString)));
      QSignalSpy closed(&kb, SIGNAL(onKeyboardClosing()));
      QSignalSpy pressed(&kb, SIGNAL(onKeyboardPress()));
      for (const char* k = c.typed; *k; ++k) {
        if (*k == '$') {
          QTest::keyClick(kb.activeEditor(), Qt::Key_End);
        } else {
          QTest::keyClick(kb.activeEditor(), *k);
        }
      }
      QTest::keyClick(kb.activeEditor(), end);
      EXPECT_FALSE(kb.isVisible());
      EXPECT_EQ(pressed.count(), int(std::strlen(c.typed)) + 1);
      if (end == Qt::Key_Return) {
        ASSERT_EQ(value.count(), 1);
        EXPECT_EQ(value.at(0).at(0).toString(), QLatin1String(c.result));
        EXPECT_EQ(closed.count(), 0);
      } else {
        EXPECT_EQ(value.count(), 0);
        EXPECT_EQ(closed.count(), 1);
      }
    }
  }
}

// A dialog with one page: a number row, a text row and a switch.
class NumberPage : public BaseWidget {
 public:
  explicit NumberPage(QWidget* parent) : BaseWidget(parent, false) {
    number = new LineEditCollection(this);
    text = new LineEditCollection(this);
    onoff = new CheckBoxCollection(this);
  }
  void setLanguage(INIUtility*) override {}
  void setLayout() override {
    updateLayoutInformation();
    BaseFrame* rows[] = {number, text, onoff};
    for (int i = 0; i < 3; ++i) {
      rows[i]->setLayout(leftMargin, topMargin + i * rowPitch, rowWidth, rowHeight, CONTEXT_SHOWN,
                         ALIGNMENT_SIDE_BY_SIDE, i);
    }
    createEventFilter();
    updateObjectList();
  }
  void LoadData() override {
    number->setInputFormat(LINE_EDIT_NUMBER, 10, 600, 3);
    number->updateItem(QStringLiteral("25"));
    text->setInputFormat(LINE_EDIT_TEXT, QString(), 31);
  }
  void updateData() override {}
  LineEditCollection* number;
  LineEditCollection* text;
  CheckBoxCollection* onoff;
};

class PageDialog : public BaseDialog {
 public:
  explicit PageDialog(bool withKeyboard) : BaseDialog(nullptr, withKeyboard) {
    page = new NumberPage(bodyFrame);
    pages << page;
    QObject::connect(page, SIGNAL(onNumberItemClicked(BaseLineEdit*,int,int,int)), this,
                     SLOT(onNumberItemClickEvent(BaseLineEdit*,int,int,int)));
    QObject::connect(page, SIGNAL(onTextItemClicked(BaseLineEdit*,int,bool)), this,
                     SLOT(onTextItemClickEvent(BaseLineEdit*,int,bool)));
    QObject::connect(page, SIGNAL(onWidgetFocusChanged(eDialogStatusDefine,eDialogLayoutDefine)), this,
                     SLOT(changeDialogStatusEvent(eDialogStatusDefine,eDialogLayoutDefine)));
  }
  void initial() override { page->findFirstObject(); }
  void updateGeometry(int x, int y, int w, int h) override {
    createLayout(x, y, w, h);
    page->updateGeometry(0, 0, bodyFrame->width(), bodyFrame->height() - buttonBar->height());
    page->setLayout();
  }
  void setLanguage(INIUtility*) override {}
  void recvIrPressEvent(KeyStatus key) override {
    if (!recvOverlayKey(key)) recvFocusAreaKey(page, key);
  }
  void onContextMenuPageChangeEvent(int) override {}
  void changeDialogStatusEvent(eDialogStatusDefine s, eDialogLayoutDefine l) override {
    cycleFocusArea(page, s, l);
  }
  void onDialogCloseEvent(eDialogResultDefine result) override { closed << result; }
  void onDialogEnterEvent() override { page->clearSelect(); }

  NumberPage* page;
  QList<int> closed;
};

TEST_F(Keyboard, RemotePathOnANumberRow) {
  PageDialog dialog(true);
  dialog.updateGeometry(100, 100, 1400, 800);
  dialog.page->LoadData();
  dialog.show();
  dialog.initial();
  auto key = [&](eKeyIdentity k) { dialog.recvIrPressEvent(gui_test::RemoteKey(k)); };
  // The keyboard is built when a row first opens it.
  EXPECT_EQ(dialog.keyboard, nullptr);
  EXPECT_FALSE(dialog.isKeyboradVisible());
  EXPECT_EQ(dialog.page->currentRow, 0);

  // Open the row: the number layout over the cover, the row's value loaded.
  key(KEY_OK);
  KeyboardDialog* kb = dialog.keyboard;
  ASSERT_NE(kb, nullptr);
  EXPECT_EQ(kb->pos(), QPoint((1920 - 1230) / 2, 2 * (1080 - 373) / 3));
  ASSERT_TRUE(dialog.isKeyboradVisible());
  EXPECT_TRUE(dialog.cover->isVisible());
  EXPECT_EQ(kb->shownType, unsigned(KEYBOARD_NUMBER));
  EXPECT_EQ(kb->textEdit->text(), QStringLiteral("25"));
  // Erase with Backspace (Left from Close), then 9, 0, 0.
  key(KEY_LEFT);
  EXPECT_EQ(kb->focusColumn, 11);
  key(KEY_OK);
  key(KEY_OK);
  EXPECT_EQ(kb->textEdit->text(), QString());
  key(KEY_LEFT);
  key(KEY_LEFT);
  EXPECT_EQ(kb->keyCapAt(kb->focusRow, kb->focusColumn)->character, '9');
  key(KEY_OK);
  key(KEY_RIGHT);
  key(KEY_OK);
  key(KEY_OK);
  EXPECT_EQ(kb->textEdit->text(), QStringLiteral("900"));
  // Down to Enter: the value is clamped and written back into the row.
  key(KEY_DOWN);
  EXPECT_EQ(kb->focusRow, 1);
  EXPECT_EQ(kb->focusColumn, 10);
  key(KEY_OK);
  EXPECT_FALSE(dialog.isKeyboradVisible());
  EXPECT_FALSE(dialog.cover->isVisible());
  EXPECT_EQ(dialog.page->number->item(), QStringLiteral("600"));
  // Back on the row: the keys walk the page again.
  EXPECT_EQ(dialog.focusArea, int(DIALOG_LAYOUT_CONTENT));
  key(KEY_DOWN);
  EXPECT_EQ(dialog.page->currentRow, 1);
  // Cancel: the focus goes to the Cancel button; OK closes with 1.
  key(KEY_CANCEL);
  EXPECT_EQ(dialog.focusArea, int(DIALOG_LAYOUT_BUTTONS));
  EXPECT_EQ(dialog.buttonBar->status, DIALOG_STATUS_SECOND_BUTTON);
  EXPECT_TRUE(dialog.buttonBar->secondButton->styleSheet().contains(QLatin1String("btn_hover.png")));
  key(KEY_OK);
  EXPECT_EQ(dialog.closed, QList<int>{DIALOG_RESULT_REJECT});

  // Closing the keyboard with Close leaves the row as it was.
  dialog.page->updateSelectItem(0);
  dialog.focusArea = DIALOG_LAYOUT_CONTENT;
  key(KEY_OK);
  ASSERT_TRUE(dialog.isKeyboradVisible());
  EXPECT_EQ(dialog.keyboard, kb);  // built once
  key(KEY_OK);  // the focus is on Close
  EXPECT_FALSE(dialog.isKeyboradVisible());
  EXPECT_FALSE(dialog.cover->isVisible());
  EXPECT_EQ(dialog.page->number->item(), QStringLiteral("600"));
}

TEST_F(Keyboard, OpenersDoNothingWithoutKeyboard) {
  PageDialog dialog(false);
  dialog.updateGeometry(0, 0, 1400, 800);
  dialog.page->LoadData();
  dialog.show();
  dialog.initial();
  dialog.recvIrPressEvent(gui_test::RemoteKey(KEY_OK));
  EXPECT_EQ(dialog.keyboard, nullptr);
  EXPECT_FALSE(dialog.cover->isVisible());
  EXPECT_EQ(dialog.page->number->item(), QStringLiteral("25"));
}

}  // namespace
