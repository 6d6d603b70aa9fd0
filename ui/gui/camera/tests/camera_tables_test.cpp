// The camera setup's widgets offscreen: the search table's paging, remote
// moves, sorting, locking and marking; the window tables' moves, edits and
// drags; the channel-move and sort boxes driven by remote keys and the
// mouse; the search menu; the search progress box.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "INIUtility.h"
#include "camera/CameraSearchMenu.h"
#include "camera/CameraTables.h"
#include "camera/MsgBoxDataSort.h"
#include "camera/MsgBoxEditChannel.h"
#include "camera/SearchProgressDialog.h"
#include "core/MachineProperties.h"
#include "gui_test_support.h"

using gui_test::RemoteKey;

namespace {

// The expected colours: grey for the text of a locked row, blue for the background of a marked
// one.
const QColor kGrey(100, 100, 100);
const QColor kBlue(0, 128, 255);

// macTail is the last byte of the MAC, so the default gives the text 001A2B3C4D01. Nodes that
// leave it out share one MAC and differ by IP or camera index only.
_SEL_EXTRA_NODE_ Node(const char* name, const char* ip, int camera, uint8_t macTail = 1) {
  _SEL_EXTRA_NODE_ node{};
  std::strncpy(node.node.connect.name, name, sizeof node.node.connect.name - 1);
  std::strncpy(node.node.connect.ip, ip, sizeof node.node.connect.ip - 1);
  node.node.connect.camera_index = static_cast<uint32_t>(camera);
  const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, macTail};
  std::memcpy(node.node.camera.mac, mac, 6);
  return node;
}

// n cameras "cam 00".."cam nn" at 10.0.0.(i+1).
QList<_SEL_EXTRA_NODE_> Cameras(int n) {
  QList<_SEL_EXTRA_NODE_> list;
  for (int i = 0; i < n; ++i) {
    char name[32], ip[32];
    std::snprintf(name, sizeof name, "cam %02d", i);
    std::snprintf(ip, sizeof ip, "10.0.0.%d", i + 1);
    list.append(Node(name, ip, 0, static_cast<uint8_t>(i)));
  }
  return list;
}

class CameraWidgets : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine = MachineProperties();
    gui_test::UseTheme(QStringLiteral("gray_blue"), QStringLiteral("HD 1080P"));
  }
  // The runner is static and outlives a test. The tests install lambdas that hold references to
  // their local variables, so it has to be cleared before another test can start a drag.
  void TearDown() override { BaseTableWidget::setDragRunner(nullptr); }
};

// A search table of 20 rows per page, sized so that a page fills it.
struct SearchFixture {
  QWidget window;
  SearchTableWidget* table;
  QList<_SEL_EXTRA_NODE_> found, manual, selected;

  SearchFixture() {
    window.resize(1200, 800);
    table = new SearchTableWidget(&window);
    // 630 pixels: a header of 30 and 20 rows of 30 each.
    table->setGeometry(0, 0, 1000, 30 + 20 * 30);
    table->rowsPerPage = 20;
    table->verticalHeader()->setDefaultSectionSize(30);
    table->horizontalHeader()->setFixedHeight(30);
    table->createHeader({QStringLiteral("Name"), QStringLiteral("IP"), QStringLiteral("MAC"),
                         QStringLiteral("Camera")});
  }
  void Fill() { table->updateData(&found, &manual, &selected); }
  // The point is in viewport coordinates, which is what mouse events sent to the viewport expect.
  QPoint CellCenter(int row, int column = 0) const {
    return table->visualRect(table->model()->index(row, column)).center();
  }
  QStringList Column(int column) const {
    QStringList texts;
    for (int r = 0; r < table->dataCount; ++r) {
      const QTableWidgetItem* cell = table->item(r, column);
      texts << (cell != nullptr ? cell->text() : QStringLiteral("<none>"));
    }
    return texts;
  }
};

// A move with the left button held, the way a mouse delivers it.
void DragMove(QWidget* viewport, QPoint to) {
  // A move changes no button, so the button argument is NoButton and the held one appears in the
  // button mask. sendEvent() returns after the event is handled, so a drag started by it is over
  // when this function returns.
  QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
}

// ---- search table: filling and paging ----

TEST_F(CameraWidgets, SearchTableFillsWholePagesAndReportsThem) {
  // Pages are the camera count divided by 20, rounded up, and the table is padded to whole pages:
  // 21 cameras give 2 pages and 40 rows, 40 + 5 give 3 pages and 60 rows. Without cameras the page
  // is reported as 0, not 1.
  struct Case {
    int found, manual;
    int pages, rows, page;
  } cases[] = {{0, 0, 0, 0, 0}, {20, 0, 1, 20, 1}, {21, 0, 2, 40, 1}, {40, 5, 3, 60, 1}, {0, 3, 1, 20, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.found << " found, " << c.manual << " manual");
    SearchFixture f;
    f.found = Cameras(c.found);
    for (int i = 0; i < c.manual; ++i) f.manual.append(Node("manual", "192.168.9.9", i));
    // Must exist before Fill(), which sends the report that is checked.
    QSignalSpy slider(f.table, SIGNAL(onSliderChanged(int, int)));
    f.Fill();
    EXPECT_EQ(f.table->pageCount, c.pages);
    EXPECT_EQ(f.table->rowCount(), c.rows);
    EXPECT_EQ(f.table->tableRows, c.rows);
    EXPECT_EQ(f.table->dataCount, c.found + c.manual);
    // ASSERT rather than EXPECT, because the lines below read the first report.
    ASSERT_EQ(slider.count(), 1);
    EXPECT_EQ(slider.at(0).at(0).toInt(), c.page);
    EXPECT_EQ(slider.at(0).at(1).toInt(), c.pages);
    // Data rows have four cells, the padding of the last page none.
    for (int r = 0; r < f.table->rowCount(); ++r) {
      // With 21 cameras, rows 0 to 20 have cells and rows 21 to 39 have none.
      const bool data = r < c.found + c.manual;
      EXPECT_EQ(f.table->item(r, 0) != nullptr, data) << "row " << r;
      EXPECT_EQ(f.table->item(r, 3) != nullptr, data) << "row " << r;
    }
  }
}

TEST_F(CameraWidgets, SearchRowShowsNameAddressMacAndCameraNumberManualAfterFound) {
  SearchFixture f;
  f.found.append(Node("Gate", "10.77.0.1", 0, 0xEF));
  f.manual.append(Node("Hall-East", "192.168.1.20", 3, 0x0A));
  f.Fill();
  const QStringList row0 = {f.table->item(0, 0)->text(), f.table->getIpaddress(0), f.table->getMac(0),
                            f.table->getCameraIdx(0)};
  // The camera index is stored from 0 and shown from 1: index 0 reads "Camera 1", and index 3 in
  // the next row reads "Camera 4". The MAC is written in upper-case hex without separators.
  EXPECT_EQ(row0, (QStringList{"Gate", "10.77.0.1", "001A2B3C4DEF", "Camera 1"}));
  EXPECT_EQ(f.table->item(1, 0)->text(), QStringLiteral("Hall-East"));
  EXPECT_EQ(f.table->getCameraIdx(1), QStringLiteral("Camera 4"));
  QSignalSpy tips(f.table, SIGNAL(onToolTips(QString)));
  f.table->mycellEntered(1, 2);
  f.table->mycellEntered(5, 0);  // no camera there
  ASSERT_EQ(tips.count(), 1);
  // The tip joins name, IP, MAC and camera with minus signs, the same form in which window tables
  // hold their rows.
  EXPECT_EQ(tips.at(0).at(0).toString(), QStringLiteral("Hall-East-192.168.1.20-001A2B3C4D0A-Camera 4"));
}

