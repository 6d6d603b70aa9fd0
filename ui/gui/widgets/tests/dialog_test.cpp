// The dialog frame: the bar's status cycle and first-login mode, the focus
// cycle between a page's rows and the bar, the cover and the overlay closing
// order, AskDialog; message boxes' sizes and remote keys per type.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "core/text_length.h"
#include "gui_test_support.h"
#include "widgets/BaseDialog.h"
#include "widgets/StyleSheet.h"

namespace {

// Feeds remote keys and mouse events to the dialogs and reads back status, geometry and signals.
// The focus moves between two areas, the page's rows and the button bar. When a key leaves one of
// them, it sends a signal with the direction, and the dialog's slot hands that to cycleFocusArea,
// which puts the focus into the other. While a message box is open, the keys go to it first. The
// fixture sets the global Machine before each test, because sizes, centring and the first focused
// button depend on it.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    gui_test::UseTheme(QStringLiteral("light_orange"), QStringLiteral("HD 1080P"));
    Machine.screen_width = 1920;
    Machine.screen_height = 1080;
    // The AskDialog test switches this while it runs, so it is set again for each test.
    Machine.mouse_present = false;
  }
};

// Reads the focus from the picture named in the style sheet, so it checks what the user sees and
// not a status field. If the hover image were renamed, this would return false for both buttons of
// a bar.
bool Focused(BaseButton* b) { return b->styleSheet().contains(QLatin1String("btn_hover.png")); }

// Left and right move between the two buttons, up and down leave the bar. focusOut and clicked
// hold the number of the enum value the signal carries, and -1 means that the signal must not
// come. Down on the first button, for example, gives LEAVE_DOWN and one focus-out signal with the
// value 3. Once the bar has been left, only one arrow leads back in: right after LEAVE_UP, left
// after LEAVE_DOWN.
TEST_F(Dialogs, BarStatusCycle) {
  const struct {
    eDialogStatusDefine from;
    eKeyIdentity key;
    eDialogStatusDefine to;
    int focusOut;  // -1 none
    int clicked;   // -1 none
  } cases[] = {
      {DIALOG_STATUS_FIRST_BUTTON, KEY_RIGHT, DIALOG_STATUS_SECOND_BUTTON, -1, -1},
      {DIALOG_STATUS_SECOND_BUTTON, KEY_RIGHT, DIALOG_STATUS_FIRST_BUTTON, -1, -1},
      {DIALOG_STATUS_FIRST_BUTTON, KEY_LEFT, DIALOG_STATUS_SECOND_BUTTON, -1, -1},
      {DIALOG_STATUS_SECOND_BUTTON, KEY_LEFT, DIALOG_STATUS_FIRST_BUTTON, -1, -1},
      {DIALOG_STATUS_LEAVE_UP, KEY_RIGHT, DIALOG_STATUS_FIRST_BUTTON, -1, -1},
      {DIALOG_STATUS_LEAVE_DOWN, KEY_LEFT, DIALOG_STATUS_SECOND_BUTTON, -1, -1},
      {DIALOG_STATUS_LEAVE_DOWN, KEY_RIGHT, DIALOG_STATUS_LEAVE_DOWN, -1, -1},
      {DIALOG_STATUS_LEAVE_UP, KEY_LEFT, DIALOG_STATUS_LEAVE_UP, -1, -1},
      {DIALOG_STATUS_FIRST_BUTTON, KEY_DOWN, DIALOG_STATUS_LEAVE_DOWN, 3, -1},
      {DIALOG_STATUS_SECOND_BUTTON, KEY_UP, DIALOG_STATUS_LEAVE_UP, 0, -1},
      {DIALOG_STATUS_FIRST_BUTTON, KEY_OK, DIALOG_STATUS_FIRST_BUTTON, -1, 0},
      {DIALOG_STATUS_SECOND_BUTTON, KEY_OK, DIALOG_STATUS_SECOND_BUTTON, -1, 1},
      {DIALOG_STATUS_LEAVE_DOWN, KEY_OK, DIALOG_STATUS_LEAVE_DOWN, -1, -1},
      {DIALOG_STATUS_FIRST_BUTTON, KEY_MENU, DIALOG_STATUS_FIRST_BUTTON, -1, -1},
  };
  for (const auto& c : cases) {
    DialogButton bar(nullptr);
    bar.setLayout(0, 0, 1400, 90);
    bar.status = c.from;
    QSignalSpy out(&bar, SIGNAL(onDialogFocusOut(eDialogStatusDefine,eDialogLayoutDefine)));
    QSignalSpy clicked(&bar, SIGNAL(onButtonClicked(eDialogResultDefine)));
    bar.recvKeyPress(c.key);
    EXPECT_EQ(bar.status, c.to) << c.from << " " << keyIdentityName(c.key);
    // The start status was written straight into the field, which does not touch the style sheets.
    // The highlight is therefore compared only when the key changed the status.
    if (c.to != c.from) {
      EXPECT_EQ(Focused(bar.firstButton), c.to == DIALOG_STATUS_FIRST_BUTTON);
    }
    ASSERT_EQ(out.count(), c.focusOut < 0 ? 0 : 1);
    if (c.focusOut >= 0) {
      EXPECT_EQ(out.at(0).at(0).value<eDialogStatusDefine>(), c.focusOut);
      EXPECT_EQ(out.at(0).at(1).value<eDialogLayoutDefine>(), DIALOG_LAYOUT_BUTTONS);
    }
    ASSERT_EQ(clicked.count(), c.clicked < 0 ? 0 : 1);
    if (c.clicked >= 0) {
      EXPECT_EQ(clicked.at(0).at(0).value<eDialogResultDefine>(), c.clicked);
    }
  }
  // Entering the bar from the page: no hand-off signal.
  DialogButton bar(nullptr);
  QSignalSpy out(&bar, SIGNAL(onDialogFocusOut(eDialogStatusDefine,eDialogLayoutDefine)));
  // LEAVE_UP enters the bar at the first button and LEAVE_DOWN at the second. Passing FIRST_BUTTON
  // afterwards changes nothing, so the second button stays current. A focus-out signal during
  // entry would make the dialog move the focus on again.
  bar.setCurrentStatus(DIALOG_STATUS_LEAVE_UP);
  EXPECT_EQ(bar.status, DIALOG_STATUS_FIRST_BUTTON);
  bar.setCurrentStatus(DIALOG_STATUS_LEAVE_DOWN);
  EXPECT_EQ(bar.status, DIALOG_STATUS_SECOND_BUTTON);
  bar.setCurrentStatus(DIALOG_STATUS_FIRST_BUTTON);
  EXPECT_EQ(bar.status, DIALOG_STATUS_SECOND_BUTTON);
  EXPECT_EQ(out.count(), 0);
}

