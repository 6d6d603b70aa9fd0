#pragma once
// libCalvorn: configuration files, the System.ini store, text codings, the
// Blowfish functions, device identity and network queries.

#include "Base64.h"
#include "BlowfishUtil.h"
#include "CQARNConfig.h"
#include "PasswordUtil.h"
#include "SModifyConfig.h"
#include "SModifyFieldIniFile.h"
#include "SModifyIniFile.h"
#include "SystemConfig.h"
#include "UModifyTextUtil.h"
#include "calvorn_settings.h"
#include "device_info.h"
