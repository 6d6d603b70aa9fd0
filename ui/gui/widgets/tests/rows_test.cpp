// Rows and pages: the focus model walked with the remote on a five-row page
// with hidden and unselectable rows, the row actions, the tooltip placement,
// the row geometry and the password-strength rule.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "core/MachineProperties.h"
#include "core/text_length.h"
#include "gui_test_support.h"
#include "widgets/BaseWidget.h"
#include "widgets/StyleSheet.h"

namespace {

// Rows 0 text, 1 choice, 2 on/off, 3 button, 4 text; a stray row numbered 7.
class FivePage : public BaseWidget {
 public:
  // The geometry and metrics calls come first because leftMargin, rowWidth and rowHeight, read
  // below for the stray row, are page metrics. Kinds repeat by i % 5, so the default five rows
  // give text, choice, on/off, button, text. The final setLayout() runs FivePage's own override,
  // since virtual calls in a constructor stop at the class being built.
  explicit FivePage(int rowCount = 5, bool stray = true) : BaseWidget(nullptr, true) {
    updateGeometry(0, 0, 1000, 700);
    updateLayoutInformation();
    for (int i = 0; i < rowCount; ++i) {
      BaseFrame* row = nullptr;
      switch (i % 5) {
        case 0:
        case 4:
          row = new LineEditCollection(this);
          break;
        case 1: {
          auto* choice = new ComboBoxCollection(this);
          choice->addItem(QStringLiteral("Low/Mid/High"));
          choice->setCurrentIndex(0);
          row = choice;
          break;
        }
        case 2:
          row = new CheckBoxCollection(this);
          break;
        default:
          row = new ButtonCollection(this);
          break;
      }
      built.append(row);
    }
    // The stray gets its number here, before setLayout() runs. That function tells it apart by the
    // 7; without it the stray would be laid out as row 5 and join the walk. It ends up last in
    // built, at index 5 on a five-row page.
    if (stray) {
      auto* extra = new LineEditCollection(this);
      extra->setLayout(leftMargin, 600, rowWidth, rowHeight, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 7);
      built.append(extra);
    }
    setLayout();
  }
  void setLanguage(INIUtility*) override {}
  // Places the numbered rows one pitch apart and gives them their position in built as order
  // index. With an origin of 82, a top margin of 30 and a pitch of 70, row 2 starts at 82 + 30 +
  // 140 = 252.
  void setLayout() override {
    const QPoint at = getLocationPoint();
    for (int i = 0; i < built.size(); ++i) {
      if (built[i]->orderIndex == 7) continue;
      built[i]->setLayout(leftMargin, at.y() + topMargin + i * rowPitch, rowWidth, rowHeight,
                          CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, i);
    }
    // Both calls follow the loop: updateObjectList() lists rows by the order index that setLayout
    // has just assigned, and the filter lets the page see mouse events sent to its rows.
    createEventFilter();
    updateObjectList();
  }
  void LoadData() override {}
  void updateData() override {}

  // The focused row's order index, or -1; fails when more than one is drawn
  // focused.
  int focusedRow() const {
    int found = -1;
    for (BaseFrame* row : rows) {
      if (isDrawnFocused(row)) {
        EXPECT_EQ(found, -1) << "two rows focused";
        found = row->orderIndex;
      }
    }
    return found;
  }
  // Looks for the focused colour of the light_orange theme in the style sheet of the part that
  // shows it, so the answer holds only under that theme. The default branch serves choice and
  // on/off rows, which both show their value in a ComboBoxEdit child.
  static bool isDrawnFocused(BaseFrame* row) {
    switch (row->itemKind) {
      case BaseFrame::TEXT_ROW:
        return static_cast<LineEditCollection*>(row)->lineEdit->styleSheet().contains(QLatin1String("#CDC2B3"));
      case BaseFrame::BUTTON_ROW:
        return static_cast<ButtonCollection*>(row)->button->styleSheet().contains(QLatin1String("#CDC2B3"));
      default:
        return row->findChild<ComboBoxEdit*>()->textLabel->styleSheet().contains(QLatin1String("#CDC2B3"));
    }
  }