TEST_F(Dialogs, BarLayoutAndFirstLoginMode) {
  for (const char* resolution : {"HD 1080P", "HD 720P"}) {
    gui_test::UseTheme(QStringLiteral("gray_blue"), QLatin1String(resolution));
    const bool small = Machine.resolution == QLatin1String("HD 720P");
    DialogButton bar(nullptr);
    bar.setLayout(0, 700, 1400, small ? 60 : 90);
    // The second button ends 40 before the bar's right edge, the first ends 20 before the second,
    // and both are centred in height. At HD 1080P that is 1400 - 40 - 280 = 1080, then 1080 - 20 -
    // 280 = 780, and (90 - 40) / 2 = 25. The bar's own y of 700 plays no part, as the buttons are
    // placed relative to the bar.
    EXPECT_EQ(bar.firstButton->geometry(), small ? QRect(980, 14, 180, 32) : QRect(780, 25, 280, 40));
    EXPECT_EQ(bar.secondButton->geometry(), small ? QRect(1180, 14, 180, 32) : QRect(1080, 25, 280, 40));
    bar.setFirstLoginMode();
    // Setting texts after the switch to first-login mode must not bring OK back: the caption stays
    // "save" and the second button stays hidden.
    bar.setButtonText(QStringLiteral("OK"), QStringLiteral("Cancel"));
    EXPECT_EQ(bar.firstButton->text(), QStringLiteral("save"));
    EXPECT_TRUE(bar.secondButton->isHidden());
    const int bw = bar.firstButton->width();
    // The remaining button stands at nine tenths of the free width: 9 * (1400 - 280) / 10 = 1008
    // at HD 1080P and 9 * (1400 - 180) / 10 = 1098 at HD 720P.
    EXPECT_EQ(bar.firstButton->x(), 9 * (1400 - bw) / 10);
    EXPECT_EQ(bar.messageLabel->geometry(), QRect(40, bar.firstButton->y(), 1400 - bw - 60, bar.firstButton->height()));
    bar.updateStyleSheet(DIALOG_STATUS_FIRST_BUTTON);
    bar.recvKeyPress(KEY_LEFT);
    bar.recvKeyPress(KEY_RIGHT);
    EXPECT_EQ(bar.status, DIALOG_STATUS_FIRST_BUTTON);
    QSignalSpy clicked(&bar, SIGNAL(onButtonClicked(eDialogResultDefine)));
    bar.recvKeyPress(KEY_OK);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).value<eDialogResultDefine>(), DIALOG_RESULT_ACCEPT);
  }
}

