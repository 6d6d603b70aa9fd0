/*
 * Shows and edits the network settings held in the shared Machine record. setLayout() places the
 * rows and fills them with placeholder addresses, so LoadData() has to come after it to show the
 * real ones. The DHCP box drives onDhcpStatusChangeEvent(), which locks or unlocks the four static
 * rows. For saving, isNetworkChange() and checkData() belong before updateData(): the first
 * compares the rows with Machine, which updateData() overwrites, and the second reports bad
 * addresses that updateData() would skip without a message.
 */
#include "settings/NetworkContent.h"

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "core/system_helpers.h"
#include "settings/SettingsPage.h"
#include "widgets/LanguageText.h"

using settings_page::smallScreen;

namespace {
const char kDefaultIp[] = "192.168.0.100";
const char kDefaultMask[] = "255.255.255.0";
const char kDefaultRouter[] = "192.168.0.1";

// A row's text when it is an address, else the record's value.
void storeAddress(QString* field, const LineEditCollection* row) {
  // Leaves the field alone on bad text and tells nobody, so half-typed input such as "192.168."
  // never reaches the record.
  if (is_ipv4_address(row->item())) *field = row->item();
}
}  // namespace

// Members are initialised in the order the class declares them, not in the order listed here.
// grpDefault must therefore stay declared above the four _Def rows, which take it as their parent.
NetworkContent::NetworkContent(QWidget* parent)
    : BaseWidget(parent, true),
      mLineEditMacAddress(new LineEditCollection(this)),
      mLineEditCurIpAddress(new LineEditCollection(this)),
      mCheckBoxDHCP(new CheckBoxCollection(this)),
      mLineEditIpAddress(new LineEditCollection(this)),
      mLineEditMask(new LineEditCollection(this)),
      mLineEditDNS(new LineEditCollection(this)),
      mLineEditGateway(new LineEditCollection(this)),
      grpDefault(settings_page::createGroup(this, "grpDefault", QStringLiteral("Default IP Setting"))),
      mLineEditIpAddress_Def(new LineEditCollection(grpDefault)),
      mLineEditMask_Def(new LineEditCollection(grpDefault)),
      mLineEditDNS_Def(new LineEditCollection(grpDefault)),
      mLineEditGateway_Def(new LineEditCollection(grpDefault)),
      invalidAddressText(QStringLiteral("Msg_IPAddressInvalid")) {
  mLineEditMacAddress->updateItem(QStringLiteral("00000000"));
  mLineEditCurIpAddress->updateItem(QLatin1String(kDefaultIp));
  connect(mCheckBoxDHCP, SIGNAL(onCurrentIndexChanged(bool)), this, SLOT(onDhcpStatusChangeEvent(bool)));
}

void NetworkContent::setLanguage(INIUtility* ini) {
  setTitleText(languageText(ini, languageKey("Net")));
  mLineEditMacAddress->label->setText(languageText(ini, languageKey("Net_MAC")));
  mLineEditCurIpAddress->label->setText(languageText(ini, languageKey("Net_IP_Current")));
  mCheckBoxDHCP->label->setText(languageText(ini, languageKey("Net_DHCP")));
  mLineEditIpAddress->label->setText(languageText(ini, languageKey("Net_IP")));
  mLineEditMask->label->setText(languageText(ini, languageKey("Net_SubnetMask")));
  mLineEditDNS->label->setText(languageText(ini, languageKey("Net_DNS")));
  mLineEditGateway->label->setText(languageText(ini, languageKey("Net_Gateway")));
  mLineEditIpAddress_Def->label->setText(languageText(ini, languageKey("Net_IP")));
  mLineEditMask_Def->label->setText(languageText(ini, languageKey("Net_SubnetMask")));
  mLineEditDNS_Def->label->setText(languageText(ini, languageKey("Net_DNS")));
  mLineEditGateway_Def->label->setText(languageText(ini, languageKey("Net_Gateway")));
  grpDefault->setTitle(languageText(ini, languageKey("Net_IP_Default")));
  invalidAddressText = languageText(ini, languageKey("Msg_IPAddressInvalid"));
}