  QList<BaseFrame*> built;
};

class Rows : public ::testing::Test {
 protected:
  // The theme is set before the page is built. isDrawnFocused needs the light_orange colours, and
  // the pixel numbers in the tests need the 1080P metrics.
  void SetUp() override { gui_test::UseTheme(QStringLiteral("light_orange"), QStringLiteral("HD 1080P")); }
};

// Runs keys and after in step, one expected row for one key. In "first not selectable" the page is
// entered at row 1; U finds nothing above and hands the focus off, giving -1, and the next D goes
// to row 2, because the current row is still 1 after the hand-off.
TEST_F(Rows, RemoteWalksTheFocusableRows) {
  const struct {
    const char* what;
    std::vector<int> hidden, unselectable;
    bool fromBelow;  // entered through findLastObject
    int entered;
    const char* keys;     // U and D
    std::vector<int> after;  // focused order after each key; -1 none
    int handOffs;
  } cases[] = {
      {"all rows", {}, {}, false, 0, "DDDDD", {1, 2, 3, 4, -1}, 1},
      {"up from the first", {}, {}, false, 0, "U", {-1}, 1},
      {"from below", {}, {}, true, 4, "UUUUU", {3, 2, 1, 0, -1}, 1},
      {"rows 1 and 2 skipped", {1}, {2}, false, 0, "DUU", {3, 0, -1}, 1},
      {"first not selectable", {}, {0}, false, 1, "UD", {-1, 2}, 1},
      // Entering from below takes the last row by its flag alone.
      {"last hidden", {4}, {}, true, 4, "UD", {3, -1}, 1},
      {"stays in the page", {}, {}, false, 0, "DUDU", {1, 0, 1, 0}, 0},
  };
  for (const auto& c : cases) {
    FivePage page;
    page.show();
    for (int i : c.hidden) page.built[i]->hide();
    for (int i : c.unselectable) page.built[i]->selectable = false;
    // Hidden and unselectable rows stay in the list, hence the size of 5 in every case. They are
    // passed over while walking: with 1 hidden and 2 unselectable, D from row 0 lands on 3.
    page.updateObjectList();
    ASSERT_EQ(page.rows.size(), 5) << c.what;
    // The spy is made before the page is entered, so a hand-off sent by findFirstObject or
    // findLastObject would also be counted and break the expected number.
    QSignalSpy handOff(&page, SIGNAL(onWidgetFocusChanged(eDialogStatusDefine,eDialogLayoutDefine)));
    const int entered = c.fromBelow ? page.findLastObject() : page.findFirstObject();
    EXPECT_EQ(entered, c.entered) << c.what;
    EXPECT_EQ(page.focusedRow(), c.entered) << c.what;
    for (size_t k = 0; k < c.after.size(); ++k) {
      page.recvKeyPress(c.keys[k] == 'U' ? KEY_UP : KEY_DOWN);
      EXPECT_EQ(page.focusedRow(), c.after[k]) << c.what << " key " << k;
    }
    ASSERT_EQ(handOff.count(), c.handOffs) << c.what;
    for (const auto& args : handOff) {
      // The status is the same whichever end is left: the "all rows" case walks off the bottom
      // with D and still reports DIALOG_STATUS_LEAVE_UP.
      EXPECT_EQ(args.at(0).value<eDialogStatusDefine>(), DIALOG_STATUS_LEAVE_UP);
      EXPECT_EQ(args.at(1).value<eDialogLayoutDefine>(), DIALOG_LAYOUT_CONTENT);
    }
  }
}

// With a single row, both directions run out at once. The row loses its focused look, yet
// currentRow stays 0, so the page still knows where it was.
TEST_F(Rows, OneRowPageHandsTheFocusBackAtOnce) {
  for (eKeyIdentity key : {KEY_UP, KEY_DOWN}) {
    FivePage page(1, false);
    page.show();
    ASSERT_EQ(page.rows.size(), 1);
    EXPECT_EQ(page.findFirstObject(), 0);
    QSignalSpy handOff(&page, SIGNAL(onWidgetFocusChanged(eDialogStatusDefine,eDialogLayoutDefine)));
    page.recvKeyPress(key);
    EXPECT_EQ(handOff.count(), 1);
    EXPECT_EQ(page.focusedRow(), -1);
    EXPECT_EQ(page.currentRow, 0);
  }
  // A page without rows: nothing to focus, keys do nothing.
  FivePage empty(0, false);
  empty.show();
  EXPECT_EQ(empty.findFirstObject(), BaseWidget::kNoRow);
  EXPECT_EQ(empty.findLastObject(), BaseWidget::kNoRow);
  QSignalSpy clicked(&empty, SIGNAL(onItemClicked(int,QString,int)));
  for (eKeyIdentity key : {KEY_LEFT, KEY_RIGHT, KEY_OK}) empty.recvKeyPress(key);
  EXPECT_EQ(clicked.count(), 0);
}

TEST_F(Rows, OrderIndexDecidesTheFocusOrder) {
  FivePage page;
  page.show();
  // The stray row numbered 7 is never in the order.
  for (BaseFrame* row : page.rows) EXPECT_NE(row->orderIndex, 7);
  page.findFirstObject();
  // Six presses are more than the five listed rows need, so a stray that had slipped into the
  // order would be reached. Selecting 7 by number must not find it either.
  for (int i = 0; i < 6; ++i) page.recvKeyPress(KEY_DOWN);
  EXPECT_FALSE(FivePage::isDrawnFocused(page.built[5]));
  page.updateSelectItem(7);
  EXPECT_FALSE(FivePage::isDrawnFocused(page.built[5]));

  // A hidden row 0 that is selectable is still taken first (its flag only).
  page.built[0]->hide();
  // Entry and walking apply different rules to hidden row 0. findFirstObject takes it by its
  // selectable flag, while findPreviousObject(1) also looks at visibility, skips it and finds no
  // row.
  EXPECT_EQ(page.findFirstObject(), 0);
  EXPECT_EQ(page.findNextObject(0), 1);
  EXPECT_EQ(page.findPreviousObject(1), BaseWidget::kNoRow);

  // Rows built in any order are listed by their index; a shared index keeps both.
  page.built[3]->orderIndex = 1;
  // The order indexes are now 0, 1, 2, 1, 4. Sorting must be stable: the two rows numbered 1 keep
  // their order in built, so built[3] comes after built[1] and before built[2]. The gap at 3 does
  // not cut the list short.
  page.updateObjectList();
  ASSERT_EQ(page.rows.size(), 5);
  EXPECT_EQ(page.rows[1], page.built[1]);
  EXPECT_EQ(page.rows[2], page.built[3]);
  EXPECT_EQ(page.rows[3], page.built[2]);
  EXPECT_EQ(page.rows[4], page.built[4]);
}

// Both calls take away the focused look without forgetting the position, so a later return can go
// back to row 2. clearSelect() must also hide the tooltip, which would otherwise stay on the page
// with no row focused.
TEST_F(Rows, ClearAndCancelKeepTheCurrentRow) {
  FivePage page;
  page.show();
  page.built[2]->toolTipText = QStringLiteral("Switch");
  page.updateSelectItem(2);
  EXPECT_TRUE(page.toolTipLabel->isVisible());
  page.clearSelect();
  EXPECT_EQ(page.focusedRow(), -1);
  EXPECT_FALSE(page.toolTipLabel->isVisible());
  EXPECT_EQ(page.currentRow, 2);
  page.updateSelectItem(2);
  page.cancelFocus();
  EXPECT_EQ(page.focusedRow(), -1);
  EXPECT_EQ(page.currentRow, 2);
}

TEST_F(Rows, LeftRightAndOkActOnTheCurrentRow) {
  FivePage page;
  page.show();
  auto* choice = static_cast<ComboBoxCollection*>(page.built[1]);
  auto* onoff = static_cast<CheckBoxCollection*>(page.built[2]);
  QSignalSpy index(choice, SIGNAL(onCurrentIndexChanged(int)));
  QSignalSpy itemText(choice, SIGNAL(onCurrentItemChanged(QString)));
  QSignalSpy state(onoff, SIGNAL(onCurrentIndexChanged(bool)));
  QSignalSpy clicked(&page, SIGNAL(onItemClicked(int,QString,int)));
  QSignalSpy button(&page, SIGNAL(onButtonClicked(int)));

  page.updateSelectItem(1);
  const struct {
    eKeyIdentity key;
    const char* shown;
  } steps[] = {{KEY_LEFT, "High"}, {KEY_RIGHT, "Low"}, {KEY_RIGHT, "Mid"}};
  // The choice starts at index 0, so Left wraps round to High at index 2, Right wraps back to Low
  // at 0, and Right again gives Mid at 1. The spies are emptied before the key, which makes a
  // count of one mean one signal per press.
  for (const auto& s : steps) {
    index.clear();
    itemText.clear();
    page.recvKeyPress(s.key);
    EXPECT_EQ(choice->item(), QLatin1String(s.shown));
    ASSERT_EQ(index.count(), 1);
    ASSERT_EQ(itemText.count(), 1);
    EXPECT_EQ(index.at(0).at(0).toInt(), choice->currentIndex);
    EXPECT_EQ(itemText.at(0).at(0).toString(), QLatin1String(s.shown));
  }
  // OK on a choice row leaves the value alone and reports the row number, the whole item list
  // joined by slashes, and the current index, here 1 for Mid.
  page.recvKeyPress(KEY_OK);
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked.at(0).at(0).toInt(), 1);
  EXPECT_EQ(clicked.at(0).at(1).toString(), QStringLiteral("Low/Mid/High"));
  EXPECT_EQ(clicked.at(0).at(2).toInt(), 1);
  // setSelectIndex takes an index into the items and applies it to the current row, row 1 at this
  // point, so 2 selects High.
  page.setSelectIndex(2);
  EXPECT_EQ(choice->item(), QStringLiteral("High"));