// A dialog around a page of rows 0..2 (the middle one hidden by the test
// when asked) that walks the focus areas as the settings dialogs do.
class Page : public BaseWidget {
 public:
  explicit Page(QWidget* parent) : BaseWidget(parent, false) {
    for (int i = 0; i < 3; ++i) rowsBuilt << new CheckBoxCollection(this);
  }
  void setLanguage(INIUtility*) override {}
  void setLayout() override {
    updateLayoutInformation();
    for (int i = 0; i < 3; ++i) {
      rowsBuilt[i]->setLayout(leftMargin, topMargin + i * rowPitch, rowWidth, rowHeight, CONTEXT_SHOWN,
                              ALIGNMENT_SIDE_BY_SIDE, i);
    }
    createEventFilter();
    updateObjectList();
  }
  void LoadData() override {}
  void updateData() override {}
  // Finds the row whose label carries the highlight colour and returns its order index, or -1 when
  // none does. The cast holds only while this page adds nothing but CheckBoxCollection rows.
  int focused() const {
    for (BaseFrame* r : rows) {
      if (static_cast<CheckBoxCollection*>(r)->comboBox->textLabel->styleSheet().contains(QLatin1String("#CDC2B3"))) {
        return r->orderIndex;
      }
    }
    return -1;
  }
  // The three rows in the order they were created, kept apart from the base class's rows so that a
  // test can hide one by its number.
  QList<BaseFrame*> rowsBuilt;
};

// Records the answers in closed and does not close itself, so a test can read them afterwards.
class CycleDialog : public BaseDialog {
 public:
  CycleDialog() : BaseDialog(nullptr, false) {
    page = new Page(bodyFrame);
    // Without this connection a key that runs off the first or last row would not reach
    // cycleFocusArea. The signatures are matched as text at run time, so both must be spelt
    // exactly.
    QObject::connect(page, SIGNAL(onWidgetFocusChanged(eDialogStatusDefine,eDialogLayoutDefine)), this,
                     SLOT(changeDialogStatusEvent(eDialogStatusDefine,eDialogLayoutDefine)));
  }
  void initial() override { page->findFirstObject(); }
  // The title, body and bar get their places first, then the page its size. The rows come last
  // because they are laid out inside the page.
  void updateGeometry(int x, int y, int w, int h) override {
    createLayout(x, y, w, h);
    page->updateGeometry(0, 0, w, 500);
    page->setLayout();
  }
  void setLanguage(INIUtility*) override {}
  void recvIrPressEvent(KeyStatus key) override {
    // An open overlay gets the key first. The page or the bar sees it only when recvOverlayKey
    // returns false, so the rows do not move behind a message box.
    if (!recvOverlayKey(key)) recvFocusAreaKey(page, key);
  }
  void onContextMenuPageChangeEvent(int) override {}
  void changeDialogStatusEvent(eDialogStatusDefine s, eDialogLayoutDefine l) override {
    cycleFocusArea(page, s, l);
  }
  void onDialogCloseEvent(eDialogResultDefine result) override { closed << result; }
  // Takes the highlight off the row, so that a row and a bar button do not look focused at the
  // same time.
  void onDialogEnterEvent() override { page->clearSelect(); }
  // Where the focus is: "row N", "first", "second".
  QString where() const {
    // The bar's status counts only when the focus is not in the page, so the area is looked at
    // first.
    if (focusArea == DIALOG_LAYOUT_CONTENT) return QStringLiteral("row %1").arg(page->focused());
    return buttonBar->status == DIALOG_STATUS_FIRST_BUTTON    ? QStringLiteral("first")
           : buttonBar->status == DIALOG_STATUS_SECOND_BUTTON ? QStringLiteral("second")
                                                              : QStringLiteral("none");
  }
  Page* page;
  QList<int> closed;
};

