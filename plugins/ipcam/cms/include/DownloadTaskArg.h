// Download tasks: the file-data frames of one package or firmware transfer
// turned into files under a target folder, with acknowledgements and
// transfer-status reports.
#pragma once

#include "KorXCMSRecords.h"
#include "ipcamx/ipcamx.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct DownloadTaskArg {
    enum : size_t { BUFFER_SIZE = 131072 };

    DownloadTaskArg();
    ~DownloadTaskArg();
    DownloadTaskArg(const DownloadTaskArg&) = delete;
    DownloadTaskArg& operator=(const DownloadTaskArg&) = delete;

    // Consumes one file-data frame (the whole message, header first, of at
    // least header.length bytes). The flags start false.
    void HandleStaFsData(IIPCamXCmsConnection* connection, _STA_CMS_FS_DATA_STRU& frame, bool& frame_error,
                         bool& transfer_failed, bool& finished);
    // Sends one transfer-status record; failed when the connection failed.
    void ReportTransStatus(IIPCamXCmsConnection* connection, unsigned long speed, int error, bool& failed);

    unsigned long task_id;
    uint32_t download_type;               // KORX_CMS_DOWNLOAD_*
    std::string target_dir;
    std::string name;                     // package name, or the firmware file path
    uint32_t package_value;               // passed back in the start requests
    // Packages: the reply of GetPkgInfo (owned; freed with delete[]) and its
    // length, and the entry being received.
    _rep_cms_get_current_package_info_stru* pkg_info;
    unsigned long pkg_info_length;
    uint32_t file_index;
    FILE* file;
    int64_t last_serial;                  // -1 before the first frame of a file
    int64_t file_size;
    int64_t file_received;
    int64_t package_size;
    int64_t package_received;
    uint32_t last_percent;
    unsigned long last_speed;
    bool reported;                        // a report was made for this file
    uint32_t report_sec;                  // time of the last report
    uint32_t report_msec;
    int64_t report_received;              // file_received at that moment
    uint8_t* buffer;                      // BUFFER_SIZE bytes
    size_t buffered;
    bool mac_read;                        // the address of "eth0", read once
    uint8_t mac[6];

private:
    // The current package entry, or null when the record does not hold it.
    const CMS_PACKAGE_FILE_ENTRY* Entry(uint32_t index) const;
    bool OpenOutput(int* error);
    bool Write(const uint8_t* data, size_t length, bool last, int* error);
    void CloseFile();
    uint32_t FilePercent() const;
    uint32_t PackagePercent() const;
};

// The process-wide task registry; callers serialise its use.
int AddDownloadTask(DownloadTaskArg* task);
DownloadTaskArg* FindDownloadTask(unsigned long id);
DownloadTaskArg* RemoveDownloadTask(unsigned long id);

// Hardware address of an interface; six zero bytes when it cannot be read.
void GetMacAddress(const char* interface, unsigned char* mac6);

// Whether a server-sent file name may be written below a target folder:
// relative, without "..", without control characters.
bool CmsSafeRelativeName(const char* name, size_t max);