  page.updateSelectItem(2);
  // Left and Right both flip an on/off row, whatever the direction. Three presses take it from off
  // through on and off to on.
  for (eKeyIdentity key : {KEY_LEFT, KEY_RIGHT, KEY_RIGHT}) {
    state.clear();
    const bool before = onoff->checkStatus;
    page.recvKeyPress(key);
    EXPECT_EQ(onoff->checkStatus, !before);
    ASSERT_EQ(state.count(), 1);
    EXPECT_EQ(state.at(0).at(0).toBool(), onoff->checkStatus);
    EXPECT_EQ(onoff->comboBox->textLabel->text(), onoff->checkStatus ? QStringLiteral(" ON") : QStringLiteral(" OFF"));
  }
  // The next two calls rely on the row being on: only then does setSelectIndex(1) ask for the
  // state it already has, which must stay silent.
  ASSERT_TRUE(onoff->checkStatus);
  state.clear();
  page.setSelectIndex(1);  // already on: nothing
  page.setSelectIndex(5);  // no such state: nothing
  EXPECT_EQ(state.count(), 0);
  page.setSelectIndex(0);
  EXPECT_EQ(state.count(), 1);
  EXPECT_FALSE(onoff->checkStatus);
  page.recvKeyPress(KEY_OK);
  // clicked was not emptied after the choice row's OK, so this press is entry 1. The states are
  // reported like choice items, off first, and index 0 therefore means off.
  ASSERT_EQ(clicked.count(), 2);
  EXPECT_EQ(clicked.at(1).at(0).toInt(), 2);
  EXPECT_EQ(clicked.at(1).at(1).toString(), QStringLiteral(" OFF/ ON"));
  EXPECT_EQ(clicked.at(1).at(2).toInt(), 0);