// where lists the expected place after each key and has to be as long as keys. Going down, the
// focus runs from row 0 over rows 1 and 2 to the first button and back to row 0. Going up from row
// 0 it enters the bar at the first button too, and the next up gives row 2.
TEST_F(Dialogs, FocusCyclesBetweenRowsAndBar) {
  const struct {
    const char* what;
    bool hideMiddle;
    const char* keys;  // U D L R C (Cancel) O (OK)
    std::vector<const char*> where;
  } cases[] = {
      {"down through the page and the bar", false, "DDDDD",
       {"row 1", "row 2", "first", "row 0", "row 1"}},
      {"up through the page and the bar", false, "UUU", {"first", "row 2", "row 1"}},
      {"hidden row skipped both ways", true, "DDUU", {"row 2", "first", "row 2", "row 0"}},
      {"left and right in the bar", false, "UR", {"first", "second"}},
      {"cancel goes to the cancel button", false, "DC", {"row 1", "second"}},
  };
  for (const auto& c : cases) {
    CycleDialog dialog;
    dialog.updateGeometry(0, 0, 1400, 800);
    dialog.show();
    // Hidden before initial() and before the first key, so down from row 0 leads straight to row
    // 2.
    if (c.hideMiddle) dialog.page->rowsBuilt[1]->hide();
    dialog.initial();
    ASSERT_EQ(dialog.where(), QStringLiteral("row 0"));
    for (size_t i = 0; i < c.where.size(); ++i) {
      const char k = c.keys[i];
      const eKeyIdentity key = k == 'U' ? KEY_UP : k == 'D' ? KEY_DOWN : k == 'L' ? KEY_LEFT
                             : k == 'R' ? KEY_RIGHT : k == 'C' ? KEY_CANCEL : KEY_OK;
      // A release that moved the focus would put the check after the press one step off.
      dialog.recvIrPressEvent(gui_test::RemoteKey(key, KEY_STATE_RELEASED));  // ignored
      dialog.recvIrPressEvent(gui_test::RemoteKey(key));
      EXPECT_EQ(dialog.where(), QLatin1String(c.where[i])) << c.what << " key " << i;
    }
  }
  // After Cancel, OK answers the Cancel button.
  CycleDialog dialog;
  dialog.updateGeometry(0, 0, 1400, 800);
  dialog.show();
  dialog.initial();
  // Back works like Cancel here: the focus goes from the row to the second button, and no row
  // stays highlighted.
  dialog.recvIrPressEvent(gui_test::RemoteKey(KEY_BACK));
  EXPECT_EQ(dialog.page->focused(), -1);
  dialog.recvIrPressEvent(gui_test::RemoteKey(KEY_OK, 2));  // not a press
  EXPECT_TRUE(dialog.closed.isEmpty());
  dialog.recvIrPressEvent(gui_test::RemoteKey(KEY_OK));
  EXPECT_EQ(dialog.closed, QList<int>{DIALOG_RESULT_REJECT});
}

