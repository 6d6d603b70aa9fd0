/*
 * Holds the lookups behind the shared GUI types: key names, the rule for which key states count,
 * the message key of an error, and the registration of the types with Qt. Apart from that
 * registration the functions keep no state and accept any 32-bit value, answering unknown ones
 * with an empty result or the default rule.
 */
#include "widgets/GuiTypes.h"
#include "widgets/LanguageText.h"

#include <iterator>

namespace {

// The name is the enumerator's own spelling, so renaming a key also changes its logged name.
#define KEY_ENTRY(k) {k, #k}
const KeyIdentityEntry kKeys[] = {
    KEY_ENTRY(KEY_A),         KEY_ENTRY(KEY_D),           KEY_ENTRY(KEY_INFO),
    KEY_ENTRY(KEY_SEARCH),    KEY_ENTRY(KEY_LEFTCTRL),    KEY_ENTRY(KEY_RIGHTSHIFT),
    KEY_ENTRY(KEY_CH4),       KEY_ENTRY(KEY_CH3),         KEY_ENTRY(KEY_LEFT),
    KEY_ENTRY(KEY_PAGEDOWN),  KEY_ENTRY(KEY_RIGHT),       KEY_ENTRY(KEY_MENU),
    KEY_ENTRY(KEY_NUMERIC_1), KEY_ENTRY(KEY_RESTART),     KEY_ENTRY(KEY_POWER),
    KEY_ENTRY(KEY_NUMERIC_7), KEY_ENTRY(KEY_CANCEL),      KEY_ENTRY(KEY_ALTERASE),
    KEY_ENTRY(KEY_NUMERIC_4), KEY_ENTRY(KEY_MUTE),        KEY_ENTRY(KEY_VOLUMEDOWN),
    KEY_ENTRY(KEY_VOLUMEUP),  KEY_ENTRY(KEY_C),           KEY_ENTRY(KEY_ZOOM),
    KEY_ENTRY(KEY_B),         KEY_ENTRY(KEY_RECORD),      KEY_ENTRY(KEY_DOWN),
    KEY_ENTRY(KEY_CH2),       KEY_ENTRY(KEY_PAGEUP),      KEY_ENTRY(KEY_CH1),
    KEY_ENTRY(KEY_OK),        KEY_ENTRY(KEY_UP),          KEY_ENTRY(KEY_BACK),
    KEY_ENTRY(KEY_NUMERIC_9), KEY_ENTRY(KEY_NUMERIC_0),   KEY_ENTRY(KEY_NUMERIC_8),
    KEY_ENTRY(KEY_NUMERIC_STAR), KEY_ENTRY(KEY_NUMERIC_6), KEY_ENTRY(KEY_NUMERIC_3),
    KEY_ENTRY(KEY_NUMERIC_5), KEY_ENTRY(KEY_NUMERIC_2),
};
#undef KEY_ENTRY

}  // namespace

// The table is static and stays owned here; count may be null.
const KeyIdentityEntry* keyIdentityTable(int* count) {
  if (count) *count = static_cast<int>(std::size(kKeys));
  return kKeys;
}

// Searches the table linearly and returns an empty string, not null, for an unknown code, so the
// result can be printed directly.
const char* keyIdentityName(uint32_t code) {
  for (const KeyIdentityEntry& e : kKeys) {
    if (e.key == code) return e.name;
  }
  return "";
}

bool isRepeatingKey(uint32_t key) {
  switch (key) {
    case KEY_UP:
    case KEY_DOWN:
    case KEY_LEFT:
    case KEY_RIGHT:
    case KEY_PAGEUP:
    case KEY_PAGEDOWN:
    case KEY_VOLUMEUP:
    case KEY_VOLUMEDOWN:
    // Mute counts as a repeating key too, so holding it acts again with each event.
    case KEY_MUTE:
      return true;
    default:
      return false;
  }
}

// With a held status such as 2, KEY_UP acts and KEY_OK does not; with 1 neither does. Codes that
// are no key follow the rule for non-repeating keys.
bool keyActsOnState(uint32_t key, uint32_t status) {
  if (isRepeatingKey(key)) return status != KEY_STATE_RELEASED;
  return status == KEY_STATE_PRESSED;
}

LanguageKey errorMessageKey(eErrorEvent error) {
  switch (error) {
    case ERROR_CAMERA_LIST_OVERFLOW:
      return languageKey("Msg_CameraListOverFlow");
    case ERROR_IP_ADDRESS_INVALID:
      return languageKey("Msg_IPAddressInvalid");
    case ERROR_IP_ADDRESS_REPEAT:
      return languageKey("Msg_IPAaddressRepeat");
    case ERROR_RTSP_COMMAND_LENGTH:
    case ERROR_RTSP_COMMAND_RESERVED4:
    case ERROR_RTSP_COMMAND_RESERVED5:
    case ERROR_RTSP_PORT:
    case ERROR_RTSP_HOST:
      return languageKey("Msg_RTSPCommandNull");
    case ERROR_LOW_PASSWORD_STRENGTH:
      return languageKey("Msg_LowPwdStrong");
  }
  // Reached by values outside the enumeration, and by a new enumerator until it gets a case above.
  return LanguageKey();
}

void registerGuiMetaTypes() {
  // The static local runs the registrations on the first call only, and C++ makes that
  // initialization thread-safe.
  static const bool done = [] {
    qRegisterMetaType<KeyStatus>("KeyStatus");
    qRegisterMetaType<eKeyIdentity>("eKeyIdentity");
    qRegisterMetaType<BaseButtonAttr>("BaseButtonAttr");
    // The same struct under its own name besides the typedef's, because string-based signatures
    // are matched by the spelling used. A new type for queued signals needs a line here as well as
    // its Q_DECLARE_METATYPE.
    qRegisterMetaType<BaseButtonAttr>("_base_button_attr_");
    qRegisterMetaType<eDialogResultDefine>("eDialogResultDefine");
    qRegisterMetaType<eDialogStatusDefine>("eDialogStatusDefine");
    qRegisterMetaType<eDialogLayoutDefine>("eDialogLayoutDefine");
    qRegisterMetaType<eBaseButtonType>("eBaseButtonType");
    qRegisterMetaType<eObjControlStatus>("eObjControlStatus");
    qRegisterMetaType<eTextAlignment>("eTextAlignment");
    qRegisterMetaType<eMenuType>("eMenuType");
    qRegisterMetaType<eControlScreenAction>("eControlScreenAction");
    qRegisterMetaType<eControlScreenSize>("eControlScreenSize");
    qRegisterMetaType<eObjContextDisplayFlag>("eObjContextDisplayFlag");
    qRegisterMetaType<eObjAlignmentFlag>("eObjAlignmentFlag");
    qRegisterMetaType<eLineEditType>("eLineEditType");
    qRegisterMetaType<eMessageBoxType>("eMessageBoxType");
    qRegisterMetaType<eLockScreenColorType>("eLockScreenColorType");
    qRegisterMetaType<eTableWidgetType>("eTableWidgetType");
    qRegisterMetaType<eErrorEvent>("eErrorEvent");
    qRegisterMetaType<eUserAction>("eUserAction");
    return true;
  }();
  (void)done;
}
