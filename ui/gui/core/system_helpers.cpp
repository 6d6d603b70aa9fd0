#include "system_helpers.h"

#include "device_info.h"

QString get_mac() {
  char mac[6] = {0};
  if (get_nic_hwaddr("eth0", mac) != 0) std::fill(mac, mac + 6, 0);
  QString text;
  for (int i = 0; i < 6; ++i) {
    if (i) text += QLatin1Char(':');
    text += QStringLiteral("%1").arg(static_cast<unsigned char>(mac[i]), 2, 16, QLatin1Char('0'));
  }
  return text.toUpper();
}