void NetworkContent::setLayout() {
  updateLayoutInformation();
  const bool small = smallScreen();
  const QPoint at = getLocationPoint();
  const int lineY = at.y() + 10;
  // Two equal halves with a gap of 60: a rowWidth of 1000 gives 470 each, and the second starts
  // 530 to the right of the first, ending flush with the rows below.
  const int half = (rowWidth - 60) / 2;
  const int lineH = small ? 80 : 100;
  mLineEditMacAddress->setLayout(leftMargin, lineY, half, lineH, CONTEXT_SHOWN, ALIGNMENT_OTHER, 0);
  mLineEditCurIpAddress->setLayout(leftMargin + half + 60, lineY, half, lineH, CONTEXT_SHOWN,
                                   ALIGNMENT_OTHER, 1);
  // These two rows are for display only, so they take no input and cannot be selected.
  for (LineEditCollection* row : {mLineEditMacAddress, mLineEditCurIpAddress}) {
    row->label->setAlignment(Qt::AlignCenter);
    row->setAllowInput(false);
    row->selectable = false;
  }
  mLineEditMacAddress->setInputFormat(LINE_EDIT_TEXT, QString(), 63);
  mLineEditCurIpAddress->setInputFormat(LINE_EDIT_TEXT, QString(), 15);

  int y = lineY + lineH + rowGap;
  mCheckBoxDHCP->setLayout(leftMargin, y, rowWidth, rowHeight, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 2);
  mCheckBoxDHCP->setAllowInput(true);
  struct Row {
    LineEditCollection* row;
    const char* text;
  };
  // DNS and gateway share the router address as their placeholder.
  const Row statics[] = {{mLineEditIpAddress, kDefaultIp},
                         {mLineEditMask, kDefaultMask},
                         {mLineEditDNS, kDefaultRouter},
                         {mLineEditGateway, kDefaultRouter}};
  // The last argument continues the row order: 0 to 2 are used above, the static rows get 3 to 6
  // and the default rows 7 to 10. checkData() selects a bad row by this number.
  for (int i = 0; i < 4; ++i) {
    y += rowPitch;
    statics[i].row->setLayout(leftMargin, y, rowWidth, rowHeight, CONTEXT_SHOWN,
                              ALIGNMENT_SIDE_BY_SIDE, 3 + i);
  }
  grpDefault->setGeometry(leftMargin, y + rowPitch, rowWidth, small ? 240 : 350);
  const int gx = small ? 30 : 50;
  const int gy = small ? 40 : 60;
  const int gw = grpDefault->width() - (small ? 60 : 120);
  const Row defaults[] = {{mLineEditIpAddress_Def, kDefaultIp},
                          {mLineEditMask_Def, kDefaultMask},
                          {mLineEditDNS_Def, kDefaultRouter},
                          {mLineEditGateway_Def, kDefaultRouter}};
  for (int i = 0; i < 4; ++i) {
    defaults[i].row->setLayout(gx, gy + i * rowPitch, gw, rowHeight, CONTEXT_SHOWN,
                               ALIGNMENT_SIDE_BY_SIDE, 7 + i);
  }
  for (const Row* set : {statics, defaults}) {
    for (int i = 0; i < 4; ++i) {
      const QString text = QLatin1String(set[i].text);
      set[i].row->setInputFormat(LINE_EDIT_IP, text, 15);
      set[i].row->updateItem(text);
      set[i].row->setAllowInput(true);
    }
  }
  createEventFilter();
  updateObjectList();
}

