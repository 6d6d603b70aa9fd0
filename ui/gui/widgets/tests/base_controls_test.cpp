// The leaf controls: button looks, hover and click; the wrapping spin box and
// selection control driven by QTest mouse and wheel events; the timed status
// icon; the menu action.

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QWheelEvent>

#include "core/MachineProperties.h"
#include "gui_test_support.h"
#include "widgets/BaseButton.h"
#include "widgets/BaseControls.h"
#include "widgets/ComboBoxEdit.h"
#include "widgets/CursorState.h"

namespace {

// Fixes the theme and resolution, since the tests compare colours and image names that depend on
// the theme. The hidden cursor flag is shared by all widgets, so TearDown resets it even when an
// ASSERT has ended a test early.
class Controls : public ::testing::Test {
 protected:
  void SetUp() override { gui_test::UseTheme(QStringLiteral("light_orange"), QStringLiteral("HD 1080P")); }
  void TearDown() override { setMouseCursorHidden(false); }
};

// A wheel turn on a widget: positive away from the user.
void Wheel(QWidget* w, int delta) {
  // The event is built by hand at the widget's centre and delivered synchronously, so its effects
  // can be checked right after the call. Only the vertical angle is filled in; 120 is one notch of
  // a common wheel.
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QWheelEvent e(at, w->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

void Send(QWidget* w, QEvent::Type type) {
  // A bare QEvent carries a type but no position. This suits handlers that look at the type alone;
  // one that casts to QHoverEvent must not be driven this way.
  QEvent e(type);
  QApplication::sendEvent(w, &e);
}

// The parent owns the button. The index 4 and DIALOG_RESULT_REJECT are the values that the hover
// and click tests expect back in BaseButtonAttr.
BaseButton* MakeButton(QWidget* parent, eBaseButtonType type) {
  return new BaseButton(parent, 4, DIALOG_RESULT_REJECT, type,
                        Machine.image_path + QStringLiteral("button/"), QStringLiteral("btn_power"));
}

// Each row asks a button type for one look and searches the resulting style sheet for an image
// name or colour. The last row casts 9 to the type and expects no sheet at all.
TEST_F(Controls, ButtonLookFollowsItsFamily) {
  const struct {
    eBaseButtonType type;
    eObjControlStatus look;
    bool statusOn;
    const char* contains;  // empty: the sheet stays empty
  } cases[] = {
      {BUTTON_TYPE_MENU, CONTROL_FOCUSED, false, "btn_power_down.png"},
      {BUTTON_TYPE_MENU, CONTROL_HOVER, false, "#F5F0E9"},
      {BUTTON_TYPE_TOOL, CONTROL_FOCUSED, false, "btn_power_down.png"},
      {BUTTON_TYPE_TOOL, CONTROL_HOVER, false, "btn_power_hover.png"},
      {BUTTON_TYPE_PTZ, CONTROL_FOCUSED, false, "btn_power.png"},
      {BUTTON_TYPE_COMMON, CONTROL_FOCUSED, false, "#CDC2B3"},
      {BUTTON_TYPE_COMMON, CONTROL_DISABLED, false, "rgba(226, 194, 179, 102)"},
      {BUTTON_TYPE_COMBOBOX, CONTROL_FOCUSED, false, "#F14F07"},
      // An on status button shows its down image in every look.
      {BUTTON_TYPE_STATUS, CONTROL_NORMAL, true, "btn_power_down.png"},
      {BUTTON_TYPE_STATUS, CONTROL_NORMAL, false, "btn_power_normal.png"},
      {BUTTON_TYPE_COLOR, CONTROL_NORMAL, false, "btn_power.png"},
      {BUTTON_TYPE_DIALOG, CONTROL_FOCUSED, false, "btn_hover.png"},
      {BUTTON_TYPE_CONTEXT_MENU, CONTROL_FOCUSED, false, "btn_power_hover.png"},
      {static_cast<eBaseButtonType>(9), CONTROL_FOCUSED, false, ""},
  };
  for (const auto& c : cases) {
    QWidget parent;
    BaseButton* b = MakeButton(&parent, c.type);
    b->statusOn = c.statusOn;
    b->updateButtonStyleSheet(c.look);
    if (*c.contains) {
      EXPECT_TRUE(b->styleSheet().contains(QLatin1String(c.contains)))
          << c.type << "/" << c.look << ": " << b->styleSheet().toStdString();
    } else {
      EXPECT_TRUE(b->styleSheet().isEmpty()) << c.type;
    }
  }
  QWidget parent;
  BaseButton* s = MakeButton(&parent, BUTTON_TYPE_STATUS);
  // updateStatus has to redraw by itself: no look is requested here, yet the image changes with
  // the flag.
  s->updateStatus(true);
  EXPECT_TRUE(s->statusOn);
  EXPECT_TRUE(s->styleSheet().contains(QLatin1String("btn_power_down.png")));
  s->updateStatus(false);
  EXPECT_TRUE(s->styleSheet().contains(QLatin1String("btn_power_normal.png")));
}

// Checks the style sheet and the signals separately for hover enter and leave. For example, a
// pressed menu button turns #F5F0E9 on enter and #F14F07 on leave, and sends no signal either
// time.
TEST_F(Controls, ButtonHoverByFamily) {
  const struct {
    eBaseButtonType type;
    bool pressed;
    const char* enterSheet;  // after hover enter; null: unchanged
    int focusIn;
    const char* leaveSheet;  // after hover leave; null: unchanged
    int focusOut;
  } cases[] = {
      // The page menu shows its hover look and sends nothing; the selected
      // page keeps its mark when the mouse leaves.
      {BUTTON_TYPE_MENU, false, "#F5F0E9", 0, "#E5E1DB", 0},
      {BUTTON_TYPE_MENU, true, "#F5F0E9", 0, "#F14F07", 0},
      // A common button draws its focus look; its owner resets it.
      {BUTTON_TYPE_COMMON, false, "#CDC2B3", 1, nullptr, 0},
      // Other families leave the look to their owner on enter.
      {BUTTON_TYPE_TOOL, false, nullptr, 1, "btn_power_normal.png", 1},
      {BUTTON_TYPE_CONTEXT_MENU, false, nullptr, 1, "btn_power_normal.png", 1},
  };
  for (const auto& c : cases) {
    QWidget parent;
    BaseButton* b = MakeButton(&parent, c.type);
    b->pressed = c.pressed;
    QSignalSpy in(b, SIGNAL(onFocusIn(BaseButtonAttr)));
    QSignalSpy out(b, SIGNAL(onFocusOut()));
    // A sheet that no button code produces: if it is still there after the event, the button did
    // not redraw itself.
    b->setStyleSheet(QStringLiteral("marker"));
    Send(b, QEvent::HoverEnter);
    if (c.enterSheet) {
      EXPECT_TRUE(b->styleSheet().contains(QLatin1String(c.enterSheet))) << c.type;
    } else {
      EXPECT_EQ(b->styleSheet(), QStringLiteral("marker")) << c.type;
    }
    // ASSERT rather than EXPECT, because in.at(0) below needs the recorded signal to exist.
    ASSERT_EQ(in.count(), c.focusIn) << c.type;
    if (c.focusIn) {
      const auto attr = in.at(0).at(0).value<BaseButtonAttr>();
      EXPECT_EQ(attr.index, 4);
      EXPECT_EQ(attr.result, DIALOG_RESULT_REJECT);
    }
    // The marker is set again so that a sheet left over from the enter event cannot pass for a
    // redraw on leave.
    b->setStyleSheet(QStringLiteral("marker"));
    Send(b, QEvent::HoverLeave);
    if (c.leaveSheet) {
      EXPECT_TRUE(b->styleSheet().contains(QLatin1String(c.leaveSheet)))
          << c.type << ": " << b->styleSheet().toStdString();
    } else {
      EXPECT_EQ(b->styleSheet(), QStringLiteral("marker")) << c.type;
    }
    EXPECT_EQ(out.count(), c.focusOut) << c.type;
  }
}

TEST_F(Controls, HoverDoesNothingWithHiddenCursorOrDisabledButton) {
  // Pass 0 uses a disabled common button with a visible cursor, pass 1 an enabled menu button with
  // a hidden one. Both types change their sheet on enter otherwise, so an untouched marker shows
  // that the hover was ignored.
  for (int hidden = 0; hidden < 2; ++hidden) {
    QWidget parent;
    BaseButton* b = MakeButton(&parent, hidden ? BUTTON_TYPE_MENU : BUTTON_TYPE_COMMON);
    setMouseCursorHidden(hidden == 1);
    b->enabled = hidden == 1;  // the second case: enabled, but no mouse
    QSignalSpy in(b, SIGNAL(onFocusIn(BaseButtonAttr)));
    QSignalSpy out(b, SIGNAL(onFocusOut()));
    b->setStyleSheet(QStringLiteral("marker"));
    Send(b, QEvent::HoverEnter);
    Send(b, QEvent::HoverLeave);
    EXPECT_EQ(b->styleSheet(), QStringLiteral("marker"));
    // Counts cannot be negative, so a sum of 0 means that neither signal was sent.
    EXPECT_EQ(in.count() + out.count(), 0);
    setMouseCursorHidden(false);
  }
  EXPECT_FALSE(isMouseCursorHidden());
}

TEST_F(Controls, ButtonClicksOnLeftReleaseOnly) {
  QWidget parent;
  BaseButton* b = MakeButton(&parent, BUTTON_TYPE_TOOL);
  b->resize(40, 40);
  QSignalSpy clicked(b, SIGNAL(onMouseClicked(BaseButtonAttr)));
  // mouseClick sends a press and a release, so these buttons go through the full sequence without
  // a signal or a change of the pressed flag.
  QTest::mouseClick(b, Qt::RightButton);
  QTest::mouseClick(b, Qt::MiddleButton);
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_FALSE(b->pressed);
  // This is the button's own flag, not QWidget::setEnabled. Qt still delivers the mouse events,
  // and the button itself has to ignore them.
  b->enabled = false;
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_FALSE(b->pressed);
  b->enabled = true;
  QTest::mouseClick(b, Qt::LeftButton);
  ASSERT_EQ(clicked.count(), 1);
  // The flag stays set after the release: it marks the button as chosen, not the mouse button as
  // held down.
  EXPECT_TRUE(b->pressed);
  EXPECT_EQ(clicked.at(0).at(0).value<BaseButtonAttr>().index, 4);
  EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
}

TEST_F(Controls, SmallControlsSendLeftClicksAndWheelSteps) {
  BasePushButton push;
  BaseLabel label;
  BaseLineEdit edit;
  // A BaseLineEdit starts disabled, as checked further down, and Qt does not pass mouse presses to
  // a disabled widget's handlers.
  edit.setEnabled(true);
  BaseIcon icon(nullptr, 0, 0, 24);
  QSignalSpy p(&push, SIGNAL(onMouseClicked()));
  QSignalSpy l(&label, SIGNAL(onMouseClicked()));
  QSignalSpy e(&edit, SIGNAL(onMouseClicked()));
  QSignalSpy i(&icon, SIGNAL(onMousePressed()));
  // Each control gets a right press and then a left one. A count of 1 therefore means that the
  // right press was ignored, and that the signal comes on the press, since no release is sent.
  for (QWidget* w : std::initializer_list<QWidget*>{&push, &label, &edit, &icon}) {
    QTest::mousePress(w, Qt::RightButton);
    QTest::mousePress(w, Qt::LeftButton);
  }
  EXPECT_EQ(p.count(), 1);
  EXPECT_EQ(l.count(), 1);
  EXPECT_EQ(e.count(), 1);
  EXPECT_EQ(i.count(), 0);  // not clickable
  icon.clickable = true;
  QTest::mousePress(&icon, Qt::LeftButton);
  EXPECT_EQ(i.count(), 1);

  QSignalSpy wheel(&label, SIGNAL(onWheelEvent(int)));
  Wheel(&label, 120);
  Wheel(&label, -120);
  // The step depends only on whether the angle is above zero, so an angle of 0 is reported as -1.
  Wheel(&label, 0);
  ASSERT_EQ(wheel.count(), 3);
  EXPECT_EQ(wheel.at(0).at(0).toInt(), 1);
  EXPECT_EQ(wheel.at(1).at(0).toInt(), -1);
  EXPECT_EQ(wheel.at(2).at(0).toInt(), -1);

  BaseLineEdit shown;
  EXPECT_FALSE(shown.isEnabled());
  EXPECT_EQ(shown.contextMenuPolicy(), Qt::NoContextMenu);
  shown.setMaskEnable(true);
  EXPECT_EQ(shown.echoMode(), QLineEdit::Password);
  // Neither the disabled state nor the password echo affects the stored text: getValue returns it
  // in the clear.
  shown.setValue(QStringLiteral("abc"));
  EXPECT_EQ(shown.getValue(), QStringLiteral("abc"));
  shown.setMaskEnable(false);
  EXPECT_EQ(shown.echoMode(), QLineEdit::Normal);
  shown.clearValue();
  EXPECT_TRUE(shown.getValue().isEmpty());

  // The caller gives a bare file name; the icon puts the theme's image path and the icon folder in
  // front of it.
  icon.setIconPath(QStringLiteral("sta_error.png"));
  EXPECT_EQ(icon.iconName, QStringLiteral("sta_error.png"));
  EXPECT_TRUE(icon.styleSheet().contains(Machine.image_path + QStringLiteral("icon/sta_error.png")));
}

// A spin box whose arrow rectangles can be asked for.
class ProbeSpinBox : public BaseSpinBox {
 public:
  // The 7 is the index that the box must send back with onMousePress.
  ProbeSpinBox() : BaseSpinBox(nullptr, 7) {}
  // initStyleOption is protected, hence the subclass. The point follows from the style and the
  // current size, so ask for it only after the box has been resized.
  QPoint arrow(QStyle::SubControl which) {
    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_SpinBox, &opt, which, this).center();
  }
};

// The range is 1 to 10, and stepping past one end lands on the other: up from 10 gives 1, down
// from 1 gives 10. A wheel step sends both signals, an arrow click only onMousePress, and a right
// click on an arrow sends neither and keeps the value.
TEST_F(Controls, SpinBoxArrowsAndWheelWrap) {
  enum Action { UP, DOWN, WHEEL_AWAY, WHEEL_TOWARD, RIGHT_CLICK };
  const struct {
    int start;
    Action action;
    int want;
    int pressSignals;
    int wheelSignals;
  } cases[] = {
      {10, UP, 1, 1, 0},         {1, DOWN, 10, 1, 0},       {5, UP, 6, 1, 0},
      {5, DOWN, 4, 1, 0},        {1, WHEEL_TOWARD, 10, 1, 1}, {10, WHEEL_AWAY, 1, 1, 1},
      {5, WHEEL_AWAY, 6, 1, 1},  {5, WHEEL_TOWARD, 4, 1, 1}, {10, RIGHT_CLICK, 10, 0, 0},
  };
  for (const auto& c : cases) {
    ProbeSpinBox box;
    // The arguments are the text length, the maximum and the minimum, in that order.
    box.setLimitValue(2, 10, 1);
    box.resize(200, 50);
    box.show();
    box.setValue(c.start);
    // The spies are created after the start value is set, so they record only what the action
    // causes.
    QSignalSpy press(&box, SIGNAL(onMousePress(int)));
    QSignalSpy wheel(&box, SIGNAL(onWheelEvent()));
    switch (c.action) {
      case UP:
        QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, box.arrow(QStyle::SC_SpinBoxUp));
        break;
      case DOWN:
        QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, box.arrow(QStyle::SC_SpinBoxDown));
        break;
      case WHEEL_AWAY:
        Wheel(&box, 120);
        break;
      case WHEEL_TOWARD:
        Wheel(&box, -120);
        break;
      case RIGHT_CLICK:
        QTest::mouseClick(&box, Qt::RightButton, Qt::NoModifier, box.arrow(QStyle::SC_SpinBoxUp));
        break;
    }
    EXPECT_EQ(box.value(), c.want) << "start " << c.start << " action " << c.action;
    EXPECT_EQ(press.count(), c.pressSignals) << c.action;
    if (c.pressSignals) {
      EXPECT_EQ(press.at(0).at(0).toInt(), 7);
    }
    EXPECT_EQ(wheel.count(), c.wheelSignals) << c.action;
  }
}

