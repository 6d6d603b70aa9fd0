#pragma once
// The GUI's shared enumerations and the remote-key record. The type names are
// part of the signal and slot signatures ("onFocusIn(BaseButtonAttr)", ...),
// so they are spelled exactly as the widgets connect them. Every enumeration
// is 32 bits wide and holds any value of that width: a value no part of the
// GUI produces is ignored by its receivers.

#include <QMetaType>
#include <cstdint>

#include "widgets/LanguageText.h"

// The remote's keys: the 32-bit NEC code word as received (address 0x04 and
// its complement in the low half, the command byte and its complement above).
enum eKeyIdentity : uint32_t {
  KEY_A = 0xFB04FB04,
  KEY_D = 0xFA05FB04,
  KEY_INFO = 0xF906FB04,
  KEY_SEARCH = 0xF807FB04,
  KEY_LEFTCTRL = 0xF708FB04,
  KEY_RIGHTSHIFT = 0xF609FB04,
  KEY_CH4 = 0xF50AFB04,
  KEY_CH3 = 0xF40BFB04,
  KEY_LEFT = 0xF30CFB04,
  KEY_PAGEDOWN = 0xF20DFB04,
  KEY_RIGHT = 0xF10EFB04,
  KEY_MENU = 0xF00FFB04,
  KEY_NUMERIC_1 = 0xEF10FB04,
  KEY_RESTART = 0xEE11FB04,
  KEY_POWER = 0xED12FB04,
  KEY_NUMERIC_7 = 0xEB14FB04,
  KEY_CANCEL = 0xEA15FB04,
  KEY_ALTERASE = 0xE817FB04,
  KEY_NUMERIC_4 = 0xE718FB04,
  KEY_MUTE = 0xE619FB04,
  KEY_VOLUMEDOWN = 0xE51AFB04,
  KEY_VOLUMEUP = 0xE41BFB04,
  KEY_C = 0xBB44FB04,
  KEY_ZOOM = 0xBA45FB04,
  KEY_B = 0xB946FB04,
  KEY_RECORD = 0xB847FB04,
  KEY_DOWN = 0xB748FB04,
  KEY_CH2 = 0xB649FB04,
  KEY_PAGEUP = 0xB54AFB04,
  KEY_CH1 = 0xB44BFB04,
  KEY_OK = 0xB34CFB04,
  KEY_UP = 0xB24DFB04,
  KEY_BACK = 0xB14EFB04,
  KEY_NUMERIC_9 = 0xAB54FB04,
  KEY_NUMERIC_0 = 0xAA55FB04,
  KEY_NUMERIC_8 = 0xA956FB04,
  KEY_NUMERIC_STAR = 0xA857FB04,
  KEY_NUMERIC_6 = 0xA758FB04,
  KEY_NUMERIC_3 = 0xA659FB04,
  KEY_NUMERIC_5 = 0xA55AFB04,
  KEY_NUMERIC_2 = 0xA45BFB04,
};

// One remote event as the IR service sends it: 8 bytes, little-endian.
struct KeyStatus {
  uint32_t key;     // an eKeyIdentity value
  uint32_t status;  // 0 down, 1 up, other values while held
};
static_assert(sizeof(KeyStatus) == 8, "KeyStatus is 8 bytes");

enum eKeyState : uint32_t { KEY_STATE_PRESSED = 0, KEY_STATE_RELEASED = 1 };

// One key of the remote and its name (the enumerator's), for tables and logs.
struct KeyIdentityEntry {
  eKeyIdentity key;
  const char* name;
};
// The 41 keys in the remote's command-byte order.
const KeyIdentityEntry* keyIdentityTable(int* count);
// The enumerator's name; empty for a code that is no key.
const char* keyIdentityName(uint32_t code);

// The state rule: arrows (Up, Down, Left, Right, Page Up, Page Down) and the
// volume keys act on every state but 1; every other key acts on 0 only.
bool isRepeatingKey(uint32_t key);
bool keyActsOnState(uint32_t key, uint32_t status);

enum eDialogResultDefine : int32_t {
  DIALOG_RESULT_ACCEPT = 0,  // first button of a bar (OK, Yes, Save)
  DIALOG_RESULT_REJECT = 1,  // second button (Cancel, No)
  DIALOG_RESULT_NONE = 5,    // buttons outside a dialog bar
};

enum eDialogStatusDefine : int32_t {
  DIALOG_STATUS_LEAVE_UP = 0,
  DIALOG_STATUS_FIRST_BUTTON = 1,
  DIALOG_STATUS_SECOND_BUTTON = 2,
  DIALOG_STATUS_LEAVE_DOWN = 3,
};

enum eDialogLayoutDefine : int32_t {
  DIALOG_LAYOUT_CONTENT = 1,
  DIALOG_LAYOUT_BUTTONS = 2,
};

enum eBaseButtonType : int32_t {
  BUTTON_TYPE_MENU = 0,
  BUTTON_TYPE_TOOL = 1,
  BUTTON_TYPE_PTZ = 2,
  BUTTON_TYPE_COMMON = 3,
  BUTTON_TYPE_COMBOBOX = 4,
  BUTTON_TYPE_STATUS = 5,
  BUTTON_TYPE_COLOR = 6,
  BUTTON_TYPE_DIALOG = 7,
  BUTTON_TYPE_CONTEXT_MENU = 8,
};

enum eObjControlStatus : int32_t {
  CONTROL_NORMAL = 0,
  CONTROL_HOVER = 1,
  CONTROL_FOCUSED = 2,  // focused or pressed
  CONTROL_DISABLED = 3,
};

