#pragma once
// Network page of the settings dialog: MAC and current address, DHCP or a
// static address, and the default address set used while DHCP has no lease.

#include <QGroupBox>

#include "widgets/BaseFrame.h"
#include "widgets/BaseWidget.h"

class NetworkContent : public BaseWidget {
  Q_OBJECT
 public:
  explicit NetworkContent(QWidget* parent);

  void setLanguage(INIUtility* ini) override;
  void setLayout() override;
  void LoadData() override;
  // Stores the rows; an address row that holds no IPv4 address keeps the
  // record's value (see checkData).
  void updateData() override;

  bool isNetworkChange() const;
  bool isDhcpEnable() const { return mCheckBoxDHCP->checkStatus; }
  // Every address row that is saved must hold a dotted IPv4 address. On
  // failure emits error() with the invalid-address message and focuses the
  // first bad row; the dialog does not save then.
  bool checkData();

  LineEditCollection* mLineEditMacAddress;
  LineEditCollection* mLineEditCurIpAddress;
  CheckBoxCollection* mCheckBoxDHCP;
  LineEditCollection* mLineEditIpAddress;
  LineEditCollection* mLineEditMask;
  LineEditCollection* mLineEditDNS;
  LineEditCollection* mLineEditGateway;
  QGroupBox* grpDefault;
  LineEditCollection* mLineEditIpAddress_Def;
  LineEditCollection* mLineEditMask_Def;
  LineEditCollection* mLineEditDNS_Def;
  LineEditCollection* mLineEditGateway_Def;
  QString invalidAddressText;

 signals:
  void error(QString msg);

 public slots:
  void onDhcpStatusChangeEvent(bool isDhcp);
};
