// The central-management client: registers on the command and status
// connections of a management server of the camera protocol, asks for the
// package or firmware meant for this box, acknowledges received file data
// and reports status, transfer progress and gender/age records.
#pragma once

#include "KorXCMSRecords.h"
#include "KorXConnection.h"
#include "ipcamx/ipcamx.h"

class KorXObject;

class KorXCMSConnection : public IIPCamXCmsConnection, public KorXConnection {
public:
    explicit KorXCMSConnection(KorXObject* owner);
    virtual ~KorXCMSConnection();

    // 0 when connected and registered on both connections, 1 otherwise.
    int ConnectCMS(const char* host, unsigned short port, const char* user, const char* password, unsigned a,
                   unsigned b, unsigned char* block8, unsigned long recv_ms, unsigned long send_ms,
                   unsigned long connect_ms) override;
    // Results: the reply's result word, or ERR_LOCAL_FAILURE.
    unsigned int GetPkgInfo(char* name, unsigned long& value88, unsigned long& value92, long long& value96,
                            unsigned long& file_count, unsigned long& value84) override;
    // Hands over the whole reply in a new buffer (free it with FreeMemory);
    // null and 0 on failure.
    unsigned int GetPkgInfo(_rep_cms_get_current_package_info_stru** record, unsigned long* length) override;
    unsigned int GetFirmwareInfo(_REP_CMS_GET_FIRMWARE_INFO_STRU& info) override;
    unsigned int ReportStatus(_cmd_cms_report_status_stru& status) override;
    unsigned int ReportTransStatus(_STA_CMS_TRANS_STATUS_STRU& status) override;
    unsigned int StartTransPackageFile(const char* package, unsigned long value, const char* file, unsigned first,
                                       unsigned second) override;
    unsigned int AckTransPackageFile(unsigned long serial, unsigned long second) override;
    unsigned int StopTransPackageFile(unsigned value) override;
    unsigned int StartTransFirmwareFile(const char* file, unsigned long first, unsigned long second) override;
    unsigned int AckTransFirmwareFile(unsigned long serial, unsigned long second) override;
    unsigned int StopTransFirmwareFile(unsigned value) override;
    void FreeMemory(void* memory) override;
    unsigned int ReportGenderAgeData(_CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU* data) override;

    int Disconnect(void* reserved) override;

private:
    // The server handshake on a TCP connection (identify, version and key).
    unsigned int _CmsHandshake(int sock, KorxSession* session);
    // Registration of one connection; a command connection takes the
    // client id the server assigns.
    unsigned int _CmsRegister(int sock, uint32_t type, uint32_t a, uint32_t b, const uint8_t block8[8],
                              KorxSession* session);
    // One request with a reply of reply_length bytes whose result is at 16.
    unsigned int _CmsRequest(const void* request, size_t length, void* reply, size_t reply_length);
    unsigned int _CmsStandardRequest(const void* request, size_t length);
};