TEST_F(Controls, SpinBoxTakesTypedTextUpToItsLength) {
  BaseSpinBox box(nullptr, 0);
  box.setLimitValue(3, 999, 0);
  EXPECT_EQ(box.maximum(), 999);
  EXPECT_EQ(box.minimum(), 0);
  box.updateValue(QStringLiteral("123"));
  EXPECT_EQ(box.getCurrentValue(), QStringLiteral("123"));
  // Four characters exceed the length of 3. The value stays 123 and is not clamped to the maximum
  // of 999.
  box.updateValue(QStringLiteral("1234"));
  EXPECT_EQ(box.value(), 123);
  EXPECT_EQ(box.focusPolicy(), Qt::StrongFocus);
}

// Each row shows a text, performs one action and checks the new text and the number of change
// signals. With A/B/C, right from C wraps to A and left from A wraps to C. A click on the text
// only sends onMouseClicked.
TEST_F(Controls, ComboBoxStepsWrapByArrowsAndWheel) {
  enum Action { LEFT, RIGHT, WHEEL_AWAY, WHEEL_TOWARD, CLICK_TEXT };
  const struct {
    const char* items;
    const char* shown;  // text shown before the action
    bool enabled;
    Action action;
    const char* want;
    int changes;
  } cases[] = {
      {"A/B/C", "A", true, LEFT, "C", 1},
      {"A/B/C", "C", true, RIGHT, "A", 1},
      {"A/B/C", "B", true, RIGHT, "C", 1},
      {"A/B/C", "B", true, LEFT, "A", 1},
      {"A/B/C", "C", true, WHEEL_TOWARD, "A", 1},  // toward the user: next
      {"A/B/C", "A", true, WHEEL_AWAY, "C", 1},
      // A shown text that is no item: left gives the last, right the first.
      {"A/B/C", "X", true, LEFT, "C", 1},
      {"A/B/C", "X", true, RIGHT, "A", 1},
      // One item, or disabled: nothing moves.
      {"A", "A", true, LEFT, "A", 0},
      {"A", "A", true, RIGHT, "A", 0},
      {"A", "A", true, WHEEL_AWAY, "A", 0},
      {"A/B/C", "B", false, RIGHT, "B", 0},
      {"A/B/C", "B", true, CLICK_TEXT, "B", 0},
  };
  for (const auto& c : cases) {
    ComboBoxEdit box;
    box.updateLayout(0, 0, 300, 40);
    box.addItem(QLatin1String(c.items));
    // The text is written straight into the label, without setCurrentIndex. The box therefore has
    // to find its position from the text shown, which is what the X rows rely on.
    box.textLabel->setText(QLatin1String(c.shown));
    box.updatStatus(c.enabled, false);
    QSignalSpy changed(&box, SIGNAL(currentIndexChanged(int)));
    QSignalSpy clicked(&box, SIGNAL(onMouseClicked()));
    switch (c.action) {
      case LEFT:
        QTest::mousePress(box.leftButton, Qt::LeftButton);
        break;
      case RIGHT:
        QTest::mousePress(box.rightButton, Qt::LeftButton);
        break;
      case WHEEL_AWAY:
        // The wheel event goes to the label in the middle, not to the box around it.
        Wheel(box.textLabel, 120);
        break;
      case WHEEL_TOWARD:
        Wheel(box.textLabel, -120);
        break;
      case CLICK_TEXT:
        QTest::mousePress(box.textLabel, Qt::LeftButton);
        break;
    }
    EXPECT_EQ(box.textLabel->text(), QLatin1String(c.want)) << c.items << " " << c.shown << " " << c.action;
    EXPECT_EQ(changed.count(), c.changes) << c.items << " " << c.shown << " " << c.action;
    if (c.action == CLICK_TEXT) {
      EXPECT_EQ(clicked.count(), 1);
    }
  }
}

