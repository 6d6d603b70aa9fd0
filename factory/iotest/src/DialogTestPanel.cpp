/*
 * Shows plain full-area colours for a check of the screen by eye, then leads to the closing
 * screen. Each colour button's slot restyles one large button and raises it over everything else;
 * pressing that button hides it again. The closing screen is built along with the panel, so it can
 * also be opened without the colour test.
 */
#include "DialogTestPanel.h"

#include "DialogUpdateMAC.h"
#include "IoTestHost.h"

namespace iotest {

namespace {
struct Colour {
  const char* colour;
  const char* text;
  const char* slot;
};
// The order is shared: entry i styles button i, gives its text and takes the x position xs[i], and
// the slots below use the same numbers. A new colour needs a change in each of these places.
const Colour kColours[] = {
    {"#FF0000", "紅", SLOT(onRedColorChange())},   {"#00FF00", "綠", SLOT(onGreenColorChange())},
    {"#0000FF", "藍", SLOT(onBlueColorChange())},  {"#000000", "黑", SLOT(onBlackColorChange())},
    {"#FFFFFF", "白", SLOT(onWhiteColorChange())},
};
}  // namespace

DialogTestPanel::DialogTestPanel(QWidget* parent, const IoTestContext& ctx) : QDialog(parent, Qt::FramelessWindowHint) {
  m_frame = new QFrame(this);
  m_frame->setStyleSheet(QStringLiteral("background-color: #666666;"));
  m_colorPanel = new QPushButton(this);
  m_btnNext = new QPushButton(this);
  connect(m_colorPanel, SIGNAL(pressed()), this, SLOT(onColorPanelHide()));
  connect(m_btnNext, SIGNAL(pressed()), this, SLOT(onButtonNextPress()));
  for (const Colour& c : kColours) {
    QPushButton* b = new QPushButton(this);
    b->setStyleSheet(QStringLiteral("%1%2%3%4%5")
                         .arg(QStringLiteral("QPushButton { font: 40pt; color: "), QLatin1String(c.colour),
                              QStringLiteral("; border: 5px solid "), QLatin1String(c.colour), QStringLiteral("; }")));
    connect(b, SIGNAL(pressed()), this, c.slot);
    m_colorButtons.append(b);
  }
  // Has no parent, so the destructor deletes it. The address is read once here and is not
  // refreshed when the screen is shown.
  m_verifyDialog = new DialogVerifyMAC(nullptr, ctx, ctx.host.mac());
}

DialogTestPanel::~DialogTestPanel() { delete m_verifyDialog; }

// The buttons use fixed pixels and ignore w and h: five of 120 wide, 220 apart, reaching from 140
// to 1140.
void DialogTestPanel::setLayout(int x, int y, int w, int h) {
  setGeometry(x, y, w, h);
  m_frame->setGeometry(x, y, w, h);
  m_verifyDialog->setLayout(0, 0, width(), height());
  m_colorPanel->setGeometry(x, y, w, h);
  m_colorPanel->hide();
  const int xs[] = {140, 360, 580, 800, 1020};
  for (int i = 0; i < m_colorButtons.size(); ++i) {
    m_colorButtons[i]->setGeometry(xs[i], 220, 120, 120);
    m_colorButtons[i]->setText(QString::fromUtf8(kColours[i].text));
  }
  m_btnNext->setGeometry(460, 450, 360, 120);
  m_btnNext->setStyleSheet(QStringLiteral("QPushButton { font: 48pt; }"));
  m_btnNext->setText(QStringLiteral("下一步"));
}

void DialogTestPanel::showColor(const char* colour) {
  // Qt 5's styles draw a button's own gradient over a bare background colour;
  // without a border the style sheet paints the plain colour, as on the box.
  m_colorPanel->setStyleSheet(QStringLiteral("background-color: ") + QLatin1String(colour) +
                              QStringLiteral("; border: none;"));
  // The colour buttons and the next button were created later and so lie above the panel until it
  // is raised.
  m_colorPanel->raise();
  m_colorPanel->show();
}

void DialogTestPanel::onRedColorChange() { showColor(kColours[0].colour); }
void DialogTestPanel::onGreenColorChange() { showColor(kColours[1].colour); }
void DialogTestPanel::onBlueColorChange() { showColor(kColours[2].colour); }
void DialogTestPanel::onBlackColorChange() { showColor(kColours[3].colour); }
void DialogTestPanel::onWhiteColorChange() { showColor(kColours[4].colour); }
void DialogTestPanel::onColorPanelHide() { m_colorPanel->hide(); }
// Also called by IoTestDialog::checkDeviceStatus() for a model without the colour test.
void DialogTestPanel::onButtonNextPress() { m_verifyDialog->show(); }

}  // namespace iotest
