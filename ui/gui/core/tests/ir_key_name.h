#pragma once
// The name of a remote key ("KEY_OK"), from the key table of the widget
// toolkit; an empty text for a code that is no key.

#include <QString>

#include "widgets/GuiTypes.h"

inline QString get_ir_key(eKeyIdentity key) { return QString::fromLatin1(keyIdentityName(key)); }
