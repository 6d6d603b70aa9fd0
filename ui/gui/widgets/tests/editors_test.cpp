// The keyboard's edit fields: the IPv4 field's correction and cursor jumps,
// the password field's masking, length limits, USB keys through QTest key
// clicks; the channel-number overlay.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <map>
#include <memory>

#include "core/MachineProperties.h"
#include "gui_test_support.h"
#include "widgets/InputEdits.h"

namespace {

// Feeds characters, backspaces and key clicks to the keyboard's edit fields and compares the
// results with tables of expected texts. A field has two faces: text() is what it shows and
// getValue() what it stands for, and they differ for stars in a password and for empty parts of an
// address. Each table case builds a fresh field, sets its start text with updateText, places the
// cursor or selection, then plays its keys one by one. Some tests place it through Select, which
// also refreshes the field's own record; others touch the field alone, to show that the record
// follows. The last test sends remote keys to the channel-number overlay and watches its signal.
class Editors : public ::testing::Test {
 protected:
  // Runs before each test body, so the theme is in place before a test creates its first widget.
  void SetUp() override { gui_test::UseTheme(QStringLiteral("gray_blue"), QStringLiteral("HD 1080P")); }
};

// Places the record as a mouse release over the field would.
void Select(BaseInputEdit* e, int start, int length) {
  // Length 0 stands for a plain cursor; a positive length selects from start onwards.
  if (length > 0) {
    e->setSelection(start, length);
  } else {
    e->setCursorPosition(start);
  }
  // Setting the cursor in code involves no mouse release, so the record is brought up to date by
  // hand.
  e->getSelectData();
}

TEST_F(Editors, IpFieldTyping) {
  const struct {
    const char* what;
    const char* start;
    // A cursor of -1 skips Select and leaves the cursor where updateText put it, which for an
    // empty field is 3, after the three dots.
    int cursor, selection;
    const char* keys;  // '<' backspace
    const char* text;
    int cursorAfter;  // -1: the edit is refused
    // Empty parts read as 255, so a shown 30... has the value 30.255.255.255.
    const char* value;
  } cases[] = {
      {"empty field", "", -1, 0, "", "...", 3, "255.255.255.255"},
      {"two digits", "", 0, 0, "30", "30...", 2, "30.255.255.255"},
      {"over 255 corrected, cursor jumps", "", 0, 0, "300", "255...", 4, "255.255.255.255"},
      {"three fields", "", 0, 0, "19216801", "192.168.0.1", 11, "192.168.0.1"},
      {"leading zero jumps at once", "", 0, 0, "0", "0...", 2, "0.255.255.255"},
      {"digit after a zero replaces it", "0...", 1, 0, "7", "7...", 2, "7.255.255.255"},
      {"fourth digit dropped", "123...", 3, 0, "4", "123...", 3, "123.255.255.255"},
      {"dot moves to the next field", "1.2.3.4", 0, 0, ".", "1.2.3.4", 2, "1.2.3.4"},
      {"dot in the last field goes to the start", "1.2.3.4", 6, 0, ".", "1.2.3.4", 0, "1.2.3.4"},
      {"backspace after a dot", "12.34..", 3, 0, "<", "1.34..", 1, "1.34.255.255"},
      {"backspace over a run of dots", "12...", 5, 0, "<", "1...", 1, "1.255.255.255"},
      {"backspace at the start", "1.2.3.4", 0, 0, "<", "1.2.3.4", 0, "1.2.3.4"},
      {"dot over a selection ignored", "12.34.5.6", 0, 2, ".", "12.34.5.6", -1, "12.34.5.6"},
      {"digit over a selection", "12.34.5.6", 3, 2, "9", "12.9.5.6", 4, "12.9.5.6"},
      {"selection with a dot not replaced", "12.34.5.6", 1, 3, "9", "12.34.5.6", -1, "12.34.5.6"},
      {"erase the whole text", "12.34.5.6", 0, 9, "<", "...", 0, "255.255.255.255"},
      {"erase a selection without dots", "12.34.5.6", 3, 2, "<", "12..5.6", 7, "12.255.5.6"},
      {"erase a selection with a dot kept", "12.34.5.6", 1, 3, "<", "12.34.5.6", -1, "12.34.5.6"},
      {"whole address typed over", "12.34.5.6", 0, 9, "10", "10...", 2, "10.255.255.255"},
      {"dot over the whole address", "12.34.5.6", 0, 9, ".", "...", 1, "255.255.255.255"},
      {"no letters in an address", "1.2.3.4", 7, 0, "x ", "1.2.3.4", 7, "1.2.3.4"},
  };
  for (const auto& c : cases) {
    IpEdit edit(nullptr);
    edit.updateText(QLatin1String(c.start));
    // Select runs after updateText, because its positions count in the text already shown.
    if (c.cursor >= 0) Select(&edit, c.cursor, c.selection);
    for (const char* k = c.keys; *k; ++k) {
      if (*k == '<') {
        edit.backSpaceText();
      } else {
        edit.insertChar(*k);
      }
    }
    EXPECT_EQ(edit.text(), QLatin1String(c.text)) << c.what;
    if (c.cursorAfter >= 0) {  // -1: refused, the selection stays
      EXPECT_EQ(edit.cursorPosition(), c.cursorAfter) << c.what;
      // The field keeps its own cursor record beside the widget's cursor. Both must agree after an
      // edit, or the next keycap would act at the wrong place.
      EXPECT_EQ(edit.cursorPos, c.cursorAfter) << c.what;
      EXPECT_EQ(edit.selectLength, 0) << c.what;
    } else {
      // A refused edit changes neither the text nor the recorded selection, so the selected part
      // can still be replaced or erased as a whole.
      EXPECT_EQ(edit.selectLength, c.selection) << c.what;
    }
    EXPECT_EQ(edit.getValue(), QLatin1String(c.value)) << c.what;
  }
  IpEdit edit(nullptr);
  edit.updateText(QStringLiteral("1.2.3.4"));
  edit.updateText(QStringLiteral("1.2.3.4.5"));  // too many dots: kept
  EXPECT_EQ(edit.text(), QStringLiteral("1.2.3.4"));
  // Returns the corrected text, or an empty string when nothing needs correcting, as for 25.
  // Values over 255 are capped, one leading zero is dropped per call (007 gives 07), and text that
  // is no number gives 0.
  EXPECT_EQ(IpEdit::validateIpField(QStringLiteral("256")), QStringLiteral("255"));
  EXPECT_EQ(IpEdit::validateIpField(QStringLiteral("007")), QStringLiteral("07"));
  EXPECT_EQ(IpEdit::validateIpField(QStringLiteral("x")), QStringLiteral("0"));
  EXPECT_EQ(IpEdit::validateIpField(QStringLiteral("25")), QString());
}

TEST_F(Editors, PasswordShowsStarsAndKeepsEveryCharacter) {
  TextEdit edit(nullptr);
  edit.inputType = LINE_EDIT_PASSWORD;
  // The last argument is the greatest number of characters; typing beyond it is dropped.
  edit.setInuptLimit(0, 0, 5);
  edit.updateText(QString());
  for (char ch : {'a', 'b', 'c'}) edit.insertChar(ch);
  // Only the character typed last is readable; the earlier ones have turned into stars.
  EXPECT_EQ(edit.text(), QStringLiteral("**c"));
  EXPECT_EQ(edit.getValue(), QStringLiteral("abc"));
  // Loading a text masks all of it, since none of it was just typed.
  edit.updateText(edit.getValue());
  EXPECT_EQ(edit.text(), QStringLiteral("***"));
  // In the middle: the typed character shows at its place.
  Select(&edit, 1, 0);
  edit.insertChar('X');
  EXPECT_EQ(edit.text(), QStringLiteral("*X**"));
  EXPECT_EQ(edit.getValue(), QStringLiteral("aXbc"));
  // The cursor stands after the X, so Y goes in before b and makes aXYbc, which fills the limit.
  edit.insertChar('Y');
  edit.insertChar('Z');  // past the length of 5: dropped
  EXPECT_EQ(edit.getValue(), QStringLiteral("aXYbc"));
  // A selection is replaced at any length.
  Select(&edit, 0, 2);
  // The field is full, yet the edit is accepted: two selected characters go and one comes, 5 - 2 +
  // 1 = 4.
  edit.insertChar('Q');
  EXPECT_EQ(edit.getValue(), QStringLiteral("QYbc"));
  EXPECT_EQ(edit.text(), QStringLiteral("Q***"));
  // Backspace removes from both; at the start it removes nothing.
  Select(&edit, 2, 0);
  // Removes the Y before the cursor, turning QYbc into Qbc; the stars have to lose one place too,
  // or later positions would no longer match the value.
  edit.backSpaceText();
  EXPECT_EQ(edit.getValue(), QStringLiteral("Qbc"));
  EXPECT_EQ(edit.text().size(), 3);
  Select(&edit, 0, 0);
  edit.backSpaceText();
  EXPECT_EQ(edit.getValue(), QStringLiteral("Qbc"));
  EXPECT_EQ(edit.text().size(), 3);
  Select(&edit, 1, 2);
  edit.backSpaceText();
  EXPECT_EQ(edit.getValue(), QStringLiteral("Q"));
  // Q was the last character typed, and erasing does not mask it again.
  EXPECT_EQ(edit.text(), QStringLiteral("Q"));  // the shown text shrinks with it
}

TEST_F(Editors, TextLengthLimit) {
  TextEdit edit(nullptr);
  edit.inputType = LINE_EDIT_TEXT;
  edit.setInuptLimit(0, 0, 31);
  // Thirty characters leave room for one more, so b is accepted and c is not.
  edit.updateText(QString(30, QLatin1Char('a')));
  edit.insertChar('b');
  edit.insertChar('c');  // the 32nd character
  EXPECT_EQ(edit.getValue(), QString(30, QLatin1Char('a')) + QLatin1Char('b'));
  Select(&edit, 0, 3);
  edit.insertChar('Z');
  // Three characters of the 31 are replaced by one: 31 - 3 + 1 = 29.
  EXPECT_EQ(edit.getValue().size(), 29);
  EXPECT_TRUE(edit.getValue().startsWith(QLatin1Char('Z')));
  EXPECT_EQ(edit.cursorPosition(), 1);
  // Types other than text, number and password take no characters.
  edit.inputType = LINE_EDIT_IP;
  edit.insertChar('x');
  EXPECT_EQ(edit.getValue().size(), 29);
}

// Shift gives the upper-case letter only without Control: Shift and Control with A type a small a.
// Keys with no character, such as F1 and the keypad Enter, leave the value empty.
TEST_F(Editors, UsbKeys) {
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* typed;  // empty: no character
  } cases[] = {
      {Qt::Key_A, Qt::ShiftModifier, "A"},
      {Qt::Key_A, Qt::NoModifier, "a"},
      {Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier, "a"},
      {Qt::Key_Z, Qt::NoModifier, "z"},
      {Qt::Key_5, Qt::NoModifier, "5"},
      {Qt::Key_Exclam, Qt::ShiftModifier, "!"},
      {Qt::Key_AsciiTilde, Qt::ShiftModifier, "~"},
      {Qt::Key_Space, Qt::NoModifier, " "},
      {Qt::Key_F1, Qt::NoModifier, ""},
      {Qt::Key_Enter, Qt::KeypadModifier, ""},
  };
  for (const auto& c : cases) {
    TextEdit edit(nullptr);
    edit.inputType = LINE_EDIT_TEXT;
    edit.setInuptLimit(0, 0, 10);
    QSignalSpy press(&edit, SIGNAL(send_keyboard_press()));
    QTest::keyClick(&edit, c.key, c.modifiers);
    EXPECT_EQ(edit.getValue(), QLatin1String(c.typed)) << c.key;
    // Every key press counts, the modifier keys QTest presses first too.
    const int modifierKeys = (c.modifiers & Qt::ShiftModifier ? 1 : 0) + (c.modifiers & Qt::ControlModifier ? 1 : 0);
    // Shift and Control with A therefore count 3 presses, and F1 counts 1 although it types
    // nothing.
    EXPECT_EQ(press.count(), 1 + modifierKeys) << c.key;
  }
  // Pins the size of the key map, so a key added or removed there needs this number changed too.
  EXPECT_EQ(BaseInputEdit::keyMap().size(), 68);

