#pragma once
// What tells iotest, iotest_mac and iotest_single apart: one record each,
// built into the same code.

#include <QString>

namespace iotest {

enum class Program { IoTest, IoTestMac, IoTestSingle };

// Texts of the MAC programming dialog.
struct UpdateMacWording {
  const char* title;
  const char* yes;
  const char* ignore;
  const char* progress;
  const char* resultListKept;     // the list file is still there
  const char* resultListDeleted;  // the last address was used
  bool resultListDeletedRed;
  const char* err01;              // list unreadable
  const char* err02;              // list empty or its first entry no address
  const char* errFailed;          // bootenv did not take the address
};

// Texts and behaviour of the English variant (Final_Test 2).
struct EnglishMacWording {
  const char* title;
  const char* yes;
  const char* ignore;
  const char* progress;
  const char* resultListKept;
  const char* resultListDeleted;
  bool resultListDeletedRed;
  const char* err01;
  const char* err02;
  const char* errFailed;
  const char* ignoreResult;  // null: none
  bool disablesBothOnError;  // an unreadable list disables both buttons
  bool widenedButtons;
  bool emitsSignals;
};

struct IoTestVariant {
  Program program;
  const char* name;
  bool hasPanelModel;        // Panel58_IOTest, PanelBtnObject, panel peripherals
  bool hasEnglishDialog;     // DialogUpdateMAC_English and Final_Test 2
  bool blockingWaits;        // waits block the GUI thread instead of a nested loop
  bool rebootsAfterMac;      // finishSetupMAC(QString) reboots; no ExitProcess
  bool printsMode;           // start-up line carries " Mode " + Final_Test
  bool printsPortRecords;    // "USB updateHotplug", "Index n, Action a"
  bool placesFirmwareLabel;  // RJ45 tile lays its firmware label out
  bool constructorDebugLines;
  UpdateMacWording mac;
  EnglishMacWording english;
};

const IoTestVariant& Variant(Program program);

// Text of a wording entry (UTF-8 source); empty for null.
inline QString Text(const char* utf8) { return utf8 ? QString::fromUtf8(utf8) : QString(); }

}  // namespace iotest
