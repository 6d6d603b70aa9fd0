#pragma once
// Small helpers shared by the settings pages.

#include <QGroupBox>
#include <QString>

#include "core/MachineProperties.h"

namespace settings_page {

using ::smallScreen;

// A titled group box of a page; its object name starts with "grp" so that the
// page's tooltips are placed inside it.
QGroupBox* createGroup(QWidget* parent, const char* objectName, const QString& title);

// Decimal value of a row's text; fallback when it is no number.
int textToInt(const QString& text, int fallback);

}  // namespace settings_page