TEST_F(Dialogs, CoverClicksAndOverlayClosing) {
  CycleDialog dialog;
  dialog.updateGeometry(0, 0, 1400, 800);
  dialog.show();
  EXPECT_EQ(dialog.windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint), Qt::Dialog | Qt::FramelessWindowHint);
  EXPECT_TRUE(dialog.testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_EQ(dialog.titleFrame->geometry(), QRect(0, 0, 1400, 50));
  EXPECT_EQ(dialog.bodyFrame->geometry(), QRect(0, 50, 1400, 750));
  // The bar lies inside the body at its lower edge, so its y is in the body's coordinates: 750 -
  // 90 = 660. The title's 50 and the body's 750 make up the 800 of the dialog.
  EXPECT_EQ(dialog.buttonBar->geometry(), QRect(0, 660, 1400, 90));
  EXPECT_TRUE(dialog.cover->isHidden());
  EXPECT_TRUE(dialog.cover->backgroundFrame->styleSheet().contains(QLatin1String("rgba(90, 90, 90, 180)")));
  // Opens the context menu and then an alert, which brings up the cover. A failed ASSERT leaves
  // only the lambda, so the checks after the call still run.
  auto openAll = [&] {
    dialog.contextMenu->show();
    dialog.displayMessageBox(MESSAGE_BOX_ALERT, QStringLiteral("Delete?"), QString());
    ASSERT_TRUE(dialog.cover->isVisible());
    ASSERT_TRUE(dialog.messageBox->isVisible());
  };
  openAll();
  EXPECT_EQ(dialog.cover->size(), QSize(1400, 800));
  // A right press must leave the cover and the box open. The left press after it closes the cover,
  // the box and the context menu together.
  QTest::mousePress(dialog.cover, Qt::RightButton);
  EXPECT_TRUE(dialog.cover->isVisible());
  EXPECT_TRUE(dialog.messageBox->isVisible());
  QTest::mousePress(dialog.cover, Qt::LeftButton);
  EXPECT_FALSE(dialog.cover->isVisible());
  EXPECT_FALSE(dialog.messageBox->isVisible());
  EXPECT_FALSE(dialog.contextMenu->isVisible());
  // Answering the box with either button closes every overlay too.
  for (eKeyIdentity key : {KEY_OK, KEY_LEFT}) {
    openAll();
    // An alert starts on its second button, so OK alone answers that one, and left followed by OK
    // answers the first.
    if (key == KEY_LEFT) dialog.recvIrPressEvent(gui_test::RemoteKey(KEY_LEFT));
    dialog.recvIrPressEvent(gui_test::RemoteKey(KEY_OK));
    EXPECT_FALSE(dialog.cover->isVisible());
    EXPECT_FALSE(dialog.messageBox->isVisible());
    EXPECT_FALSE(dialog.contextMenu->isVisible());
  }
  dialog.closing();
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(Dialogs, AskDialogFocusAndAnswers) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("english.ini"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Msg_SystemNeedReboot=The system needs to reboot\nMsg_WantToContinue=Do you want to continue?\n"
            "Btn_Yes=Yes\nBtn_No=No\n");
  }
  INIUtility ini(path);
  for (bool mouse : {false, true}) {
    Machine.mouse_present = mouse;
    AskDialog ask(nullptr);
    ask.setLanguage(&ini);
    // Two entries of the language file are joined, with a full stop and a blank between them.
    EXPECT_EQ(ask.questionLabel->text(), QStringLiteral("The system needs to reboot. Do you want to continue?"));
    EXPECT_EQ(ask.buttonBar->firstButton->text(), QStringLiteral("Yes"));
    EXPECT_EQ(ask.buttonBar->secondButton->text(), QStringLiteral("No"));
    // initial() puts the focus on No. updateGeometry() comes after it here and, without a mouse,
    // moves the focus to Yes, so the order of the two calls decides what OK answers. The second
    // half of this test calls them the other way round and starts on No.
    ask.initial();
    EXPECT_EQ(ask.buttonBar->status, DIALOG_STATUS_SECOND_BUTTON);
    EXPECT_TRUE(Focused(ask.buttonBar->secondButton));
    ask.updateGeometry(100, 100, 1000, 500);
    // Without a mouse the first button (Yes) takes the focus.
    EXPECT_EQ(ask.buttonBar->status, mouse ? DIALOG_STATUS_SECOND_BUTTON : DIALOG_STATUS_FIRST_BUTTON) << mouse;
    // The title takes 50 of the 500, which leaves a body of 450. Less the bar's 90 and another 20,
    // halved, the label's y is 170.
    EXPECT_EQ(ask.questionLabel->geometry(), QRect(0, (450 - 90 - 20) / 2, 1000, 60));
  }
  Machine.mouse_present = false;
  AskDialog ask(nullptr);
  ask.updateGeometry(100, 100, 1000, 500);
  ask.initial();  // No focused
  ask.show();
  // The two answers use different signals: No sends onDialogClosing with DIALOG_RESULT_REJECT, Yes
  // sends onRebooting and hides the dialog.
  QSignalSpy closing(&ask, SIGNAL(onDialogClosing(eDialogResultDefine)));
  QSignalSpy reboot(&ask, SIGNAL(onRebooting()));
  ask.recvIrPressEvent(gui_test::RemoteKey(KEY_DOWN));  // ignored
  ask.recvIrPressEvent(gui_test::RemoteKey(KEY_OK));  // No
  ASSERT_EQ(closing.count(), 1);
  EXPECT_EQ(closing.at(0).at(0).value<eDialogResultDefine>(), DIALOG_RESULT_REJECT);
  // The arrow is taken in state 2 as well and moves the focus from No to Yes.
  ask.recvIrPressEvent(gui_test::RemoteKey(KEY_LEFT, 2));
  ask.recvIrPressEvent(gui_test::RemoteKey(KEY_OK));  // Yes
  EXPECT_EQ(reboot.count(), 1);
  EXPECT_FALSE(ask.isVisible());
}

