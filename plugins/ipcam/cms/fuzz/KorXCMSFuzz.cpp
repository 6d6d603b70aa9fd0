// Package information and file-data frames from a management server, as a
// download task takes them. Files land in a folder of the working
// directory that is removed at exit.
#include "DownloadTaskArg.h"

#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Answers each request with success and leaves output arguments untouched, so only the fuzz input
// drives the task's behaviour.
class Server : public IIPCamXCmsConnection {
public:
    int ConnectCMS(const char*, unsigned short, const char*, const char*, unsigned, unsigned, unsigned char*,
                   unsigned long, unsigned long, unsigned long) override { return 1; }
    unsigned int GetPkgInfo(char*, unsigned long&, unsigned long&, long long&, unsigned long&, unsigned long&) override {
        return ERR_OK;
    }
    unsigned int GetPkgInfo(_rep_cms_get_current_package_info_stru**, unsigned long*) override { return ERR_OK; }
    unsigned int GetFirmwareInfo(_REP_CMS_GET_FIRMWARE_INFO_STRU&) override { return ERR_OK; }
    unsigned int ReportStatus(_cmd_cms_report_status_stru&) override { return ERR_OK; }
    unsigned int ReportTransStatus(_STA_CMS_TRANS_STATUS_STRU&) override { return ERR_OK; }
    unsigned int StartTransPackageFile(const char*, unsigned long, const char*, unsigned, unsigned) override {
        return ERR_OK;
    }
    unsigned int AckTransPackageFile(unsigned long, unsigned long) override { return ERR_OK; }
    unsigned int StopTransPackageFile(unsigned) override { return ERR_OK; }
    unsigned int StartTransFirmwareFile(const char*, unsigned long, unsigned long) override { return ERR_OK; }
    unsigned int AckTransFirmwareFile(unsigned long, unsigned long) override { return ERR_OK; }
    unsigned int StopTransFirmwareFile(unsigned) override { return ERR_OK; }
    void FreeMemory(void*) override {}
    unsigned int ReportGenderAgeData(_CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU*) override { return ERR_OK; }
};

std::string g_dir;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }
void RemoveDir() {
    // FTW_DEPTH visits the contents before their folder, as remove fails on a folder that is not
    // empty; FTW_PHYS keeps the walk from following symbolic links.
    if (!g_dir.empty()) nftw(g_dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Done once per process and shared by later inputs. The path is made absolute so that files
    // and clean-up do not depend on a later change of working directory.
    if (g_dir.empty()) {
        char dir[] = "korx_cms_fuzz.XXXXXX";
        if (mkdtemp(dir) == nullptr) return 0;
        char* cwd = getcwd(nullptr, 0);
        g_dir = std::string(cwd ? cwd : ".") + "/" + dir;
        free(cwd);
        atexit(RemoveDir);
    }
    // Guarantees the three header bytes, and with them that size - pos below cannot wrap around.
    if (size < 3) return 0;
    // Byte 0: download type; bytes 1-2: length of the package info record;
    // then the record; then frames, each a 16-bit length and its bytes.
    DownloadTaskArg task;
    task.download_type = data[0] & 1;
    task.target_dir = g_dir + "/t";
    task.name = "fw/image.bin";
    size_t info = size_t(data[1]) | size_t(data[2]) << 8;
    size_t pos = 3;
    // An overlong claim is cut to what is there: with 10 input bytes and a claimed length of 384,
    // the record gets 7.
    if (info > size - pos) info = size - pos;
    // Allocated with new[] because the task owns the record and frees it with delete[]. Short
    // records are padded with zeros to 384 bytes, but pkg_info_length still gives the unpadded
    // length.
    uint8_t* record = new uint8_t[info < 384 ? 384 : info]();
    std::memcpy(record, data + pos, info);
    task.pkg_info = reinterpret_cast<_rep_cms_get_current_package_info_stru*>(record);
    task.pkg_info_length = info;
    pos += info;
    Server server;
    // A single byte left at the end cannot hold a length and is ignored.
    while (pos + 2 <= size) {
        size_t n = size_t(data[pos]) | size_t(data[pos + 1]) << 8;
        pos += 2;
        if (n > size - pos) n = size - pos;
        // At least 29 bytes back the frame structure even when the input supplies fewer; the
        // padding is zero.
        std::vector<uint8_t> frame(n < 29 ? 29 : n, 0);
        std::memcpy(frame.data(), data + pos, n);
        uint32_t length = uint32_t(n);
        // Written after the copy so that it replaces the input's own bytes 4 to 7. It holds n, not
        // the padded size: a 10-byte frame says 10 within a 29-byte buffer.
        std::memcpy(&frame[4], &length, 4);  // the status reader delivers exactly its length
        pos += n;
        // Declared inside the loop because the handler expects all three flags to be false at the
        // start of each frame.
        bool frame_error = false, failed = false, finished = false;
        task.HandleStaFsData(&server, *reinterpret_cast<_STA_CMS_FS_DATA_STRU*>(frame.data()), frame_error, failed,
                             finished);
        if (frame_error || failed || finished) break;
    }
    return 0;
}
