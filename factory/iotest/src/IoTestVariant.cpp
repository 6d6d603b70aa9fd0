/*
 * Keeps one constant record of switches and dialog texts per program, and Variant() hands out a
 * reference to the one asked for. StartIoTest() and the context's wait() branch on these flags
 * instead of on the program. The records are filled by position, so their values must stay in the
 * field order of IoTestVariant and its two wording structs.
 */
#include "IoTestVariant.h"

namespace iotest {

namespace {

// The first two texts serve the MAC wording of all three programs, so an edit here shows in each
// of them.
const char kErr01[] = "[ERR 01] 錯誤！ MACList.txt 無法讀取，請稍後";
const char kErr02[] = "[ERR 02] 錯誤！ MACList.txt 內容無效，請稍後";
const char kErr03[] = "[ERR 03] 錯誤！ MAC Address 更新失敗，請稍後";
const char kEnglishErr03[] = "[ERR 03] MAC address update failed, Please shut down and remove USB.";

// Both English success texts are the same, so the operator sees no difference when the last
// address has been used.
const IoTestVariant kIoTest = {
    Program::IoTest, "iotest",
    /*hasPanelModel=*/true, /*hasEnglishDialog=*/true, /*blockingWaits=*/false,
    /*rebootsAfterMac=*/false, /*printsMode=*/true, /*printsPortRecords=*/false,
    /*placesFirmwareLabel=*/true, /*constructorDebugLines=*/true,
    {"是否更新此 MAC Address ?", "更新", "不更新, 直接進入系統", "正在更新 MAC Address，請勿關閉電源！！",
     "MAC Address 更新完成，將進入系統！", "最後一組 MAC Address 已完成，將進入系統！", true, kErr01, kErr02,
     kErr03},
    {"Current MAC address : ", "Yes, this is my device.", "No, this is not my device.",
     "System is checking, please don't turn off power!!",
     "Update successful. Please shut down and remove USB.",
     "Update successful. Please shut down and remove USB.", false,
     "[ERR 01] Can't read MACList.txt, Please shut down and remove USB.",
     "[ERR 02] Can't parse MACList.txt, Please shut down and remove USB.", kEnglishErr03,
     "Please shut down and remove USB.", /*disablesBothOnError=*/true, /*widenedButtons=*/true,
     /*emitsSignals=*/false},
};

// The eight switches equal those of kIoTest. What differs is the wording and the last three
// English flags, which are the exact opposite.
const IoTestVariant kIoTestMac = {
    Program::IoTestMac, "iotest_mac",
    true, true, false, false, true, false, true, true,
    {"Enter factory mode?", "Yes", "No, Enter the system directly",
     "The factor is in progress, please do not turn off the power.",
     "Factor successfully and enter the system.", "Factor successfully and enter the system.", false, kErr01,
     kErr02, kEnglishErr03},
    {"Please check MAC address : ", "Yes, MAC is correct, enter the system.",
     "No, MAC is incorrect, please shut down and remove USB.",
     "Updating MAC Address, please don't turn off power!!",
     "Update success, please shutdown and remove USB dongle !",
     "There is no MACList, please shutdown directly !", true, kErr01, kErr02, kEnglishErr03,
     nullptr, /*disablesBothOnError=*/false, /*widenedButtons=*/false, /*emitsSignals=*/true},
};

// Each of the eight switches is the reverse of the other two records. hasEnglishDialog is false,
// which matches the null texts at the end; Text() would turn them into empty strings.
const IoTestVariant kIoTestSingle = {
    Program::IoTestSingle, "iotest_single",
    false, false, true, true, false, true, false, false,
    {"是否更新此 MAC Address ?", "更新", "不更新, 直接重新開機", "正在更新 MAC Address，請勿關閉電源！！",
     "MAC Address 更新完成，請關閉電源！", "最後一組 MAC Address 已完成，請稍後！", true, kErr01, kErr02,
     kErr03},
    // No English dialog in this program.
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr, nullptr, nullptr, nullptr, false,
     false, false},
};

}  // namespace

const IoTestVariant& Variant(Program program) {
  switch (program) {
    case Program::IoTestMac: return kIoTestMac;
    case Program::IoTestSingle: return kIoTestSingle;
    case Program::IoTest: break;
  }
  // Serves IoTest and also a value without its own case, so a new program needs a case above or it
  // gets these settings.
  return kIoTest;
}

}  // namespace iotest