  page.updateSelectItem(3);
  page.recvKeyPress(KEY_OK);
  // Left must do nothing on a button row; the count stays at the one signal sent by OK.
  page.recvKeyPress(KEY_LEFT);
  ASSERT_EQ(button.count(), 1);
  EXPECT_EQ(button.at(0).at(0).toInt(), 3);
}

// Opens the editor of a text row for six input types and checks which signal leaves the page. Text
// and password rows show the default once OK has been pressed. The IP row passes its default in
// the signal and leaves the field empty, as do the number, date and time rows.
TEST_F(Rows, TextRowOpensItsEditorByType) {
  const struct {
    eLineEditType type;
    const char* signal;
    const char* shownAfter;
  } cases[] = {
      {LINE_EDIT_IP, SIGNAL(onIpaddressItemClicked(BaseLineEdit*,QString)), ""},
      {LINE_EDIT_NUMBER, SIGNAL(onNumberItemClicked(BaseLineEdit*,int,int,int)), ""},
      {LINE_EDIT_TEXT, SIGNAL(onTextItemClicked(BaseLineEdit*,int,bool)), "default"},
      {LINE_EDIT_PASSWORD, SIGNAL(onTextItemClicked(BaseLineEdit*,int,bool)), "default"},
      {LINE_EDIT_DATE, SIGNAL(onTimeItemClicked(eLineEditType)), ""},
      {LINE_EDIT_TIME, SIGNAL(onTimeItemClicked(eLineEditType)), ""},
  };
  for (const auto& c : cases) {
    FivePage page;
    page.show();
    auto* row = static_cast<LineEditCollection*>(page.built[0]);
    if (c.type == LINE_EDIT_NUMBER) {
      // The number type has its own overload. Its three values must come out of
      // onNumberItemClicked in the order they were given: 10, 600, 3.
      row->setInputFormat(c.type, 10, 600, 3);
    } else {
      row->setInputFormat(c.type, QStringLiteral("default"), 31);
    }
    EXPECT_EQ(row->lineEdit->maskEnabled, c.type == LINE_EDIT_PASSWORD);
    QSignalSpy opened(&page, c.signal);
    page.updateSelectItem(0);
    page.recvKeyPress(KEY_OK);
    ASSERT_EQ(opened.count(), 1) << c.type;
    const QList<QVariant> args = opened.at(0);
    if (c.type == LINE_EDIT_NUMBER) {
      EXPECT_EQ(args.at(0).value<BaseLineEdit*>(), row->lineEdit);
      EXPECT_EQ(args.at(1).toInt(), 10);
      EXPECT_EQ(args.at(2).toInt(), 600);
      EXPECT_EQ(args.at(3).toInt(), 3);
    } else if (c.type == LINE_EDIT_IP) {
      EXPECT_EQ(args.at(1).toString(), QStringLiteral("default"));
    } else if (c.type == LINE_EDIT_TEXT || c.type == LINE_EDIT_PASSWORD) {
      EXPECT_EQ(args.at(1).toInt(), 31);
      EXPECT_EQ(args.at(2).toBool(), c.type == LINE_EDIT_PASSWORD);
    } else {
      EXPECT_EQ(args.at(0).value<eLineEditType>(), c.type);
    }
    EXPECT_EQ(row->lineEdit->text(), QLatin1String(c.shownAfter)) << c.type;

    // A row whose input is off does nothing on OK, but still takes the focus.
    row->setAllowInput(false);
    // The field is emptied first because the earlier OK left "default" in text and password rows.
    // Finding it still empty afterwards shows that OK wrote nothing while input was off.
    row->lineEdit->clear();
    page.recvKeyPress(KEY_OK);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_TRUE(row->lineEdit->text().isEmpty());
  }
  // A click on the row opens the editor and reports the row.
  FivePage page;
  page.show();
  auto* row = static_cast<LineEditCollection*>(page.built[4]);
  row->setInputFormat(LINE_EDIT_IP, QStringLiteral("0.0.0.0"), 15);
  row->updateItem(QStringLiteral("10.0.0.1"));
  QSignalSpy ip(&page, SIGNAL(onIpaddressItemClicked(BaseLineEdit*,QString)));
  QSignalSpy clicked(&page, SIGNAL(onItemClicked(int,QString,int)));
  // A press without a release is enough, and it goes to the inner line edit, not to the row. The
  // page must still trace it to row 4, make that row current and focus it. A text row has no item
  // index and reports -1.
  QTest::mousePress(row->lineEdit, Qt::LeftButton);
  EXPECT_EQ(ip.count(), 1);
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked.at(0).at(1).toString(), QStringLiteral("10.0.0.1"));
  EXPECT_EQ(clicked.at(0).at(2).toInt(), -1);
  EXPECT_EQ(page.currentRow, 4);
  EXPECT_EQ(page.focusedRow(), 4);
}