void NetworkContent::LoadData() {
  // Refreshes the record first; the rows below are filled from it.
  get_network_information(&Machine);
  if (Machine.net_interface == QLatin1String("eth0")) {
    mLineEditMacAddress->updateItem(Machine.mac);
    mCheckBoxDHCP->updateStatus(Machine.dhcp_enable);  // runs the change handler
  }
  // With DHCP on, the address in use is current_ip; with DHCP off it is the configured one.
  mLineEditCurIpAddress->updateItem(Machine.dhcp_enable ? Machine.current_ip : Machine.ip);
  // Runs after the change handler, so with no stored address the row ends up with current_ip, not
  // with the built-in default the handler may have put there.
  mLineEditIpAddress->updateItem(Machine.ip.isEmpty() ? Machine.current_ip : Machine.ip);
  mLineEditMask->updateItem(Machine.mask);
  mLineEditDNS->updateItem(Machine.dns);
  mLineEditGateway->updateItem(Machine.gateway);
  mLineEditIpAddress_Def->updateItem(Machine.default_ip);
  mLineEditMask_Def->updateItem(Machine.default_mask);
  mLineEditDNS_Def->updateItem(Machine.default_dns);
  mLineEditGateway_Def->updateItem(Machine.default_gateway);
}

void NetworkContent::onDhcpStatusChangeEvent(bool isDhcp) {
  for (LineEditCollection* row : {mLineEditIpAddress, mLineEditMask, mLineEditDNS, mLineEditGateway}) {
    // Under DHCP the rows keep their text but can be neither edited nor selected.
    row->setAllowInput(!isDhcp);
    row->selectable = !isDhcp;
  }
  if (!isDhcp) {
    // Switching DHCP off reloads the rows from the record, so unsaved edits are lost: type an
    // address, tick DHCP, untick it, and the stored address is back.
    mLineEditIpAddress->updateItem(Machine.ip.isEmpty() ? QLatin1String(kDefaultIp) : Machine.ip);
    mLineEditMask->updateItem(Machine.mask);
    mLineEditDNS->updateItem(Machine.dns);
    mLineEditGateway->updateItem(Machine.gateway);
  }
  updateObjectList();
}

bool NetworkContent::isNetworkChange() const {
  const bool dhcp = mCheckBoxDHCP->checkStatus;
  if (dhcp != Machine.dhcp_enable) return true;
  // With DHCP on before and after, the static rows have no effect, so a difference in them is no
  // change.
  if (dhcp) return false;
  return mLineEditIpAddress->item() != Machine.ip || mLineEditMask->item() != Machine.mask ||
         mLineEditDNS->item() != Machine.dns || mLineEditGateway->item() != Machine.gateway;
}

bool NetworkContent::checkData() {
  // The static rows are applied only with DHCP off; the defaults always can be.
  QList<LineEditCollection*> rows;
  if (!mCheckBoxDHCP->checkStatus) rows << mLineEditIpAddress << mLineEditMask << mLineEditDNS << mLineEditGateway;
  rows << mLineEditIpAddress_Def << mLineEditMask_Def << mLineEditDNS_Def << mLineEditGateway_Def;
  // Stops at the first bad row, so one call emits at most one error. Static rows come first, in
  // the order they appear on the page.
  for (LineEditCollection* row : rows) {
    if (is_ipv4_address(row->item())) continue;
    updateSelectItem(row->orderIndex);
    emit error(invalidAddressText);
    return false;
  }
  return true;
}

void NetworkContent::updateData() {
  Machine.net_interface = QStringLiteral("eth0");
  // The mode is stored as ticked, while each address below is stored only if it is valid. The
  // static rows are saved under DHCP too, so they are there when it is switched off.
  Machine.dhcp_enable = mCheckBoxDHCP->checkStatus;
  storeAddress(&Machine.ip, mLineEditIpAddress);
  storeAddress(&Machine.mask, mLineEditMask);
  storeAddress(&Machine.dns, mLineEditDNS);
  storeAddress(&Machine.gateway, mLineEditGateway);
  storeAddress(&Machine.default_ip, mLineEditIpAddress_Def);
  storeAddress(&Machine.default_mask, mLineEditMask_Def);
  storeAddress(&Machine.default_dns, mLineEditDNS_Def);
  storeAddress(&Machine.default_gateway, mLineEditGateway_Def);
}