  TextEdit edit(nullptr);
  edit.inputType = LINE_EDIT_TEXT;
  edit.setInuptLimit(0, 0, 10);
  QSignalSpy enter(&edit, SIGNAL(send_enter_form_keyboard()));
  QSignalSpy escape(&edit, SIGNAL(send_escape_from_keyboard()));
  QTest::keyClicks(&edit, QStringLiteral("abc"));
  // Two steps left from the end of abc put the cursor after a, so BackSpace erases that a. One
  // step right then stands between b and c, where the x goes.
  QTest::keyClick(&edit, Qt::Key_Left);
  QTest::keyClick(&edit, Qt::Key_Left);
  QTest::keyClick(&edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.getValue(), QStringLiteral("bc"));
  QTest::keyClick(&edit, Qt::Key_Right);
  QTest::keyClick(&edit, Qt::Key_X);
  EXPECT_EQ(edit.getValue(), QStringLiteral("bxc"));
  QTest::keyClick(&edit, Qt::Key_Return);
  QTest::keyClick(&edit, Qt::Key_Escape);
  // Return and Escape each send their own signal exactly once.
  EXPECT_EQ(enter.count(), 1);
  EXPECT_EQ(escape.count(), 1);
}

// What a field shows selected, or where it shows its cursor, is what the next
// keycap acts on, however it came there (the keyboard's opening selects the
// whole text when its window takes the focus): the record follows the field.
TEST_F(Editors, KeycapsActOnWhatTheFieldShows) {
  enum Kind { IP, NUMBER, TEXT, PASSWORD };
  const struct {
    const char* what;
    Kind kind;
    const char* start;
    int from, length;  // shown selected; length 0: the cursor there
    const char* keys;  // '<' backspace
    const char* value;
  } cases[] = {
      {"address typed over", IP, "192.168.0.100", 0, 13, "10.77.0.1", "10.77.0.1"},
      {"address erased", IP, "192.168.0.100", 0, 13, "<", "255.255.255.255"},
      {"one field typed over", IP, "192.168.0.100", 4, 3, "5", "192.5.0.100"},
      {"port at its length typed over", NUMBER, "10000", 0, 5, "8080", "8080"},
      {"port erased", NUMBER, "10000", 0, 5, "<", ""},
      {"name typed over", TEXT, "cam2", 0, 4, "Frontdoor", "Frontdoor"},
      {"part of a name typed over", TEXT, "abcdef", 2, 2, "Z", "abZef"},
      {"cursor inside a name", TEXT, "abcd", 2, 0, "X", "abXcd"},
      {"password typed over", PASSWORD, "secret", 0, 6, "Gate", "Gate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Held by the base type, so one loop plays the keys for both kinds of field.
    std::unique_ptr<BaseInputEdit> edit;
    if (c.kind == IP) {
      edit.reset(new IpEdit(nullptr));
    } else {
      // The type and limit are set through the TextEdit pointer before the base pointer takes
      // ownership.
      auto* text = new TextEdit(nullptr);
      text->inputType = c.kind == NUMBER ? LINE_EDIT_NUMBER : c.kind == TEXT ? LINE_EDIT_TEXT : LINE_EDIT_PASSWORD;
      // The port's limit equals the length of 10000, so typing 8080 over it works only if the
      // selection goes before the limit is applied.
      text->setInuptLimit(0, 0, c.kind == NUMBER ? 5 : 63);
      edit.reset(text);
    }
    edit->updateText(QLatin1String(c.start));
    // On the field only: no mouse release refreshes the record.
    if (c.length > 0) {
      edit->setSelection(c.from, c.length);
    } else {
      edit->setCursorPosition(c.from);
    }
    // Only the first key meets the selection; the following ones go in at the cursor it leaves.
    // Over 10000 the field passes through 8, 80 and 808 to 8080.
    for (const char* k = c.keys; *k; ++k) {
      if (*k == '<') {
        edit->backSpaceText();
      } else {
        edit->insertChar(*k);
      }
    }
    EXPECT_EQ(edit->getValue(), QLatin1String(c.value));
  }
}

// The keys of a USB keyboard in the address field as in the text field: what
// they type, erase and move; an address typed with its dots (a dot right
// after the cursor jumped past a full field is that jump's). The keys: '<' BackSpace, '>' Delete, '^' Home,
// '$' End, '[' Left, ']' Right, '*' the whole text selected on the field (as
// the keyboard's opening does); any other character typed.
TEST_F(Editors, UsbKeysInTheAddressAndTextFields) {
  const struct {
    const char* what;
    bool ip;
    const char* start;
    // A dot typed right after a jump is swallowed: 192 has already moved to the next part, so its
    // dot must not skip another. Moving left and right in between ends that, and the dot then
    // counts, which is why ^192[].1 gives 192..1. with the second part empty.
    const char* keys;
    // Compared with text(), not getValue(), so an erased part shows as empty instead of 255.
    const char* shown;
  } cases[] = {
      {"address typed", true, "", "^10.77.0.1", "10.77.0.1"},
      {"full fields typed with their dots", true, "", "^192.168.100.255", "192.168.100.255"},
      {"a dot after the cursor moved on its own", true, "", "^192[].1", "192..1."},
      {"address typed over", true, "192.168.0.100", "*10.77.0.1", "10.77.0.1"},
      {"address end erased", true, "192.168.0.100", "$<<<", "192.168.0."},
      {"address start deleted", true, "192.168.0.100", "^>", "92.168.0.100"},
      {"delete steps over the dot", true, "192.168.0.100", "^]]]>", "192.68.0.100"},
      {"delete at the end", true, "1.2.3.4", "$>", "1.2.3.4"},
      {"typed after left", true, "1.2.3.4", "$[[5", "1.2.35.4"},
      {"end leaves the selection", true, "1.2.3.4", "*$<", "1.2.3."},
      {"delete over the whole address", true, "1.2.3.4", "*>", "..."},
      {"no letters", true, "1.2.3.4", "x", "1.2.3.4"},
      {"name typed over", false, "cam2", "*Frontdoor", "Frontdoor"},
      {"name start deleted", false, "abc", "^>", "bc"},
      {"name middle deleted", false, "abc", "^]>", "ac"},
      {"name typed at the start", false, "abc", "^x", "xabc"},
      {"end leaves the name's selection", false, "cam2", "*$x", "cam2x"},
      {"delete at the end of a name", false, "abc", "$>", "abc"},
      {"delete over a selected name", false, "abc", "*>", ""},
  };
  const std::map<char, Qt::Key> named = {{'<', Qt::Key_Backspace}, {'>', Qt::Key_Delete}, {'^', Qt::Key_Home},
                                         {'$', Qt::Key_End},       {'[', Qt::Key_Left},   {']', Qt::Key_Right}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<BaseInputEdit> edit;
    if (c.ip) {
      edit.reset(new IpEdit(nullptr));
    } else {
      auto* text = new TextEdit(nullptr);
      text->inputType = LINE_EDIT_TEXT;
      // Ten characters are enough for the longest name in the table, Frontdoor with nine.
      text->setInuptLimit(0, 0, 10);
      edit.reset(text);
    }
    edit->updateText(QLatin1String(c.start));
    for (const char* k = c.keys; *k; ++k) {
      if (*k == '*') {
        // Selects on the field directly, without going through a key or the mouse.
        edit->selectAll();
      } else if (named.count(*k) != 0) {
        QTest::keyClick(edit.get(), named.at(*k));
      } else {
        const QChar ch = QLatin1Char(*k);
        // A capital is sent as its small letter with Shift held, as a real keyboard does: F
        // becomes Shift with f.
        QTest::keyClick(edit.get(), ch.toLower().toLatin1(), ch.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
      }
    }
    EXPECT_EQ(edit->text(), QLatin1String(c.shown));
  }
}

TEST_F(Editors, ChannelNumberOverlay) {
  const struct {
    std::vector<eKeyIdentity> keys;
    // The signal carries the typed number less one, so 5 gives 4. Numbers outside 1 to 9, and OK
    // with no digit, give -1.
    int result;  // -2: nothing emitted
    const char* shown;
  } cases[] = {
      {{KEY_NUMERIC_1, KEY_NUMERIC_2, KEY_OK}, -1, "12"},
      {{KEY_NUMERIC_5, KEY_OK}, 4, "5"},
      {{KEY_NUMERIC_9, KEY_OK}, 8, "9"},
      {{KEY_NUMERIC_0, KEY_OK}, -1, "0"},
      {{KEY_OK}, -1, ""},
      {{KEY_ALTERASE}, -2, ""},
      {{KEY_NUMERIC_1, KEY_NUMERIC_2, KEY_NUMERIC_3, KEY_NUMERIC_4}, -2, "123"},
      {{KEY_NUMERIC_1, KEY_NUMERIC_2, KEY_ALTERASE, KEY_OK}, 0, "1"},
      {{KEY_NUMERIC_3, KEY_UP, KEY_OK}, 2, "3"},
  };
  for (const auto& c : cases) {
    InputNumberWidget overlay(nullptr);
    EXPECT_EQ(overlay.numberLabel->text(), QStringLiteral("1"));
    // The 9 is the highest number accepted: 9 itself yields 8, while 12 yields -1.
    overlay.setValue(7, 9);
    QSignalSpy result(&overlay, SIGNAL(onInputNumberScuess(int)));
    for (eKeyIdentity k : c.keys) {
      // Sent ahead of each press, so a release that did act would show up as a doubled digit.
      overlay.recvIrPressEvent(gui_test::RemoteKey(k, KEY_STATE_RELEASED));  // ignored
      overlay.recvIrPressEvent(gui_test::RemoteKey(k));
    }
    EXPECT_EQ(overlay.numberLabel->text(), QLatin1String(c.shown));
    if (c.result == -2) {
      // No OK was pressed in these cases, so nothing may be sent, even after three digits are in
      // and a fourth has been dropped.
      EXPECT_EQ(result.count(), 0);
    } else {
      // ASSERT, because the next line reads the first recorded signal and needs one to exist.
      ASSERT_EQ(result.count(), 1);
      EXPECT_EQ(result.at(0).at(0).toInt(), c.result);
    }
  }
}

}  // namespace