TEST_F(Rows, ChoiceRowWithoutMatchingItem) {
  ComboBoxCollection row(nullptr);
  row.addItem(QStringLiteral("A/B/C"));
  row.setCurrentIndex(1);
  row.updateItem(QStringLiteral("Z"));
  // An unknown text drops the index to -1 but leaves the old item on show. From -1, next goes to
  // the first item, A, and previous goes to the last, C.
  EXPECT_EQ(row.currentIndex, -1);
  EXPECT_EQ(row.item(), QStringLiteral("B"));
  row.findNextItem();
  EXPECT_EQ(row.item(), QStringLiteral("A"));
  row.updateItem(QStringLiteral("Z"));
  row.findPreviousItem();
  EXPECT_EQ(row.item(), QStringLiteral("C"));
  // An empty item is ignored. Without that, the joined text would gain a stray slash before D.
  row.insertItem(QString());
  row.insertItem(QStringLiteral("D"));
  EXPECT_EQ(row.itemsText, QStringLiteral("A/B/C/D"));
  EXPECT_TRUE(row.isItemExist(QStringLiteral("D")));
  row.clearItem();
  EXPECT_TRUE(row.item().isEmpty());
  QSignalSpy index(&row, SIGNAL(onCurrentIndexChanged(int)));
  row.findNextItem();  // no items: nothing
  EXPECT_EQ(index.count(), 0);
  // clearItem() empties the items and the shown value but not itemsText, so that string cannot be
  // used to tell whether the row has items.
  EXPECT_EQ(row.itemsText, QStringLiteral("A/B/C/D"));
}