TEST_F(CameraWidgets, PagingStopsAtBothEndsAndClearsMarks) {
  SearchFixture f;
  f.window.show();
  // 45 cameras give three pages that begin at rows 0, 20 and 40, the last one with 5 cameras.
  f.found = Cameras(45);
  f.Fill();
  QSignalSpy slider(f.table, SIGNAL(onSliderChanged(int, int)));
  // Returns the pages reported since the last call and empties the spy, so each check sees only
  // the calls made just before it.
  auto pages = [&] {
    QList<int> shown;
    for (const QList<QVariant>& args : slider) shown << args.at(0).toInt();
    slider.clear();
    return shown;
  };
  f.table->pageUp();  // first page: nothing
  EXPECT_EQ(pages(), QList<int>());
  f.table->pageDown();
  f.table->pageDown();
  f.table->pageDown();  // already on the last page: nothing
  EXPECT_EQ(pages(), (QList<int>{2, 3}));
  EXPECT_EQ(f.table->shownPage, 3);
  // The position counts rows, not pixels: page 3 begins at (3 - 1) * 20 = 40.
  EXPECT_EQ(f.table->scrollPosition(), 40);
  f.table->pageBottom();  // always reports
  EXPECT_EQ(pages(), QList<int>{3});
  f.table->pageUp();
  EXPECT_EQ(pages(), QList<int>{2});
  EXPECT_EQ(f.table->scrollBar->value(), 20);

  f.table->allowMultiSelect(true);
  // Rows 21 and 22 lie on page 2, the page shown at this point. Turning the page must drop both
  // the marks and the list of chosen rows, so no hidden row stays chosen.
  f.table->setRowFocus(21);
  f.table->setRowFocus(22);
  ASSERT_TRUE(f.table->isMarked(21));
  f.table->pageDown();
  EXPECT_FALSE(f.table->isMarked(21));
  EXPECT_FALSE(f.table->isMarked(22));
  EXPECT_TRUE(f.table->chosenRows.isEmpty());

  // The wheel pages too and reports the table as touched.
  QSignalSpy touched(f.table, SIGNAL(onMouseClicked(int)));
  // A positive angle delta of 120 is one wheel step away from the user, so the table goes back
  // from page 3 to page 2.
  QWheelEvent up(QPointF(10, 40), f.table->viewport()->mapToGlobal(QPoint(10, 40)), QPoint(), QPoint(0, 120),
                 Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(f.table->viewport(), &up);
  EXPECT_EQ(f.table->shownPage, 2);
  EXPECT_EQ(touched.count(), 1);

  // An empty table pages nowhere; the bottom still reports 0 / 0.
  f.found.clear();
  f.Fill();
  slider.clear();
  f.table->pageDown();
  f.table->pageUp();
  f.table->pageBottom();
  // One report from three calls: paging down and up send nothing without pages, while pageBottom()
  // still sends its own.
  ASSERT_EQ(slider.count(), 1);
  EXPECT_EQ(slider.at(0).at(0).toInt(), 0);
  EXPECT_EQ(slider.at(0).at(1).toInt(), 0);
}

TEST_F(CameraWidgets, RemoteMovesWrapOnFullPagesOnly) {
  struct Case {
    int page, from;
    bool down;
    int to;
  } cases[] = {
      {1, 19, true, 0},   // full page: past the last row to the first
      {1, 0, false, 19},  // and back
      {1, 5, true, 6},   {1, 5, false, 4},
      {3, 44, true, 44},  // last camera of a short page: stays
      {3, 40, false, 40}, // first row of a short page: stays
      {3, 42, false, 41}, {3, 43, true, 44},
  };
  // Page 3 holds cameras in rows 40 to 44 only. Wrapping there would have to skip the padding
  // rows, so the expected behaviour is to stay at either end; page 1 is full and wraps between 0
  // and 19.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << " row " << c.from << (c.down ? " down" : " up"));
    SearchFixture f;
    f.found = Cameras(45);
    f.Fill();
    // The page has to be reached before select mode is turned on, because select mode picks the
    // first row of the page shown then.
    for (int p = 1; p < c.page; ++p) f.table->pageDown();
    f.table->setSelectMode(true);
    EXPECT_EQ(f.table->activeRow, 20 * (c.page - 1));  // the page's first row
    f.table->clearSelection();
    // Replaces the row that select mode picked by the row of the case, both as active row and as
    // visible selection, as if the remote had moved there.
    f.table->activeRow = c.from;
    f.table->setItemSelection(c.from);
    if (c.down) {
      f.table->nextItem();
    } else {
      f.table->previousItem();
    }
    EXPECT_EQ(f.table->activeRow, c.to);
    EXPECT_TRUE(f.table->item(c.to, 3)->isSelected());
    // Where the row stays, from and to are the same and it must remain selected, so this check
    // applies to real moves only.
    if (c.to != c.from) {
      EXPECT_FALSE(f.table->item(c.from, 0)->isSelected());
    }
  }
}

TEST_F(CameraWidgets, SelectModeOnAnEmptySearchTableChoosesNoRow) {
  SearchFixture f;
  f.Fill();
  f.table->setSelectMode(true);
  // State 2 is select mode and state 1 is focus without selection. An activeRow of -1 means no
  // row, and moving from it must not produce a row index.
  EXPECT_EQ(f.table->tableState, 2);
  EXPECT_EQ(f.table->activeRow, -1);
  f.table->nextItem();
  f.table->previousItem();
  EXPECT_EQ(f.table->activeRow, -1);
  f.table->setSelectMode(false);
  EXPECT_EQ(f.table->tableState, 1);
}

// ---- search table: sorting ----

