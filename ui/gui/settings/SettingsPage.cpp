/*
 * Builds styled group boxes and reads numbers from row text.
 */
#include "settings/SettingsPage.h"

#include "widgets/StyleSheet.h"

namespace settings_page {

QGroupBox* createGroup(QWidget* parent, const char* objectName, const QString& title) {
  auto* group = new QGroupBox(title, parent);
  group->setObjectName(QLatin1String(objectName));
  set_groupbox_style(group);
  return group;
}

int textToInt(const QString& text, int fallback) {
  bool ok = false;
  // Spaces around the number are allowed; "12a" or an empty text gives the fallback.
  const int value = text.trimmed().toInt(&ok);
  return ok ? value : fallback;
}

}  // namespace settings_page