TEST_F(Dialogs, MessageBoxSizesPerType) {
  for (const char* resolution : {"HD 1080P", "HD 720P"}) {
    gui_test::UseTheme(QStringLiteral("light_orange"), QLatin1String(resolution));
    const bool small = Machine.resolution == QLatin1String("HD 720P");
    const QString title = QStringLiteral("Camera list is full");
    const QString description = QStringLiteral("Remove a camera first");
    // The box is sized by its text, so the test measures the same strings with the same function
    // and font sizes. Fixed widths would depend on the installed fonts.
    const int tw = get_text_length(getBigFontBigSize(Machine.resolution), title);
    const int dw = get_text_length(getNormalFontSize(Machine.resolution), description);
    const int ty = small ? 28 : 43;
    const int th = small ? 36 : 52;
    const int bw = small ? 160 : 240;
    const int bh = small ? 28 : 46;
    const int margin = small ? 30 : 40;
    {
      MessageBox box(nullptr);
      box.initialTitle(MESSAGE_BOX_ERROR);
      box.setTitelText(title);
      // The type and the texts are set before display(), which sizes and places the box by them.
      box.display();
      // An error box holds just the icon and the title: 43 + 52 + 43 = 138 high at HD 1080P and 28
      // + 36 + 28 = 92 at HD 720P. It is centred on the screen size in Machine.
      const QSize size(tw + 300, ty + th + ty);
      EXPECT_EQ(box.geometry(), QRect(QPoint((Machine.screen_width - size.width()) / 2,
                                             (Machine.screen_height - size.height()) / 2), size)) << resolution;
      EXPECT_TRUE(box.iconFrame->styleSheet().contains(Machine.image_path + QStringLiteral("icon/sta_error.png")));
      EXPECT_EQ(box.iconFrame->pos(), QPoint(small ? 40 : 60, ty));
      EXPECT_FALSE(box.firstButton->isVisible());
      EXPECT_FALSE(box.secondButton->isVisible());
    }
    {
      MessageBox box(nullptr);
      box.initialTitle(MESSAGE_BOX_ALERT);
      box.setTitelText(title);
      box.display();
      const int w = tw + 300;
      // The button row adds its height and 20 more: 138 + 46 + 20 = 204 at HD 1080P and 92 + 28 +
      // 20 = 140 at HD 720P.
      const int h = ty + th + ty + bh + 20;
      EXPECT_EQ(box.size(), QSize(w, h)) << resolution;
      EXPECT_TRUE(box.iconFrame->styleSheet().contains(Machine.image_path + QStringLiteral("icon/sta_alert.png")));
      // Each button is centred in its own half of the box, so the second lies w / 2 to the right
      // of the first. At HD 1080P both start at y 204 - 46 - 40 = 118.
      EXPECT_EQ(box.firstButton->geometry(), QRect((w / 2 - bw) / 2, h - bh - margin, bw, bh));
      EXPECT_EQ(box.secondButton->geometry(), QRect((w / 2 - bw) / 2 + w / 2, h - bh - margin, bw, bh));
      EXPECT_EQ(box.firstButton->geometry().bottom() + 1, h - margin);
      EXPECT_TRUE(box.secondButton->isVisible());
      // The second button has the focus from the start, so an OK pressed in haste does not give
      // the first button's answer.
      EXPECT_EQ(box.focusedButton, 1);
    }
    {
      MessageBox box(nullptr);
      box.initialTitle(MESSAGE_BOX_INFORMATION);
      box.setTitelText(title);
      box.setDescription(description);
      box.display();
      const int w = std::max(tw, dw);
      // The wider of the two texts sets the width, with 100 free on either side. The description
      // adds a gap of 10 and a line of 30, which makes 178 at HD 1080P and 132 at HD 720P.
      EXPECT_EQ(box.size(), QSize(w + 200, ty + th + 10 + 30 + ty)) << resolution;
      EXPECT_EQ(box.titleLabel->geometry(), QRect(100, ty, w, th));
      EXPECT_EQ(box.descriptionLabel->geometry(), QRect(100, ty + th + 10, w, 30));
      EXPECT_FALSE(box.iconFrame->isVisible());
    }
  }
}