enum eTextAlignment : int32_t {
  TEXT_ALIGN_LEFT = 0,
  TEXT_ALIGN_CENTER = 1,
  TEXT_ALIGN_RIGHT = 2,
};

enum eMenuType : int32_t {
  MENU_TYPE_PAGE = 0,     // vertical page menu, "button/"
  MENU_TYPE_BAR = 1,      // horizontal bars, "button/"
  MENU_TYPE_PTZ = 2,      // the PTZ bar, "ptz/"
  MENU_TYPE_CONTEXT = 3,  // context-menu items, "icon/"
};

enum eControlScreenAction : int32_t {
  SCREEN_ACTION_NONE = 0,
  SCREEN_ACTION_LOOP = 1,
  SCREEN_ACTION_CHANGE_CAMERA = 2,
  SCREEN_ACTION_AUDIO = 3,
  SCREEN_ACTION_SCREENSHOT = 4,
  SCREEN_ACTION_ROTATE = 5,
  SCREEN_ACTION_FLIP = 6,
  SCREEN_ACTION_PTZ = 7,
  SCREEN_ACTION_VISUAL_PTZ = 8,
  SCREEN_ACTION_DEWARP = 9,
  SCREEN_ACTION_EXTEND_SCREEN = 10,
};

enum eControlScreenSize : int32_t {
  CONTROL_SCREEN_LARGE = 1,
  CONTROL_SCREEN_SMALL = 2,
};

enum eObjContextDisplayFlag : int32_t {
  CONTEXT_SHOWN = 0,
  CONTEXT_HIDDEN = 1,
  CONTEXT_SHOWN_ALSO = 2,
  CONTEXT_HIDDEN_KEEP_GEOMETRY = 3,
};

enum eObjAlignmentFlag : int32_t {
  ALIGNMENT_OTHER = 0,
  ALIGNMENT_SIDE_BY_SIDE = 1,
};

enum eLineEditType : int32_t {
  LINE_EDIT_IP = 0xF501,
  LINE_EDIT_NUMBER = 0xF502,
  LINE_EDIT_TEXT = 0xF503,
  LINE_EDIT_PASSWORD = 0xF504,
  LINE_EDIT_DATE = 0xF505,
  LINE_EDIT_TIME = 0xF506,
};

enum eMessageBoxType : int32_t {
  MESSAGE_BOX_QUESTION = 0x3001,
  MESSAGE_BOX_ERROR = 0x3002,
  MESSAGE_BOX_ALERT = 0x3003,
  MESSAGE_BOX_INFORMATION = 0x3005,
};

enum eLockScreenColorType : int32_t {
  LOCK_SCREEN_BLACK = 0,
  LOCK_SCREEN_GREY = 1,
  LOCK_SCREEN_FAINT = 2,
};

enum eTableWidgetType : int32_t {
  TABLE_SEARCH = 0,
  TABLE_SELECT = 1,
};

enum eErrorEvent : int32_t {
  ERROR_CAMERA_LIST_OVERFLOW = 0,
  ERROR_IP_ADDRESS_INVALID = 1,
  ERROR_IP_ADDRESS_REPEAT = 2,
  ERROR_RTSP_COMMAND_LENGTH = 3,  // 3 to 7 share the RTSP command message
  ERROR_RTSP_COMMAND_RESERVED4 = 4,
  ERROR_RTSP_COMMAND_RESERVED5 = 5,
  ERROR_RTSP_PORT = 6,
  ERROR_RTSP_HOST = 7,
  ERROR_LOW_PASSWORD_STRENGTH = 8,
};
// The language key of an error's message; empty for a value that is none.
LanguageKey errorMessageKey(eErrorEvent error);

enum eUserAction : int32_t {
  USER_ACTION_EDIT = 0,
  USER_ACTION_ADD = 4,
};

// The identity of a BaseButton, carried by its signals.
struct _base_button_attr_ {
  int32_t index;
  eDialogResultDefine result;
};
typedef _base_button_attr_ BaseButtonAttr;

Q_DECLARE_METATYPE(KeyStatus)
Q_DECLARE_METATYPE(eKeyIdentity)
Q_DECLARE_METATYPE(BaseButtonAttr)
Q_DECLARE_METATYPE(eDialogResultDefine)
Q_DECLARE_METATYPE(eDialogStatusDefine)
Q_DECLARE_METATYPE(eDialogLayoutDefine)
Q_DECLARE_METATYPE(eBaseButtonType)
Q_DECLARE_METATYPE(eObjControlStatus)
Q_DECLARE_METATYPE(eTextAlignment)
Q_DECLARE_METATYPE(eMenuType)
Q_DECLARE_METATYPE(eControlScreenAction)
Q_DECLARE_METATYPE(eControlScreenSize)
Q_DECLARE_METATYPE(eObjContextDisplayFlag)
Q_DECLARE_METATYPE(eObjAlignmentFlag)
Q_DECLARE_METATYPE(eLineEditType)
Q_DECLARE_METATYPE(eMessageBoxType)
Q_DECLARE_METATYPE(eLockScreenColorType)
Q_DECLARE_METATYPE(eTableWidgetType)
Q_DECLARE_METATYPE(eErrorEvent)
Q_DECLARE_METATYPE(eUserAction)

// Registers every type above by the name the signatures use, so that queued
// connections (the receivers' threads) can carry them. Idempotent.
void registerGuiMetaTypes();