TEST_F(CameraWidgets, HeaderClicksSortAscendingThenDescendingButNotInTheMenuSquare) {
  SearchFixture f;
  f.window.show();
  f.found.append(Node("bravo", "10.0.0.3", 0));
  f.found.append(Node("alpha", "10.0.0.1", 0));
  f.found.append(Node("charlie", "10.0.0.2", 0));
  f.Fill();  // 3 cameras and 17 rows without cells
  QSpreadsheetHeaderView* header = f.table->headerView;
  // A point 40 pixels left of the section's centre, still inside the section but away from the
  // small menu square.
  auto sectionPoint = [&](int section) { return header->sectionRect(section).center() - QPoint(40, 0); };
  QSignalSpy touched(f.table, SIGNAL(onMouseClicked(int)));

  // The steps build on each other, as the table is not refilled between them. A second click on
  // the same section turns the order round (1 is descending), and a click on another section
  // starts ascending again.
  struct Step {
    int section;
    bool inMenuSquare;
    int key, order;
    QStringList ips;
  } steps[] = {
      {1, false, 1, 0, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
      {1, false, 1, 1, {"10.0.0.3", "10.0.0.2", "10.0.0.1"}},
      {0, false, 0, 0, {"10.0.0.1", "10.0.0.3", "10.0.0.2"}},  // alpha, bravo, charlie
      {1, true, 0, 0, {"10.0.0.1", "10.0.0.3", "10.0.0.2"}},   // no sort
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "section " << s.section << (s.inMenuSquare ? " menu square" : ""));
    const QPoint at = s.inMenuSquare ? header->buttonMenuRect(s.section).center() : sectionPoint(s.section);
    // The last step clicks in section 1 while the table is sorted by section 0: key and order must
    // stay at 0 and 0.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(f.table->keyValue(), s.key);
    EXPECT_EQ(f.table->sortOrderType(), s.order);
    EXPECT_EQ(f.Column(1), s.ips);
    // Rows without cells stay below the cameras.
    EXPECT_EQ(f.table->item(3, 0), nullptr);
  }
  // The click in the menu square counts too: it does not sort, but it still reports the table as
  // touched.
  EXPECT_EQ(touched.count(), 4);
  // A refill shows list order and the header keeps its key and order, which
  // the owner re-applies.
  f.table->setDataOrderMode(1, 1);
  f.Fill();
  EXPECT_EQ(f.Column(1), (QStringList{"10.0.0.3", "10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(f.table->keyValue(), 1);
  EXPECT_EQ(f.table->sortOrderType(), 1);
  // The order comes first and the key column second, so (1, 1) means descending by IP.
  f.table->setDataOrderMode(f.table->sortOrderType(), f.table->keyValue());
  EXPECT_EQ(f.Column(1), (QStringList{"10.0.0.3", "10.0.0.2", "10.0.0.1"}));
  EXPECT_EQ(header->buttonMenuRect(1).size(), QSize(13, 13));
  EXPECT_EQ(header->prevRect(0).size(), QSize(13, 13));

  // A window table's header sorts nothing.
  SelectTableWidget window(&f.window, 2);
  window.setGeometry(0, 700, 300, 200);
  window.createHeader({QStringLiteral("Grid 2")});
  window.addItem(QStringLiteral("b-10.0.0.2-001A2B3C4D01-Camera 1"));
  window.addItem(QStringLiteral("a-10.0.0.1-001A2B3C4D01-Camera 1"));
  window.show();
  // The rows were added as b, then a, so a sort would bring a to the top.
  QTest::mouseClick(window.horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  EXPECT_EQ(window.item(0, 0)->text().left(1), QStringLiteral("b"));
}

// ---- search table: locking and marking ----

TEST_F(CameraWidgets, CameraInAWindowIsLockedGreyUnmarkableAndUndraggable) {
  SearchFixture f;
  f.window.show();
  f.found.append(Node("found name", "10.0.0.1", 0));
  f.found.append(Node("other camera", "10.0.0.1", 1));  // same address, another camera
  f.found.append(Node("plain", "10.0.0.3", 0));
  // Matches row 0 in IP, MAC and camera index. Row 1 differs from it in the index only and row 2
  // in the IP only, and neither of them may be locked.
  f.selected.append(Node("Entrance", "10.0.0.1", 0));
  f.Fill();
  EXPECT_EQ(f.table->item(0, 0)->text(), QStringLiteral("Entrance"));
  EXPECT_TRUE(f.table->isLockStatus(0));
  EXPECT_EQ(f.table->item(0, 3)->foreground().color(), kGrey);
  EXPECT_FALSE(f.table->isLockStatus(1));
  EXPECT_EQ(f.table->item(1, 0)->text(), QStringLiteral("other camera"));

  // The runner stands in for the real drag and counts the attempts; a locked row must not get that
  // far.
  int drags = 0;
  BaseTableWidget::setDragRunner([&](QDrag*) {
    ++drags;
    return Qt::MoveAction;
  });
  QTest::mousePress(f.table->viewport(), Qt::LeftButton, Qt::NoModifier, f.CellCenter(0));
  // 60 pixels is more than Qt's default start distance of 10, so only the lock can prevent the
  // drag.
  DragMove(f.table->viewport(), f.CellCenter(0) + QPoint(60, 0));
  QTest::mouseRelease(f.table->viewport(), Qt::LeftButton, Qt::NoModifier, f.CellCenter(0) + QPoint(60, 0));
  EXPECT_EQ(drags, 0);

  // Multiple selection: clicks mark and unmark, the locked row never.
  f.table->allowMultiSelect(true);
  for (int row : {0, 2, 1}) QTest::mouseClick(f.table->viewport(), Qt::LeftButton, Qt::NoModifier, f.CellCenter(row));
  // Chosen rows are kept in the order of the clicks, not by row number. The click on locked row 0
  // leaves no trace.
  EXPECT_EQ(f.table->chosenRows, (QList<int>{2, 1}));
  EXPECT_FALSE(f.table->isMarked(0));
  EXPECT_TRUE(f.table->isMarked(2));
  EXPECT_EQ(f.table->item(2, 3)->background().color(), kBlue);
  // The focus is on the row marked last, which is row 1 after the clicks on 0, 2 and 1.
  EXPECT_TRUE(f.table->isRowFocus(1));
  QTest::mouseClick(f.table->viewport(), Qt::LeftButton, Qt::NoModifier, f.CellCenter(2));
  EXPECT_EQ(f.table->chosenRows, QList<int>{1});
  EXPECT_FALSE(f.table->isMarked(2));

  // Unlocked by its keys, the row can be marked.
  f.table->unLockStatus(QStringLiteral("10.0.0.1"), QStringLiteral("001A2B3C4D01"), QStringLiteral("Camera 1"));
  EXPECT_FALSE(f.table->isLockStatus(0));
  // With multiple selection still on, setRowFocus() marks a row as a click does, so this shows
  // that the lock is gone.
  f.table->setRowFocus(0);
  EXPECT_TRUE(f.table->isMarked(0));
  f.table->initialRowColor();
  EXPECT_FALSE(f.table->isMarked(0));
  f.table->lockStatus(2);
  // Giving a row its normal font colour back also ends its lock, so the colour and the lock must
  // be changed together.
  f.table->restoreFontColor(2);
  EXPECT_FALSE(f.table->isLockStatus(2));
}

TEST_F(CameraWidgets, SearchDeleteLeavesTheRowAndRemoveDeletesEveryMarkedRowInOrder) {
  SearchFixture f;
  f.found = Cameras(5);
  f.Fill();
  QSignalSpy deleted(f.table, SIGNAL(onItemDeleted(QString, QString, QString, QString)));
  f.table->activeRow = 1;
  // Without marked rows, removeItem() acts on the active row. It reports the camera and lowers
  // dataCount from 5 to 4, while the row and its cells stay in the table.
  f.table->removeItem();
  ASSERT_EQ(deleted.count(), 1);
  EXPECT_EQ(deleted.at(0).at(1).toString(), QStringLiteral("10.0.0.2"));
  EXPECT_EQ(f.table->rowCount(), 20);
  EXPECT_EQ(f.table->item(1, 0)->text(), QStringLiteral("cam 01"));
  EXPECT_EQ(f.table->dataCount, 4);

  deleted.clear();
  f.table->allowMultiSelect(true);
  // The marks are set out of row order on purpose: the deletions must be reported as 4, 0, 2,
  // which are the addresses ending in 5, 1 and 3.
  for (int row : {4, 0, 2}) f.table->setRowFocus(row);
  f.table->removeItem();
  QStringList ips;
  for (const QList<QVariant>& args : deleted) ips << args.at(1).toString();
  EXPECT_EQ(ips, (QStringList{"10.0.0.5", "10.0.0.1", "10.0.0.3"}));
  EXPECT_TRUE(f.table->chosenRows.isEmpty());

  f.table->replaceItem(QStringLiteral("renamed"), QStringLiteral("001A2B3C4D03"), QStringLiteral("10.0.0.4"),
                       QStringLiteral("Camera 1"));
  // The arguments are name, MAC, IP and camera. The last three find the row, here row 3, and the
  // name is what changes.
  EXPECT_EQ(f.table->item(3, 0)->text(), QStringLiteral("renamed"));
  QSignalSpy edited(f.table, SIGNAL(onItemEdited(eTableWidgetType, QString, QString, QString)));
  f.table->editItem(3);
  ASSERT_EQ(edited.count(), 1);
  // The signal carries the table type, the IP, the MAC and the camera, so index 2 is the MAC.
  EXPECT_EQ(edited.at(0).at(2).toString(), QStringLiteral("001A2B3C4D03"));
}

// ---- window tables ----

TEST_F(CameraWidgets, WindowTableMovesChangeOnlyInsideTheTable) {
  SelectTableWidget t(nullptr, 3);
  t.createHeader({QStringLiteral("Grid 3")});
  for (const char* row : {"a-1.1.1.1-A-Camera 1", "b-2.2.2.2-B-Camera 1", "c-3.3.3.3-C-Camera 1"}) {
    t.addItem(QLatin1String(row));
  }
  // The first letter is enough to tell the rows apart, so the order after a move reads as "a",
  // "b", "c".
  auto texts = [&] {
    QStringList list;
    for (int r = 0; r < t.rowCount(); ++r) list << t.item(r, 0)->text().left(1);
    return list;
  };
  EXPECT_EQ(t.dataCount, 3);
  struct Case {
    bool up;
    int row;
    QStringList after;
    bool changed;
    int active;
  } cases[] = {
      {true, 0, {"a", "b", "c"}, false, 0},   // top row up: nothing
      {false, 2, {"a", "b", "c"}, false, 2},  // bottom row down: nothing
      {true, 1, {"b", "a", "c"}, true, 0},
      {false, 1, {"a", "c", "b"}, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.up ? "up " : "down ") << c.row);
    while (t.rowCount() > 0) t.removeRow(0);
    // removeRow() comes from QTableWidget and knows nothing of dataCount, so the count is reset by
    // hand to match the emptied table.
    t.dataCount = 0;
    for (const char* row : {"a-1.1.1.1-A-Camera 1", "b-2.2.2.2-B-Camera 1", "c-3.3.3.3-C-Camera 1"}) {
      t.addItem(QLatin1String(row));
    }
    // Cleared after the rows were added, so a true value afterwards can only come from the move
    // under test.
    t.rowsChanged = false;
    t.activeRow = c.row;
    if (c.up) {
      t.bringFoward();
    } else {
      t.sendBackward();
    }
    EXPECT_EQ(texts(), c.after);
    EXPECT_EQ(t.rowsChanged, c.changed);
    // The active row follows the moved entry: b goes up from 1 to 0, or down from 1 to 2, and
    // stays the active one. At the ends nothing moves and the flag stays false.
    EXPECT_EQ(t.activeRow, c.active);
  }

  // Remote moves wrap at both ends.
  t.setSelectMode(true);
  EXPECT_EQ(t.activeRow, 0);
  // The last case left the rows as a, c, b. Going up from row 0 wraps to row 2.
  t.previousItem();
  EXPECT_EQ(t.activeRow, 2);
  t.nextItem();
  EXPECT_EQ(t.activeRow, 0);
  EXPECT_TRUE(t.item(0, 0)->isSelected());
  EXPECT_FALSE(t.item(2, 0)->isSelected());

  // Deleting by text is silent; deleting the active row reports it.
  QSignalSpy deselected(&t, SIGNAL(onItemDeselected(QString,quint32)));
  // Cleared again, because the moves above have already set it.
  t.rowsChanged = false;
  t.deleteItem(QStringLiteral("no such row"));
  EXPECT_FALSE(t.rowsChanged);
  // The whole row text is the key for deleting; a text that matches no row changes nothing, as the
  // call above shows.
  t.deleteItem(QStringLiteral("b-2.2.2.2-B-Camera 1"));
  EXPECT_TRUE(t.rowsChanged);
  EXPECT_EQ(deselected.count(), 0);
  t.activeRow = 0;
  t.removeItem();
  ASSERT_EQ(deselected.count(), 1);
  // Both ways of deleting must keep dataCount equal to the number of rows, since a window table
  // has no padding rows.
  EXPECT_EQ(t.rowCount(), t.dataCount);
  t.clearAllItem();
  EXPECT_EQ(t.dataCount, 0);
}

TEST_F(CameraWidgets, NamesWithMinusSignsEditAndReplaceByTheirLastThreeParts) {
  SelectTableWidget t(nullptr, 1);
  t.createHeader({QStringLiteral("Grid 1")});
  t.addItem(QStringLiteral("Gate-North-West-10.0.0.7-001A2B3C4D05-Camera 2"));
  t.addItem(QStringLiteral("Yard-10.0.0.8-001A2B3C4D06-Camera 1"));
  QSignalSpy edited(&t, SIGNAL(onItemEdited(eTableWidgetType, QString, QString, QString)));
  t.activeRow = 0;
  t.editItem();
  ASSERT_EQ(edited.count(), 1);
  EXPECT_EQ(edited.at(0).at(0).value<eTableWidgetType>(), TABLE_SELECT);
  EXPECT_EQ(edited.at(0).at(1).toString(), QStringLiteral("10.0.0.7"));
  EXPECT_EQ(edited.at(0).at(2).toString(), QStringLiteral("001A2B3C4D05"));
  EXPECT_EQ(edited.at(0).at(3).toString(), QStringLiteral("Camera 2"));

  t.replaceItem(QStringLiteral("Gate-2"), QStringLiteral("001A2B3C4D05"), QStringLiteral("10.0.0.7"),
                QStringLiteral("Camera 2"));
  // The row is rebuilt with a new name that again contains a minus sign. The row below has another
  // IP and MAC and must not change.
  EXPECT_EQ(t.item(0, 0)->text(), QStringLiteral("Gate-2-10.0.0.7-001A2B3C4D05-Camera 2"));
  EXPECT_EQ(t.item(1, 0)->text(), QStringLiteral("Yard-10.0.0.8-001A2B3C4D06-Camera 1"));
  EXPECT_TRUE(t.isItemExist(QStringLiteral("Gate-2-10.0.0.7-001A2B3C4D05-Camera 2")));
  // The search compares complete row texts, so a name alone is not found.
  EXPECT_FALSE(t.isItemExist(QStringLiteral("Gate-2")));
}

// ---- drags ----

// The owner's drop rules as the camera setup content applies them: a window
// row dropped on its own window or on the search table stays; dropped on
// another window it moves there; a search row is assigned to the window.
struct DropSite {
  SearchTableWidget* search;
  std::vector<SelectTableWidget*> windows;
  QWidget* target = nullptr;  // where the drop lands; nullptr: refused
  QStringList dropped;

  // Takes the place of running the drag: it does what the receiving widget would do and returns
  // the action that the source table then acts upon.
  Qt::DropAction Drop(QDrag* drag) {
    auto* source = qobject_cast<BaseTableWidget*>(drag->source());
    const QString text = drag->mimeData()->text();
    dropped << text;
    if (target == nullptr) return Qt::IgnoreAction;
    if (target == search || target == source) {
      // The drop is accepted as a move, which would normally make the source delete its row.
      // Clearing the flag first tells the source to keep it.
      source->removeOnMove = false;
      return Qt::MoveAction;
    }
    if (auto* window = qobject_cast<SelectTableWidget*>(target)) window->addItem(text);
    return Qt::MoveAction;
  }
};

TEST_F(CameraWidgets, DragsMoveWindowRowsOnlyToAnotherWindow) {
  SearchFixture f;
  f.found.append(Node("Gate", "10.0.0.1", 0));
  f.Fill();
  SelectTableWidget* w1 = new SelectTableWidget(&f.window, 1);
  SelectTableWidget* w2 = new SelectTableWidget(&f.window, 2);
  w1->setGeometry(0, 700, 400, 90);
  w2->setGeometry(500, 700, 400, 90);
  for (SelectTableWidget* w : {w1, w2}) w->createHeader({QStringLiteral("Grid")});
  f.window.show();
  DropSite site;
  site.search = f.table;
  site.windows = {w1, w2};
  // A real QDrag::exec() would wait for the user to let go of the mouse, so the runner decides the
  // drop at once and the results can be checked on the next line.
  BaseTableWidget::setDragRunner([&](QDrag* d) { return site.Drop(d); });

  const QString row = QStringLiteral("Yard-10.0.0.8-001A2B3C4D06-Camera 1");
  // Only a drop on another window takes the row out of the source. A refused drop keeps it because
  // no move is returned, the other two because removeOnMove is cleared.
  struct Case {
    const char* name;
    QWidget* target;
    int sourceRows, otherWindowRows;
  } cases[] = {
      {"own window", w1, 1, 0},
      {"search table", f.table, 1, 0},
      {"refused", nullptr, 1, 0},
      {"another window", w2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both windows are emptied because the last case leaves the row in the second one, and each
    // case must start with one row in the first.
    w1->clearAllItem();
    w2->clearAllItem();
    w1->addItem(row);
    site.target = c.target;
    site.dropped.clear();
    const QPoint at = w1->visualItemRect(w1->item(0, 0)).center();
    QTest::mousePress(w1->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    DragMove(w1->viewport(), at + QPoint(1, 0));  // below the drag distance: swallowed
    EXPECT_TRUE(site.dropped.isEmpty());
    // A move of exactly the start distance is enough to begin the drag; the move by one pixel
    // above was not.
    DragMove(w1->viewport(), at + QPoint(QApplication::startDragDistance(), 0));
    EXPECT_EQ(site.dropped, QStringList{row});
    EXPECT_EQ(w1->rowCount(), c.sourceRows);
    EXPECT_EQ(w1->dataCount, c.sourceRows);
    EXPECT_EQ(w2->rowCount(), c.otherWindowRows);
    EXPECT_TRUE(w1->removeOnMove);  // set again after every drag
  }

  // A search row is dragged as its row text; a taken drag leaves no current row.
  site.target = w2;
  site.dropped.clear();
  f.table->allowMultiSelect(true);
  const QPoint at = f.CellCenter(0, 1);
  QTest::mousePress(f.table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(f.table->tableState, 2);
  // The distance counts in any direction, so a vertical move starts the drag as well. It began in
  // the IP column, yet the text holds the whole row.
  DragMove(f.table->viewport(), at + QPoint(0, 40));
  EXPECT_EQ(site.dropped, QStringList{QStringLiteral("Gate-10.0.0.1-001A2B3C4D01-Camera 1")});
  // The press had put the table into select mode (2); after the drag it is back to plain focus
  // (1), without a current or chosen row.
  EXPECT_EQ(f.table->tableState, 1);
  EXPECT_EQ(f.table->currentItem(), nullptr);
  EXPECT_TRUE(f.table->chosenRows.isEmpty());
}

TEST_F(CameraWidgets, PressesReportTheTouchedTableAndRightReleaseOpensTheMenu) {
  SearchFixture f;
  f.found = Cameras(2);
  f.Fill();
  SelectTableWidget* w = new SelectTableWidget(&f.window, 7);
  w->setGeometry(0, 700, 400, 90);
  w->createHeader({QStringLiteral("Grid 7")});
  f.window.show();
  QSignalSpy touched(w, SIGNAL(onMouseClicked(int)));
  QSignalSpy menu(w, SIGNAL(onContextMenuOpened()));
  // An empty table only becomes the focused one.
  QTest::mousePress(w->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  EXPECT_EQ(w->tableState, 1);
  // The press on the empty table sends no touch report; the one expected further down comes from
  // the press on a row.
  EXPECT_EQ(touched.count(), 0);
  w->addItem(QStringLiteral("a-1.1.1.1-A-Camera 1"));
  const QPoint at = w->visualItemRect(w->item(0, 0)).center();
  QTest::mousePress(w->viewport(), Qt::RightButton, Qt::NoModifier, at);
  QTest::mouseRelease(w->viewport(), Qt::RightButton, Qt::NoModifier, at);
  ASSERT_EQ(touched.count(), 1);
  // The report carries the number given to the constructor, which tells the owner which window was
  // touched.
  EXPECT_EQ(touched.at(0).at(0).toInt(), 7);
  EXPECT_EQ(menu.count(), 1);
  EXPECT_EQ(w->activeRow, 0);
  EXPECT_EQ(w->tableState, 2);
  EXPECT_TRUE(w->mouseHeld);  // a right release keeps it
  QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  // Only the left release ends the held state, so this click clears what the right button left
  // set.
  EXPECT_FALSE(w->mouseHeld);
  // With the mouse, select mode keeps the pressed row.
  w->addItem(QStringLiteral("b-2.2.2.2-B-Camera 1"));
  // Pressed without a release, so mouseHeld is still true when select mode is turned on. That
  // keeps row 1 active; with the remote, select mode starts at the first row.
  QTest::mousePress(w->viewport(), Qt::LeftButton, Qt::NoModifier, w->visualItemRect(w->item(1, 0)).center());
  w->setSelectMode(true);
  EXPECT_EQ(w->activeRow, 1);
  w->setStatus();
  EXPECT_EQ(w->tableState, 1);
}

// ---- channel-move box ----

TEST_F(CameraWidgets, ChannelBoxOffersTheWindowsOfTheLayout) {
  // The layout number decides how many windows are offered: 1, 4, 4, 6, 6, 8 and 9 for layouts 0
  // to 6, and none for 7. A current window outside that range, such as 0 or 9 of 4, falls back to
  // "1".
  struct Case {
    int split;
    int current;
    QStringList items;
    QString shown;
  } cases[] = {
      {0, 1, {"1"}, "1"},
      {1, 4, {"1", "2", "3", "4"}, "4"},
      {2, 2, {"1", "2", "3", "4"}, "2"},
      {3, 1, {"1", "2", "3", "4", "5", "6"}, "1"},
      {4, 6, {"1", "2", "3", "4", "5", "6"}, "6"},
      {5, 3, {"1", "2", "3", "4", "5", "6", "7", "8"}, "3"},
      {5, 0, {"1", "2", "3", "4", "5", "6", "7", "8"}, "1"},  // in no window
      {6, 9, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "9"},
      {1, 9, {"1", "2", "3", "4"}, "1"},  // window gone with the layout
      {7, 1, {}, ""},
  };
  MsgBoxEditChannel box(nullptr);
  box.resize(900, 400);
  box.updateLayout();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "init(" << c.split << ") on " << c.current);
    // The same box serves all cases, so init() has to replace the old list completely.
    // currentChannel is set first because init() chooses the shown number from it.
    box.currentChannel = c.current;
    box.init(c.split);
    EXPECT_EQ(box.channelBox->items, c.items);
    EXPECT_EQ(box.channelBox->textLabel->text(), c.shown);
    // The focus goes back to the numbers each time the box is prepared.
    EXPECT_EQ(box.focusItem, 0);
  }
}

// A remote key of a key-sequence case: the key and its press state.
struct Key {
  eKeyIdentity key;
  // 0 is a press, 1 a release and 2 a repeat while the key is held, as the cases below use them.
  uint32_t state;
};

TEST_F(CameraWidgets, ChannelBoxKeys) {
  // The focus is 0 on the numbers, 1 on save and 2 on cancel; the answer is 0 for save and 1 for
  // cancel. Held arrows go on moving, but a held OK does not answer.
  struct Case {
    const char* name;
    std::vector<Key> keys;
    int focus;
    int answer;  // -1 none
    int channel;
  } cases[] = {
      {"OK on the numbers does nothing", {{KEY_OK, 0}}, 0, -1, 2},
      {"down then OK saves", {{KEY_DOWN, 0}, {KEY_OK, 0}}, 1, 0, 2},
      {"right twice then save", {{KEY_RIGHT, 0}, {KEY_RIGHT, 2}, {KEY_DOWN, 0}, {KEY_OK, 0}}, 1, 0, 4},
      {"left wraps to the last window", {{KEY_LEFT, 0}, {KEY_LEFT, 0}, {KEY_DOWN, 0}, {KEY_OK, 0}}, 1, 0, 4},
      {"released arrows do nothing", {{KEY_RIGHT, 1}, {KEY_DOWN, 1}}, 0, -1, 2},
      {"up wraps to cancel", {{KEY_UP, 0}, {KEY_OK, 0}}, 2, 1, 2},
      {"down wraps round", {{KEY_DOWN, 0}, {KEY_DOWN, 2}, {KEY_DOWN, 0}}, 0, -1, 2},
      {"arrows left and right only on the numbers", {{KEY_DOWN, 0}, {KEY_RIGHT, 0}}, 1, -1, 2},
      {"back moves to cancel", {{KEY_BACK, 0}, {KEY_OK, 0}}, 2, 1, 2},
      {"cancel key moves to cancel", {{KEY_CANCEL, 0}}, 2, -1, 2},
      {"OK held does not answer", {{KEY_DOWN, 0}, {KEY_OK, 2}}, 1, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MsgBoxEditChannel box(nullptr);
    box.resize(900, 400);
    box.updateLayout();
    box.currentChannel = 2;
    // Layout 1 offers windows 1 to 4 and the box starts on 2, so two steps right give 4, and two
    // steps left give 1 and then wrap to 4.
    box.init(1);
    QSignalSpy answers(&box, SIGNAL(onButtonClicked(int)));
    for (const Key& k : c.keys) box.recvIrPressEvent(RemoteKey(k.key, k.state));
    EXPECT_EQ(box.focusItem, c.focus);
    if (c.answer < 0) {
      EXPECT_EQ(answers.count(), 0);
    } else {
      ASSERT_EQ(answers.count(), 1);
      EXPECT_EQ(answers.at(0).at(0).toInt(), c.answer);
    }
    // channel() is the number shown, whether saved or not. currentChannel is compared only after a
    // save, since that is when the choice is taken over.
    EXPECT_EQ(box.channel(), c.channel);
    if (c.answer == 0) {
      EXPECT_EQ(box.currentChannel, c.channel);
    }
  }
}

// ---- sort box ----

struct SortBox {
  MsgBoxDataSort box{nullptr};
  SortBox() {
    // Replaced before the box is used, so the key and mouse tests do not spend time waiting.
    box.settleWait = [](int) {};
    box.resize(1100, 500);
    box.updateLayout();
    box.init();
  }
};

TEST_F(CameraWidgets, SortBoxKeys) {
  // Focus 0 to 2 are the three rows, 3 is save and 4 is cancel. The key counts name, IP, MAC and
  // camera index from 0, so one step left from 0 wraps to 3. While a list is open, the keys go to
  // the list and the focus stays on its row.
  struct Case {
    const char* name;
    std::vector<Key> keys;
    int focus;
    int answer;
    int key, order;
    bool listOpen;
  } cases[] = {
      {"up from the first row to save", {{KEY_UP, 0}}, 3, -1, 0, 0, false},
      {"down from cancel to the first row", {{KEY_BACK, 0}, {KEY_DOWN, 0}}, 0, -1, 0, 0, false},
      {"up from cancel to the last row", {{KEY_BACK, 0}, {KEY_UP, 0}}, 2, -1, 0, 0, false},
      {"left and right swap save and cancel", {{KEY_UP, 0}, {KEY_RIGHT, 0}, {KEY_OK, 0}}, 4, 1, 0, 0, false},
      {"left on the key row wraps to the camera index", {{KEY_DOWN, 0}, {KEY_LEFT, 0}}, 1, -1, 3, 0, false},
      {"right on the order row, then save",
       {{KEY_DOWN, 0}, {KEY_DOWN, 2}, {KEY_RIGHT, 0}, {KEY_DOWN, 0}, {KEY_OK, 0}}, 3, 0, 0, 1, false},
      {"released keys do nothing", {{KEY_DOWN, 1}, {KEY_RIGHT, 1}}, 0, -1, 0, 0, false},
      {"OK on a row opens its list", {{KEY_DOWN, 0}, {KEY_OK, 0}}, 1, -1, 0, 0, true},
      {"a choice in the list sets the row", {{KEY_DOWN, 0}, {KEY_OK, 0}, {KEY_DOWN, 0}, {KEY_OK, 0}}, 1, -1, 1, 0,
       false},
      {"back closes only the list", {{KEY_DOWN, 0}, {KEY_RIGHT, 0}, {KEY_OK, 0}, {KEY_BACK, 1}}, 1, -1, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new box for each case, so a choice or an open list cannot leak into the next one.
    SortBox s;
    QSignalSpy answers(&s.box, SIGNAL(onButtonClicked(int)));
    for (const Key& k : c.keys) s.box.recvIrPressEvent(RemoteKey(k.key, k.state));
    EXPECT_EQ(s.box.focusItem, c.focus);
    if (c.answer < 0) {
      EXPECT_EQ(answers.count(), 0);
    } else {
      ASSERT_EQ(answers.count(), 1);
      EXPECT_EQ(answers.at(0).at(0).toInt(), c.answer);
    }
    EXPECT_EQ(s.box.keyValue(), c.key);
    EXPECT_EQ(s.box.sortOrderType(), c.order);
    EXPECT_EQ(s.box.openRow() >= 0, c.listOpen);
    // The box itself is never shown in this test, so isVisible() would be false in each case;
    // isVisibleTo() tells whether the widget would appear along with its box. The cover must
    // appear and vanish together with the list.
    EXPECT_EQ(s.box.listMenu->isVisibleTo(&s.box), c.listOpen);
    EXPECT_EQ(s.box.boxCover->isVisibleTo(&s.box), c.listOpen);
  }
}

TEST_F(CameraWidgets, SortBoxMouseChoosesFromAnotherRowsListAndTheCoverCancels) {
  SortBox s;
  s.box.show();
  // These are the built-in texts, in place before a language is set.
  EXPECT_EQ(s.box.nameRow->comboBox->items, (QStringList{"Camera Name", "Custom Name"}));
  EXPECT_EQ(s.box.keyRow->comboBox->items, (QStringList{"Name", "IP", "MAC", "Camera Id"}));
  EXPECT_EQ(s.box.orderRow->comboBox->items, (QStringList{"Ascending Order", "Descending Order"}));
  // The remote focus is on the first row; the mouse opens the third.
  QTest::mouseClick(s.box.orderRow->comboBox->textLabel, Qt::LeftButton);
  // openRow() names the row whose list is open, here the clicked one and not the row with the
  // remote's focus. The choice must go to that row too.
  ASSERT_EQ(s.box.openRow(), 2);
  // Checked with ASSERT because the next lines use the second entry.
  ASSERT_EQ(s.box.listMenu->menu->buttons.size(), 2);
  EXPECT_EQ(s.box.listMenu->menu->buttons[1]->text(), QStringLiteral("Descending Order"));
  QTest::mouseClick(s.box.listMenu->menu->buttons[1], Qt::LeftButton);
  EXPECT_EQ(s.box.openRow(), -1);
  EXPECT_EQ(s.box.sortOrderType(), 1);
  EXPECT_EQ(s.box.orderRow->item(), QStringLiteral("Descending Order"));
  EXPECT_FALSE(s.box.boxCover->isVisible());

  // A click on the cover closes the list without a choice.
  QTest::mouseClick(s.box.keyRow->comboBox->textLabel, Qt::LeftButton);
  ASSERT_EQ(s.box.openRow(), 1);
  QTest::mouseClick(s.box.boxCover, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(s.box.openRow(), -1);
  EXPECT_FALSE(s.box.listMenu->isVisible());
  // The key keeps its value after the cancelled list, and the order chosen before is not touched
  // either.
  EXPECT_EQ(s.box.keyValue(), 0);
  EXPECT_EQ(s.box.sortOrderType(), 1);
}

TEST_F(CameraWidgets, SortBoxLanguageTextsKeepTheChosenItems) {
  SortBox s;
  // The order comes first, then the key: descending, by MAC. Both are set before the language, so
  // the check is that new item texts keep the chosen positions.
  s.box.updataData(1, 2);
  INIUtility ini(QStringLiteral(GUI_LANGUAGE_FILE));
  s.box.setLanguage(&ini);
  EXPECT_EQ(s.box.keyRow->comboBox->items, (QStringList{"Camera", "IP Address", "MAC Address", "Camera Index"}));
  EXPECT_EQ(s.box.orderRow->comboBox->items, (QStringList{"A to Z", "Z to A"}));
  EXPECT_EQ(s.box.nameRow->comboBox->items, (QStringList{"Camera Name", "Custom Name"}));
  EXPECT_EQ(s.box.titleLabel->text(), QStringLiteral("Sort Order"));
  EXPECT_EQ(s.box.keyValue(), 2);
  // The key is still item 2, now under its translated text, so the choice is held by position and
  // not by wording.
  EXPECT_EQ(s.box.keyRow->item(), QStringLiteral("MAC Address"));
  EXPECT_EQ(s.box.sortOrderType(), 1);
  EXPECT_TRUE(s.box.orderRow->label->text().isEmpty());

  MsgBoxEditChannel channel(nullptr);
  // The texts can be set before init() and updateLayout() have been called.
  channel.setLanguage(&ini);
  EXPECT_EQ(channel.titleLabel->text(), QStringLiteral("Move to Window"));
  EXPECT_FALSE(channel.firstButton->text().isEmpty());
}

// ---- search menu ----

TEST_F(CameraWidgets, SearchMenuGridButtons) {
  CameraSearchMenu menu(nullptr);
  menu.insertDefaultButtons();
  // The rest of the test uses button numbers up to 12, so it stops here if any are missing.
  ASSERT_EQ(menu.buttons.size(), 13);
  // Grid numbers do not follow the order of the buttons: grid 2 belongs to button 9 and grid 6 to
  // button 8. For 7 and -1 no grid button may be on.
  struct Case {
    int grid;
    int on;  // -1: none
  } cases[] = {{0, 6}, {1, 7}, {2, 9}, {3, 11}, {4, 10}, {5, 12}, {6, 8}, {7, -1}, {-1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "grid " << c.grid);
    menu.setGridStatus(2);  // some other button on first
    // Cleared after the first call, so the flag shows the effect of the second. In the case of
    // grid 2 both calls choose the same grid, and the flag must be set even so.
    menu.gridChanged = false;
    menu.setGridStatus(c.grid);
    EXPECT_TRUE(menu.gridChanged);
    // All seven grid buttons are checked, so the one that was on before has to be off again.
    for (int i = 6; i <= 12; ++i) EXPECT_EQ(menu.status(i), i == c.on) << "button " << i;
  }
  // The last case leaves no grid button on, so this is the image button 9 has while it is off.
  EXPECT_EQ(menu.buttons[9]->imageName, QStringLiteral("btn_split04_1"));
  EXPECT_FALSE(menu.status(3));
  menu.setMultiSelectStauts(true);
  EXPECT_TRUE(menu.isMultiSelect());
  menu.setMultiSelectStauts(false);
  EXPECT_FALSE(menu.isMultiSelect());
}

TEST_F(CameraWidgets, SearchMenuCountPageAndClicks) {
  CameraSearchMenu menu(nullptr);
  menu.insertDefaultButtons();
  EXPECT_EQ(menu.countLabel->text(), QStringLiteral("Camera Select: 0 / 64"));
  EXPECT_EQ(menu.pageCount(), QStringLiteral("0 / 0"));
  menu.setPageCount(QStringLiteral("2 / 5"));
  EXPECT_EQ(menu.pageCount(), QStringLiteral("2 / 5"));
  INIUtility ini(QStringLiteral(GUI_LANGUAGE_FILE));
  menu.setLanguage(&ini);
  // Setting the language writes the label again and must keep the count it showed.
  EXPECT_EQ(menu.countLabel->text(), QStringLiteral("Camera Select: 0 / 64"));
  menu.updateSelectCameraCount(64);
  EXPECT_EQ(menu.countLabel->text(), QStringLiteral("Camera Select: 64 / 64"));
  EXPECT_EQ(menu.buttons[0]->toolTipText, QStringLiteral("Camera Search"));
  EXPECT_EQ(menu.buttons[3]->toolTipText, QStringLiteral("Multi Select"));
  // Button 4 holds the page text between the other buttons and has no tip, but a click on it is
  // reported like one on the others, as checked below.
  EXPECT_EQ(menu.buttons[4]->toolTipText, QString());

  menu.setLayout(0, 80, 1920, 88);
  menu.show();
  QSignalSpy clicked(&menu, SIGNAL(onButtonClicked(int)));
  QSignalSpy hiding(&menu, SIGNAL(onToolBarHiding()));
  for (int i : {0, 8, 4}) QTest::mouseClick(menu.buttons[i], Qt::LeftButton);
  QList<int> indexes;
  for (const QList<QVariant>& args : clicked) indexes << args.at(0).toInt();
  EXPECT_EQ(indexes, (QList<int>{0, 8, 4}));
  EXPECT_EQ(menu.currentIndex, 4);
  // The remote steps over all thirteen buttons with wrap-around.
  menu.setCurrentButton(12);
  // One step right from the last button (12) goes to 0, and one step left goes back to 12.
  menu.recvKeyPress(KEY_RIGHT);
  EXPECT_EQ(menu.currentIndex, 0);
  menu.recvKeyPress(KEY_LEFT);
  EXPECT_EQ(menu.currentIndex, 12);
  menu.releaseAllFocus();
  EXPECT_EQ(hiding.count(), 1);
}

TEST_F(CameraWidgets, SearchMenuLayoutAtBothResolutions) {
  // Buttons stand 81 pixels apart at 1080P and 51 at 720P, with 12 more on either side of the page
  // text: 10 + 4 * 81 + 12 = 346 and 346 + 255 + 12 = 613, or 10 + 4 * 51 + 12 = 226 and 226 + 130
  // + 12 = 368.
  struct Case {
    const char* resolution;
    int h;
    QRect first, page, afterPage, last;
  } cases[] = {
      {"HD 1080P", 88, {10, -2, 80, 88}, {346, 20, 255, 42}, {613, -2, 80, 88}, {613 + 7 * 81, -2, 80, 88}},
      {"HD 720P", 60, {10, -2, 50, 54}, {226, 12, 130, 36}, {368, -2, 50, 54}, {368 + 7 * 51, -2, 50, 54}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resolution);
    // Has to be set before the menu is built and laid out, since its sizes depend on it.
    Machine.resolution = QLatin1String(c.resolution);
    CameraSearchMenu menu(nullptr);
    menu.insertDefaultButtons();
    menu.setLayout(0, 70, 1920, c.h);
    EXPECT_EQ(menu.geometry(), QRect(0, 70, 1920, c.h));
    EXPECT_EQ(menu.buttons[0]->geometry(), c.first);
    EXPECT_EQ(menu.buttons[4]->geometry(), c.page);
    EXPECT_EQ(menu.buttons[5]->geometry(), c.afterPage);
    EXPECT_EQ(menu.buttons[12]->geometry(), c.last);
    // The label keeps 20 pixels to the right edge and stands on the bottom of the bar: its top is
    // at 28 in a bar of 88 and at 0 in one of 60.
    EXPECT_EQ(menu.countLabel->geometry(), QRect(1920 - 20 - 450, c.h - 60, 450, 60));
  }
}

// ---- progress box ----

TEST_F(CameraWidgets, ProgressBoxCountsOneToFourThenZeroAndHidesOnTheThirtyFirstTick) {
  SearchProgressDialog* box = new SearchProgressDialog(nullptr);
  std::unique_ptr<SearchProgressDialog> owner(box);
  // The unique_ptr owns the box. Without this line a close would delete it as well, and the
  // pointer would delete it a second time.
  owner->setAttribute(Qt::WA_DeleteOnClose, false);
  EXPECT_EQ(box->size(), QSize(960, 190));
  EXPECT_EQ(box->bodyContainer->objectName(), QStringLiteral("BodyContainer"));
  box->setContext(QStringLiteral("Searching for cameras"));
  QSignalSpy timeOut(box, SIGNAL(timeOut()));
  box->setWaitTime(30);
  box->show();
  QList<int> values;
  // The ticks are called directly and no event loop runs between them, so the box's own timer adds
  // none. The fifth tick goes back to 0 and the cycle starts again.
  for (int i = 0; i < 7; ++i) {
    box->tick();
    values << box->progressBar->value();
  }
  EXPECT_EQ(values, (QList<int>{1, 2, 3, 4, 0, 1, 2}));
  box->setWaitTime(5);  // restarts; the limit stays 31
  EXPECT_EQ(box->progressBar->value(), 0);
  // Thirty ticks must leave the box open and silent; the next one ends the wait, hides the box and
  // stops the timer. The seven ticks made before the restart do not count.
  for (int i = 0; i < 30; ++i) box->tick();
  EXPECT_EQ(timeOut.count(), 0);
  EXPECT_TRUE(box->isVisible());
  box->tick();
  EXPECT_EQ(timeOut.count(), 1);
  EXPECT_FALSE(box->isVisible());
  EXPECT_FALSE(box->progressTimer()->isActive());

  box->setWaitTime(30);
  box->show();
  // Stopping by hand has to end the timer too, or it would go on ticking behind a hidden box.
  box->stop();
  EXPECT_FALSE(box->isVisible());
  EXPECT_FALSE(box->progressTimer()->isActive());

  Machine.resolution = QStringLiteral("HD 720P");
  // Built after the resolution was changed, because the box takes its size from it when it is
  // constructed.
  SearchProgressDialog small(nullptr);
  small.setAttribute(Qt::WA_DeleteOnClose, false);
  EXPECT_EQ(small.size(), QSize(640, 150));
  EXPECT_EQ(small.progressBar->geometry(), QRect(30, 80, 580, 35));
}

TEST_F(CameraWidgets, ProgressBoxShowsTheSessionsCountAndLeavesItAlive) {
  // Declared outside the block so that it outlives the box, which only uses it through a pointer
  // and must not delete it.
  SearchProgressTimer count;
  QSignalSpy countTimeOut(&count, SIGNAL(timeOut()));
  {
    SearchProgressDialog box(nullptr, &count);
    box.setAttribute(Qt::WA_DeleteOnClose, false);
    QSignalSpy boxTimeOut(&box, SIGNAL(timeOut()));
    // Started on the count and not on the box; the box has to follow it through the count's
    // signals alone.
    count.setWaitTime(30);  // as the session starts a search
    box.show();
    count.tick();
    count.tick();
    EXPECT_EQ(box.progressBar->value(), 2);
    EXPECT_EQ(box.tickCount(), 2);
    // Starts at 2 for the two ticks already made, so the total is exactly kTicks and the last one
    // ends the wait. Both the count and the box report that once.
    for (int i = 2; i < SearchProgressTimer::kTicks; ++i) count.tick();
    EXPECT_EQ(countTimeOut.count(), 1);
    EXPECT_EQ(boxTimeOut.count(), 1);
    EXPECT_FALSE(box.isVisible());
  }
  // The box is gone; the count is the session's and still works.
  count.setWaitTime(30);
  // Ticking after the box was destroyed would go wrong if the count still reached into it; the
  // count starts again from 0 and gives 1.
  count.tick();
  EXPECT_EQ(count.tickCount(), 1);
  count.stop();
}

}  // namespace