// The tooltip ends at the row's right edge and starts at its bottom. The row spans x 40 to 540 and
// y 100 to 150; a text 120 wide would sit at x 420, y 150. The width is measured with the padding
// blanks included, as they are part of the label's text.
TEST_F(Rows, TooltipRightAlignedUnderTheRow) {
  FivePage page;
  page.show();
  auto* row = page.built[0];
  row->setGeometry(40, 100, 500, 50);
  row->toolTipText = QStringLiteral("Device name");
  const int t = get_text_length(getNormalFontSize(Machine.resolution), QStringLiteral(" Device name "));
  ASSERT_GT(t, 0);
  page.updateSelectItem(0);
  EXPECT_TRUE(page.toolTipLabel->isVisible());
  EXPECT_EQ(page.toolTipLabel->text(), QStringLiteral(" Device name "));
  EXPECT_EQ(page.toolTipLabel->geometry(), QRect(540 - t, 150, t, 34));
  // QRect::right() is x + width - 1, so an edge at 540 reads as 539.
  EXPECT_EQ(page.toolTipLabel->geometry().right(), 539);

  // Inside a group frame the group's place is added.
  auto* group = new QFrame(&page);
  group->setObjectName(QStringLiteral("grpNtpServer"));
  group->setGeometry(20, 200, 600, 300);
  row->setParent(group);
  // setParent() hides a widget, so the row has to be shown again before it can be tested as a
  // visible row.
  row->show();
  page.updateObjectList();
  page.toolTipLabel->hide();
  page.updateSelectItem(0);
  // The row's place is now relative to the group at 20, 200: the right edge is 20 + 540 = 560 and
  // the bottom is 200 + 150 = 350.
  EXPECT_EQ(page.toolTipLabel->geometry(), QRect(560 - t, 350, t, 34));

  // No text, no tooltip; leaving the row hides it and keeps the focus.
  page.built[1]->toolTipText.clear();
  page.toolTipLabel->hide();
  page.updateSelectItem(1);
  EXPECT_FALSE(page.toolTipLabel->isVisible());
  page.updateSelectItem(0);
  QEvent leave(QEvent::Leave);
  // The event is sent straight to the row and reaches the page through its event filter, so the
  // test does not depend on where the mouse pointer is.
  QApplication::sendEvent(row, &leave);
  EXPECT_FALSE(page.toolTipLabel->isVisible());
  EXPECT_EQ(page.focusedRow(), 0);
  // Entering another row moves the focus there.
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(page.built[2], &enter);
  EXPECT_EQ(page.focusedRow(), 2);
}

// Checks the inner layout of a 500 by 50 row. Side by side, the control takes half the width, 250,
// and ends 10 before the right edge. Stacked heights use whole-number division, as in 50 / 3 = 16.
// The on/off row is given ALIGNMENT_OTHER and must still come out side by side.
TEST_F(Rows, RowGeometryByKindAndArrangement) {
  const int w = 500, h = 50;
  const struct {
    int kind;
    eObjAlignmentFlag align;
    QRect control, label;
  } cases[] = {
      {BaseFrame::TEXT_ROW, ALIGNMENT_SIDE_BY_SIDE, {240, 0, 250, 50}, {10, 0, 200, 33}},
      {BaseFrame::TEXT_ROW, ALIGNMENT_OTHER, {5, 20, 490, 15}, {5, 5, 490, 15}},
      {BaseFrame::CHOICE_ROW, ALIGNMENT_SIDE_BY_SIDE, {240, 0, 250, 50}, {10, 0, 200, 33}},
      {BaseFrame::CHOICE_ROW, ALIGNMENT_OTHER, {5, 16, 490, 16}, {5, 5, 500, 50}},
      {BaseFrame::ONOFF_ROW, ALIGNMENT_OTHER, {240, 0, 250, 50}, {10, 0, 200, 33}},
      {BaseFrame::BUTTON_ROW, ALIGNMENT_SIDE_BY_SIDE, {240, 0, 250, 50}, {10, 0, 200, 33}},
      {BaseFrame::BUTTON_ROW, ALIGNMENT_OTHER, {5, 16, 490, 16}, {5, 5, 500, 50}},
  };
  for (const auto& c : cases) {
    QWidget parent;
    BaseFrame* row = nullptr;
    QWidget* control = nullptr;
    switch (c.kind) {
      case BaseFrame::TEXT_ROW: {
        auto* r = new LineEditCollection(&parent);
        control = r->lineEdit;
        row = r;
        break;
      }
      case BaseFrame::CHOICE_ROW: {
        auto* r = new ComboBoxCollection(&parent);
        control = r->comboBox;
        row = r;
        break;
      }
      case BaseFrame::ONOFF_ROW: {
        auto* r = new CheckBoxCollection(&parent);
        control = r->comboBox;
        row = r;
        break;
      }
      default: {
        auto* r = new ButtonCollection(&parent);
        control = r->button;
        row = r;
        break;
      }
    }
    row->setLayout(30, 40, w, h, CONTEXT_SHOWN, c.align, 3);
    EXPECT_EQ(row->orderIndex, 3);
    EXPECT_EQ(row->geometry(), QRect(30, 40, w, h));
    // Control and label are placed relative to their row, so the row's own offset of 30, 40 must
    // not show up in these rectangles.
    EXPECT_EQ(control->geometry(), c.control) << c.kind << "/" << c.align;
    EXPECT_EQ(row->label->geometry(), c.label) << c.kind << "/" << c.align;
  }
  // Meter bars of a side-by-side text row: (250 - 20) / 3 = 76 wide.
  LineEditCollection text(nullptr);
  text.setLayout(0, 0, w, h, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 0);
  // The bars start 5 inside the control at x 240 and are 5 apart: 245, then 245 + 76 + 5 = 326,
  // then 407.
  EXPECT_EQ(text.meterBars[0]->geometry(), QRect(245, 43, 76, 5));
  EXPECT_EQ(text.meterBars[1]->geometry(), QRect(326, 43, 76, 5));
  EXPECT_EQ(text.meterBars[2]->geometry(), QRect(407, 43, 76, 5));

  // Label modes: 1 hides, 3 hides without placing it.
  text.label->setGeometry(1, 2, 3, 4);
  text.setContextMode(9, 9, 9, CONTEXT_HIDDEN_KEEP_GEOMETRY, ALIGNMENT_OTHER);
  EXPECT_TRUE(text.label->isHidden());
  // The odd rectangle set beforehand matches no computed layout, so finding it unchanged shows
  // that this mode did not place the label.
  EXPECT_EQ(text.label->geometry(), QRect(1, 2, 3, 4));
  text.setContextMode(9, 9, 9, CONTEXT_SHOWN_ALSO, ALIGNMENT_OTHER);
  EXPECT_FALSE(text.label->isHidden());
  EXPECT_EQ(text.label->geometry(), QRect(9, 5, 9, 9));
}