TEST_F(Controls, ComboBoxItemsColoursAndGeometry) {
  ComboBoxEdit box;
  // addItem replaces the whole list with the parts between slashes. Leading spaces and empty parts
  // are kept, so a//b gives three items.
  box.addItem(QStringLiteral(" OFF/ ON"));
  EXPECT_EQ(box.items, (QStringList{QStringLiteral(" OFF"), QStringLiteral(" ON")}));
  box.addItem(QStringLiteral("a//b"));
  EXPECT_EQ(box.items, (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
  // The search is case-sensitive, and an empty text matches the empty item at index 1.
  EXPECT_EQ(box.findItem(QStringLiteral("B")), -1);
  EXPECT_EQ(box.findItem(QString()), 1);
  // insertItem appends one item without splitting it: c/d becomes the fourth item, at index 3.
  box.insertItem(QStringLiteral("c/d"));
  EXPECT_EQ(box.findItem(QStringLiteral("c/d")), 3);
  EXPECT_EQ(box.colorMode, 0);
  // An index outside the items changes nothing.
  QSignalSpy changed(&box, SIGNAL(currentIndexChanged(int)));
  // Four items have the indexes 0 to 3, so 4 is the first one past the end.
  box.setCurrentIndex(4);
  box.setCurrentIndex(-1);
  EXPECT_EQ(changed.count(), 0);

  box.addColorItem(QStringLiteral("Red/Gray Blue/Light Orange"));
  EXPECT_EQ(box.colorMode, 1);
  // isHidden reads the bar's own flag. isVisible would be false in any case, because the box
  // itself is never shown.
  EXPECT_FALSE(box.colorBar->isHidden());
  const struct {
    int index;
    const char* text;
    const char* bar;
  } colours[] = {{0, "Red", "Red"}, {1, "Gray Blue", "Gray"}, {2, "Light Orange", "Coral"}};
  for (const auto& c : colours) {
    box.setCurrentIndex(c.index);
    EXPECT_EQ(box.textLabel->text(), QLatin1String(c.text));
    EXPECT_EQ(box.currentIndex(), c.index);
    EXPECT_EQ(box.colorBar->styleSheet(),
              QStringLiteral("QLabel { background-color: %1; }").arg(QLatin1String(c.bar)));
  }
  // Adding plain items after colour items has to take the colour bar away again.
  box.addItem(QStringLiteral("x/y"));
  EXPECT_TRUE(box.colorBar->isHidden());

  box.updateLayout(10, 20, 300, 40);
  EXPECT_EQ(box.geometry(), QRect(10, 20, 300, 40));
  // The arrow buttons are squares of the box's height, and the text gets the rest: 300 - 2 * 40 =
  // 220, starting at 40.
  EXPECT_EQ(box.leftButton->geometry(), QRect(0, 0, 40, 40));
  EXPECT_EQ(box.textLabel->geometry(), QRect(40, 0, 220, 40));
  EXPECT_EQ(box.rightButton->geometry(), QRect(260, 0, 40, 40));
  EXPECT_EQ(box.colorBar->geometry(), QRect(20, 10, 40, 20));
}

// Covers the known states and an unknown one, 7. That one is stored and counts as displayed, yet
// the icon stays hidden and keeps its image. Only state 2 counts as in use, and only state 3
// starts the timer.
TEST_F(Controls, StatusIconStates) {
  const struct {
    int state;
    bool shown, display, use, supported;
    const char* image;  // null: the image is left as it was
  } cases[] = {
      {0, false, false, false, true, nullptr},
      {1, true, true, false, true, "icon/OSD_PTZ.png"},
      {2, true, true, true, false, "icon/OSD_PTZ_use.png"},
      {3, true, true, false, false, "icon/OSD_PTZ_error.png"},
      {4, false, false, false, false, nullptr},
      {7, false, true, false, false, nullptr},
  };
  for (const auto& c : cases) {
    QWidget parent;
    // isVisible is true only when the parents are shown too, so the parent must be shown before
    // the icon is checked.
    parent.show();
    StatusIcon icon(&parent, 5, 6);
    icon.imagePrefix = QStringLiteral("OSD_PTZ");
    // Starts as false so that the row for state 0 proves that this state turns support on; the
    // other states leave it alone.
    icon.supported = false;
    icon.setStyleSheet(QStringLiteral("marker"));
    icon.setIconStauts(c.state);
    EXPECT_EQ(icon.iconStatus, c.state);
    EXPECT_EQ(icon.isVisible(), c.shown) << c.state;
    EXPECT_EQ(icon.isDisplay(), c.display) << c.state;
    EXPECT_EQ(icon.isUse(), c.use) << c.state;
    EXPECT_EQ(icon.isSupport(), c.supported) << c.state;
    if (c.image) {
      EXPECT_TRUE(icon.styleSheet().contains(Machine.image_path + QLatin1String(c.image))) << c.state;
    } else {
      EXPECT_EQ(icon.styleSheet(), QStringLiteral("marker")) << c.state;
    }
    EXPECT_EQ(icon.timer->isActive(), c.state == 3);
    EXPECT_EQ(icon.geometry(), QRect(5, 6, 32, 32));
  }
}

TEST_F(Controls, StatusIconErrorClearsWhenItsTimerFires) {
  QWidget parent;
  parent.show();
  StatusIcon icon(&parent, 0, 0);
  icon.imagePrefix = QStringLiteral("OSD_Audio");
  icon.setIconStauts(3);
  EXPECT_EQ(icon.timer->interval(), StatusIcon::kErrorClearMs);
  EXPECT_EQ(StatusIcon::kErrorClearMs, 5000);
  QSignalSpy closed(&icon, SIGNAL(onTimerClose()));
  // The slot the timer runs.
  icon.onTimeOutEvent();
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(icon.iconStatus, 0);
  EXPECT_FALSE(icon.isVisible());
  // The slot was called directly while the timer was still running, so the slot itself must stop
  // it, or it would fire again.
  EXPECT_FALSE(icon.timer->isActive());

  // A later state does not stop a running timer: it still ends in state 0.
  // The timer is driven at once instead of after 5 seconds.
  icon.setIconStauts(3);
  icon.setIconStauts(2);
  // Restarts the timer with an interval of 0, so it fires as soon as the event loop runs.
  icon.startCount(0);
  // wait runs the event loop until a new signal arrives; the one recorded earlier does not satisfy
  // it. The 30 seconds are only an upper limit for a slow machine.
  ASSERT_TRUE(closed.wait(30000));
  EXPECT_EQ(icon.iconStatus, 0);
  // Moving the icon keeps its size of 32 by 32.
  icon.changeLocation(40, 50);
  EXPECT_EQ(icon.geometry(), QRect(40, 50, 32, 32));
}

// The second constructor argument decides which signal a trigger sends, and the third is the value
// sent with it. The first action is watched on both signals, to show that it does not send the
// command signal as well.
TEST_F(Controls, ActionSignalsByKind) {
  QWidget parent;
  BaseAction channel(&parent, 0x3101, 3);
  BaseAction command(&parent, 0x3102, 9);
  QSignalSpy ch(&channel, SIGNAL(onActChannelTriggered(int)));
  QSignalSpy chCommand(&channel, SIGNAL(onActCommandTriggered(int)));
  QSignalSpy cmd(&command, SIGNAL(onActCommandTriggered(int)));
  channel.trigger();
  command.trigger();
  ASSERT_EQ(ch.count(), 1);
  EXPECT_EQ(ch.at(0).at(0).toInt(), 3);
  EXPECT_EQ(chCommand.count(), 0);
  ASSERT_EQ(cmd.count(), 1);
  EXPECT_EQ(cmd.at(0).at(0).toInt(), 9);
}

}  // namespace