// An answer of 0 is the first button and 1 the second. In "LCO" left moves to the first button,
// Cancel goes back to the second without answering, and OK then gives 1.
TEST_F(Dialogs, MessageBoxKeysPerType) {
  const struct {
    eMessageBoxType type;
    const char* keys;   // L R O (OK) C (Cancel) B (Back)
    const char* results;  // the answers emitted, in order
  } cases[] = {
      {MESSAGE_BOX_ALERT, "O", "1"},
      {MESSAGE_BOX_ALERT, "LO", "0"},
      {MESSAGE_BOX_ALERT, "RRO", "1"},
      {MESSAGE_BOX_ALERT, "LCO", "1"},
      {MESSAGE_BOX_ALERT, "LBO", "1"},
      {MESSAGE_BOX_ERROR, "LO", "0"},  // no buttons: arrows do nothing, OK closes
      {MESSAGE_BOX_INFORMATION, "LROCB", ""},
  };
  for (const auto& c : cases) {
    MessageBox box(nullptr);
    box.initialTitle(c.type);
    box.setTitelText(QStringLiteral("Question"));
    box.display();
    QSignalSpy answered(&box, SIGNAL(onButtonClicked(int)));
    for (const char* k = c.keys; *k; ++k) {
      const eKeyIdentity key = *k == 'L' ? KEY_LEFT : *k == 'R' ? KEY_RIGHT : *k == 'O' ? KEY_OK
                             : *k == 'C' ? KEY_CANCEL : KEY_BACK;
      box.recvIrPressEvent(gui_test::RemoteKey(key));
    }
    QString got;
    // The answers are joined into one string, so an extra or a missing one shows up as a
    // difference.
    for (const auto& a : answered) got += QString::number(a.at(0).toInt());
    EXPECT_EQ(got, QLatin1String(c.results)) << c.type << " " << c.keys;
    EXPECT_TRUE(box.isVisible());  // the owner closes it
  }
}

TEST_F(Dialogs, OkAnswersTheHighlightedButton) {
  MessageBox box(nullptr);
  box.initialTitle(MESSAGE_BOX_ALERT);
  box.setTitelText(QStringLiteral("Reset to factory defaults?"));
  box.display();
  ASSERT_EQ(box.focusedButton, 1);
  QSignalSpy answered(&box, SIGNAL(onButtonClicked(int)));
  // The mouse hovers Yes: it is highlighted, and OK answers it.
  QEvent hover(QEvent::HoverEnter);
  // The pointer and the remote have to share one focus. If the hover changed only the picture, the
  // OK below would still answer the second button.
  QApplication::sendEvent(box.firstButton, &hover);
  EXPECT_TRUE(Focused(box.firstButton));
  EXPECT_FALSE(Focused(box.secondButton));
  box.recvIrPressEvent(gui_test::RemoteKey(KEY_OK));
  ASSERT_EQ(answered.count(), 1);
  EXPECT_EQ(answered.at(0).at(0).toInt(), 0);
  // A click answers the clicked button.
  QTest::mouseClick(box.secondButton, Qt::LeftButton);
  ASSERT_EQ(answered.count(), 2);
  EXPECT_EQ(answered.at(1).at(0).toInt(), 1);
}

}  // namespace