TEST_F(Rows, PageGeometryAndMetrics) {
  const struct {
    const char* resolution;
    QRect title, separator;
    QPoint origin;
    int top, height, gap, pitch, width, left;
  } cases[] = {
      {"HD 720P", {35, 0, 550, 40}, {35, 43, 750, 2}, {35, 45}, 20, 34, 14, 48, 710, 40},
      {"HD 1080P", {35, 0, 550, 80}, {35, 80, 710, 2}, {35, 82}, 30, 50, 20, 70, 620, 60},
  };
  for (const auto& c : cases) {
    // The theme is switched before the page is built, as the metrics follow the resolution. This
    // replaces the one chosen in SetUp.
    gui_test::UseTheme(QStringLiteral("gray_blue"), QLatin1String(c.resolution));
    FivePage page(0, false);
    // The constructor has already laid the page out at 1000 by 700. These calls repeat the work
    // for 800 by 600, the size the expected numbers belong to. Rows start right under the
    // separator, 43 + 2 = 45 at 720P, and the pitch is height plus gap, 34 + 14 = 48.
    page.updateGeometry(10, 20, 800, 600);
    page.updateLayoutInformation();
    EXPECT_EQ(page.geometry(), QRect(10, 20, 800, 600));
    EXPECT_EQ(page.titleLabel->geometry(), c.title) << c.resolution;
    EXPECT_EQ(page.separator->geometry(), c.separator) << c.resolution;
    EXPECT_EQ(page.getLocationPoint(), c.origin) << c.resolution;
    EXPECT_EQ(page.topMargin, c.top);
    EXPECT_EQ(page.rowHeight, c.height);
    EXPECT_EQ(page.rowGap, c.gap);
    EXPECT_EQ(page.rowPitch, c.pitch);
    EXPECT_EQ(page.rowWidth, c.width);
    EXPECT_EQ(page.leftMargin, c.left);
  }
}

// Classes are upper, lower, digit and special. Under six characters, or with fewer than three
// classes, the level is 0. Level 2 takes nine characters and three classes, one of them special;
// what remains is level 1. "abcdef12!" has nine with lower, digit and special, so 2; "Abcd12!x"
// has four classes but eight characters, so 1.
TEST_F(Rows, PasswordStrength) {
  const struct {
    const char* password;
    int level;
  } cases[] = {
      {"Ab1!x", 0},          // five characters, whatever they hold
      {"", 0},
      {"Abc123", 1},         // six: upper, lower, digit
      {"abcd1234", 0},       // two classes
      {"Abcdef123", 1},      // nine, three classes, no special
      {"abcdef12!", 2},      // nine with a special and two more classes
      {"Abcd12!x", 1},       // eight with a special: never above 1
      {"ABCDEF!!!", 0},      // upper and special only
      {"abc:::123", 0},      // a colon is no class
      {"abc\\\\\\123", 0},   // nor a backslash
      {"abc   123", 0},      // nor a blank
      {"abc\"\"\"123", 2},   // the double quote is special
      {"abc'''123", 2},
      {"ABC///123", 2},
      {"ab\xc3\xa9" "1EF", 1},   // an accented lower-case letter is lower
  };
  LineEditCollection row(nullptr);
  for (const auto& c : cases) {
    // Length counts characters, not bytes: the accented letter takes two bytes in UTF-8 but one
    // QChar, which makes that password six long and just enough for level 1.
    row.checkPwdStrong(QString::fromUtf8(c.password));
    EXPECT_EQ(row.pwdLevel, c.level) << c.password;
  }
  // Letters of no case are no class.
  row.checkPwdStrong(QString::fromUtf8("密碼密碼1a"));
  // Six characters pass the length rule, so the classes decide: a digit and a lower-case letter
  // make two, one short of level 1.
  EXPECT_EQ(row.pwdLevel, 0);
  const QString special = QStringLiteral("!@#$%^&*()-_=+`~|[{]};'\"<>,.?/");
  EXPECT_EQ(special.size(), 30);
  for (const QChar ch : special) EXPECT_TRUE(LineEditCollection::checkSpecialWord(QString(ch))) << ch.toLatin1();
  // The check accepts exactly one character, so two special signs together and the empty string
  // both fail.
  for (const char* s : {":", "\\", " ", "a", "!!", ""}) {
    EXPECT_FALSE(LineEditCollection::checkSpecialWord(QLatin1String(s))) << s;
  }
}

TEST_F(Rows, PasswordMeterFollowsTheText) {
  QWidget parent;
  // isVisible() is true only when the parents are shown too, so without this the bars would read
  // as invisible at any level.
  parent.show();
  auto* row = new LineEditCollection(&parent);
  row->setLayout(0, 0, 500, 50, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 0);
  row->show();
  QSignalSpy changed(row, SIGNAL(textChange(QString)));
  row->updateItem(QStringLiteral("abc"));
  EXPECT_EQ(changed.count(), 1);
  for (QLabel* bar : row->meterBars) EXPECT_FALSE(bar->isVisible());  // meter off

  row->setPwdStrong();
  const struct {
    const char* text;
    int shown;
    const char* colour;
  } steps[] = {{"", 1, "#E74C3C"}, {"Abc123", 2, "#E67E22"}, {"Abc123!xy", 3, "#2ECC71"}, {"ab", 1, "#E74C3C"}};
  for (const auto& s : steps) {
    // The first step leaves the text alone: it checks the bars as setPwdStrong() set them for the
    // "abc" already in the row. That is level 0, and the number of bars is the level plus one.
    // "Abc123" is level 1 with two bars, "Abc123!xy" level 2 with three.
    if (*s.text) row->updateItem(QLatin1String(s.text));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(row->meterBars[i]->isVisible(), i < s.shown) << s.text << " bar " << i;
      if (i < s.shown) {
        EXPECT_TRUE(row->meterBars[i]->styleSheet().contains(QLatin1String(s.colour)));
      }
    }
  }
  row->displayStrongLevel(7);  // no such level: nothing changes
  // The single bar is left over from the last step, "ab".
  EXPECT_TRUE(row->meterBars[0]->isVisible());
  EXPECT_FALSE(row->meterBars[1]->isVisible());
}

TEST_F(Rows, ButtonRowLooksAndSignals) {
  QWidget parent;
  auto* row = new ButtonCollection(&parent);
  // The row is not laid out in this test, so its number and the button's size are set by hand. The
  // signals must carry this 6.
  row->orderIndex = 6;
  row->button->resize(100, 30);
  QSignalSpy clicked(row, SIGNAL(onMouseClicked(int)));
  QSignalSpy enter(row, SIGNAL(onMouseEnter(int)));
  QTest::mouseClick(row->button, Qt::LeftButton);
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked.at(0).at(0).toInt(), 6);
  QEvent hover(QEvent::HoverEnter);
  QApplication::sendEvent(row->button, &hover);
  EXPECT_EQ(enter.count(), 1);

  row->setAllowInput(false);
  EXPECT_TRUE(row->button->styleSheet().contains(QLatin1String("rgba(226, 194, 179, 102)")));
  row->setFocus(true);
  // The disabled look wins over the focus, but the focus is remembered: once input is allowed
  // again, the focused colour appears without another setFocus(true).
  EXPECT_TRUE(row->button->styleSheet().contains(QLatin1String("rgba(226, 194, 179, 102)")));
  QTest::mouseClick(row->button, Qt::LeftButton);
  QApplication::sendEvent(row->button, &hover);
  // Neither count has moved since input was turned off, so a disabled button swallows both the
  // click and the hover.
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(enter.count(), 1);
  row->setAllowInput(true);
  EXPECT_TRUE(row->button->styleSheet().contains(QLatin1String("#CDC2B3")));
  row->setFocus(false);
  EXPECT_TRUE(row->button->styleSheet().contains(QLatin1String("#E2DCD4")));
}

}  // namespace
