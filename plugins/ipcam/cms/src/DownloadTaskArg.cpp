/*
 * Writes files received in numbered frames to disk, either one firmware file or the files of a
 * package in turn, and keeps a map from task id to task. HandleStaFsData drives it: serial 0 opens
 * the output through OpenOutput, Write buffers the data, ReportTransStatus sends progress back,
 * and the last frame closes the file and, for a package, requests the next entry. pkg_info must be
 * set before the first package frame. Names come from the peer, so they pass CmsSafeRelativeName
 * before a path is built. The map stores pointers without owning the tasks and takes no lock.
 */
#include "DownloadTaskArg.h"

#include "KorOS.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <net/if.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#define KORX_TASK_LOG(...) _PrintString("DownloadTaskArg", __func__, __VA_ARGS__)

namespace {

std::map<unsigned long, DownloadTaskArg*>& Registry() {
    static std::map<unsigned long, DownloadTaskArg*> tasks;
    return tasks;
}

// Creates every folder of an absolute or relative path, as "mkdir -p" does,
// without a shell.
bool MakeDirs(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    size_t pos = 0;
    // Searching from pos + 1 keeps a leading slash from being a cut point: "/a/b" yields "/a",
    // then "/a/b", and "a/b" yields "a", then "a/b". The pass where find returns npos handles the
    // whole path.
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        std::string part = path.substr(0, pos);
        if (part.empty() || part == "/") {
            continue;
        }
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Splits a checked relative name into its components.
std::vector<std::string> Components(const char* name) {
    std::vector<std::string> parts;
    std::string current;
    for (const char* p = name; *p; ++p) {
        if (*p == '/') {
            if (!current.empty() && current != ".") parts.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    if (!current.empty() && current != ".") parts.push_back(current);
    return parts;
}

}  // namespace

// Tells whether name may be joined below a folder. max is the field size and must include the
// terminator, so 260 allows 259 characters. "img/a.png" passes; "/a.png", "img/../a.png", "img/"
// and an empty name do not.
bool CmsSafeRelativeName(const char* name, size_t max) {
    if (name == nullptr) {
        return false;
    }
    size_t n = strnlen(name, max);
    if (n == 0 || n >= max || name[0] == '/') {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '\\') {
            return false;
        }
    }
    std::vector<std::string> parts = Components(name);
    if (parts.empty()) {
        return false;
    }
    for (const std::string& part : parts) {
        if (part == "..") {
            return false;
        }
    }
    return name[n - 1] != '/';
}

DownloadTaskArg::DownloadTaskArg()
    : task_id(0),
      download_type(KORX_CMS_DOWNLOAD_PACKAGE),
      package_value(0),
      pkg_info(nullptr),
      pkg_info_length(0),
      file_index(0),
      file(nullptr),
      last_serial(-1),
      file_size(0),
      file_received(0),
      package_size(0),
      package_received(0),
      last_percent(0),
      last_speed(0),
      reported(false),
      report_sec(0),
      report_msec(0),
      report_received(0),
      buffer(new uint8_t[BUFFER_SIZE]),
      buffered(0),
      mac_read(false),
      mac() {}

// The task owns pkg_info and frees it as an array of uint8_t, the way
// KorXCMSConnection::GetPkgInfo allocates it.
DownloadTaskArg::~DownloadTaskArg() {
    CloseFile();
    delete[] reinterpret_cast<uint8_t*>(pkg_info);
    delete[] buffer;
}

// Returns a pointer into pkg_info, valid while that record lives, or null. file_count is the
// peer's word, so the received length is checked too: entry 1 ends at 108 + 2 * 276 = 660, and a
// 500-byte reply yields only entry 0 even if file_count is 2.
const CMS_PACKAGE_FILE_ENTRY* DownloadTaskArg::Entry(uint32_t index) const {
    if (pkg_info == nullptr || pkg_info_length < KORX_CMS_PACKAGE_INFO_HEAD || index >= pkg_info->file_count) {
        return nullptr;
    }
    // The entry must lie within the reply that was received.
    uint64_t end = uint64_t(KORX_CMS_PACKAGE_INFO_HEAD) + uint64_t(index + 1) * sizeof(CMS_PACKAGE_FILE_ENTRY);
    if (end > pkg_info_length) {
        return nullptr;
    }
    return reinterpret_cast<const CMS_PACKAGE_FILE_ENTRY*>(reinterpret_cast<const uint8_t*>(pkg_info) +
                                                           KORX_CMS_PACKAGE_INFO_HEAD +
                                                           size_t(index) * sizeof(CMS_PACKAGE_FILE_ENTRY));
}

// Multiplying before dividing keeps the fraction: 512 of 2048 bytes gives 51200 / 2048 = 25.
uint32_t DownloadTaskArg::FilePercent() const {
    if (file_size <= 0) {
        return 100;  // an empty file is whole once it began
    }
    return uint32_t(file_received * 100 / file_size);
}

uint32_t DownloadTaskArg::PackagePercent() const {
    if (package_size <= 0) {
        return 100;
    }
    return uint32_t(package_received * 100 / package_size);
}

// Bytes still in buffer are dropped, not written. After a successful last frame Write has emptied
// it already; after an error the partial file stays on disk.
void DownloadTaskArg::CloseFile() {
    if (file != nullptr) {
        fclose(file);
        file = nullptr;
    }
    buffered = 0;
}

// Opens the output of the current file, or returns false with an errno value in error. For a
// package it also takes file_size from the entry, which FilePercent needs. A missing entry or a
// refused name reports EINVAL.
bool DownloadTaskArg::OpenOutput(int* error) {
    *error = EINVAL;
    std::string leaf;
    const char* name = nullptr;
    if (download_type == KORX_CMS_DOWNLOAD_FIRMWARE) {
        // Firmware is stored flat: "fw/v2/app.bin" is written as "app.bin". A trailing slash
        // leaves an empty leaf, which the name check refuses.
        size_t slash = this->name.find_last_of('/');
        leaf = slash == std::string::npos ? this->name : this->name.substr(slash + 1);
        name = leaf.c_str();
    } else {
        const CMS_PACKAGE_FILE_ENTRY* entry = Entry(file_index);
        if (entry == nullptr) {
            KORX_TASK_LOG("No file entry %u in the package info", file_index);
            return false;
        }
        leaf.assign(entry->name, strnlen(entry->name, sizeof(entry->name)));
        name = leaf.c_str();
        file_size = entry->size;
    }
    // Only relative names below the target folder: no "..", no absolute
    // path, no control characters.
    if (!CmsSafeRelativeName(name, KORX_CMS_FILE_NAME_SIZE)) {
        KORX_TASK_LOG("Refused file name");
        return false;
    }
    if (!MakeDirs(target_dir)) {
        *error = errno ? errno : EIO;
        return false;
    }
    std::vector<std::string> parts = Components(name);
    // From here each step is relative to an open folder descriptor. target_dir itself may be
    // reached through links, the folders below it may not.
    int dir = open(target_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        *error = errno;
        return false;
    }
    // Walk down without following links, creating folders as needed.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (mkdirat(dir, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
            *error = errno;
            close(dir);
            return false;
        }
        int next = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        if (next < 0) {
            *error = errno;
            return false;
        }
        dir = next;
    }
    // An existing file of this name is cut to zero length, so a repeated transfer starts over.
    int fd = openat(dir, parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    *error = errno;
    close(dir);
    if (fd < 0) {
        return false;
    }
    file = fdopen(fd, "wb");
    if (file == nullptr) {
        *error = errno;
        close(fd);
        return false;
    }
    buffered = 0;
    *error = 0;
    return true;
}

// Collects small frames in buffer; file must be open. After true, less than BUFFER_SIZE is
// buffered, and nothing after a last frame. After false, part of the data may be on disk, and the
// caller closes the file.
bool DownloadTaskArg::Write(const uint8_t* data, size_t length, bool last, int* error) {
    auto put = [&](const uint8_t* p, size_t n) {
        if (n > 0 && fwrite(p, 1, n, file) != n) {
            *error = errno ? errno : EIO;
            return false;
        }
        return true;
    };
    auto sync = [&]() {
        if (fflush(file) != 0 || fsync(fileno(file)) != 0) {
            *error = errno ? errno : EIO;
            return false;
        }
        return true;
    };
    // A frame at least as large as the buffer skips it, but the older bytes must go out first to
    // keep the file in order.
    if (length >= BUFFER_SIZE) {
        if (!put(buffer, buffered) || !put(data, length)) {
            return false;
        }
        buffered = 0;
        return !last || sync();
    }
    // With 100 bytes free and 300 arriving, 100 fill the buffer, which is written and synced, and
    // 200 start the next one. On a last frame those 200 are written and synced at once.
    if (buffered + length >= BUFFER_SIZE || last) {
        size_t take = std::min(length, BUFFER_SIZE - buffered);
        std::memcpy(buffer + buffered, data, take);
        buffered += take;
        if (!put(buffer, buffered) || !sync()) {
            return false;
        }
        buffered = 0;
        size_t rest = length - take;
        if (last) {
            return put(data + take, rest) && sync();
        }
        std::memcpy(buffer, data + take, rest);
        buffered = rest;
        return true;
    }
    std::memcpy(buffer + buffered, data, length);
    buffered += length;
    return true;
}

// Sends one progress record built from the task's counters. failed is set but not cleared here, so
// a caller can collect several outcomes in it. Only ERR_LOCAL_FAILURE or a null connection sets
// it; other result codes are ignored.
void DownloadTaskArg::ReportTransStatus(IIPCamXCmsConnection* connection, unsigned long speed, int error,
                                        bool& failed) {
    if (download_type != KORX_CMS_DOWNLOAD_PACKAGE && download_type != KORX_CMS_DOWNLOAD_FIRMWARE) {
        return;
    }
    _STA_CMS_TRANS_STATUS_STRU status;
    std::memset(&status, 0, sizeof(status));
    if (!mac_read) {
        GetMacAddress("eth0", mac);
        mac_read = true;
    }
    std::memcpy(status.mac, mac, sizeof(status.mac));
    status.download_type = download_type;
    if (download_type == KORX_CMS_DOWNLOAD_PACKAGE) {
        std::memcpy(status.package, name.data(), std::min(name.size(), sizeof(status.package)));
        if (const CMS_PACKAGE_FILE_ENTRY* entry = Entry(file_index)) {
            std::memcpy(status.file, entry->name, strnlen(entry->name, sizeof(entry->name)));
        }
    } else {
        std::memcpy(status.file, name.data(), std::min(name.size(), sizeof(status.file)));
    }
    status.file_size = uint32_t(file_size);
    status.file_size_again = uint32_t(file_size);
    status.file_received = uint32_t(file_received);
    status.file_percent = FilePercent();
    status.speed = uint32_t(speed);
    status.error = error;
    status.package_percent = PackagePercent();
    status.task_id = uint32_t(task_id);
    if (connection == nullptr || connection->ReportTransStatus(status) == ERR_LOCAL_FAILURE) {
        failed = true;
    }
}

// frame must start header.length contiguous bytes, because the data is read from just behind the
// struct. frame_error means an unusable frame or a file error, transfer_failed a broken sequence
// or exchange, finished a completed task. When it returns with all three false, more frames are
// expected.
void DownloadTaskArg::HandleStaFsData(IIPCamXCmsConnection* connection, _STA_CMS_FS_DATA_STRU& frame,
                                      bool& frame_error, bool& transfer_failed, bool& finished) {
    frame_error = transfer_failed = finished = false;
    uint32_t total = frame.header.length;
    // A length of exactly 29 is legal and carries no data; as serial 0 with last set it creates an
    // empty file.
    if (total < sizeof(_STA_CMS_FS_DATA_STRU)) {
        KORX_TASK_LOG("File data frame too short: %u", total);
        frame_error = true;
        return;
    }
    bool open = file != nullptr;
    // Once an error has closed the file, its remaining frames have serials above 0 and end here.
    if ((frame.serial == 0 && open) || (frame.serial > 0 && !open)) {
        frame_error = true;
        return;
    }
    if (download_type != KORX_CMS_DOWNLOAD_PACKAGE && download_type != KORX_CMS_DOWNLOAD_FIRMWARE) {
        frame_error = true;
        return;
    }
    // After serial 4 only 5 is accepted. last_serial is -1 before a file begins, which makes 0 the
    // first serial.
    if (int64_t(frame.serial) != last_serial + 1) {
        KORX_TASK_LOG("Serial %u after %lld", frame.serial, (long long)last_serial);
        transfer_failed = true;
        return;
    }
    last_serial = frame.serial;
    bool failed = false;
    if (frame.serial == 0) {
        if (download_type == KORX_CMS_DOWNLOAD_PACKAGE && pkg_info == nullptr) {
            throw std::runtime_error("PkgInfo pointer is NULL!!!");
        }
        int error = 0;
        if (!OpenOutput(&error)) {
            ReportTransStatus(connection, 0, error, failed);
            frame_error = true;
            return;
        }
        file_received = 0;
        reported = false;
        last_percent = 0;
    }
    const uint8_t* data = reinterpret_cast<const uint8_t*>(&frame) + sizeof(_STA_CMS_FS_DATA_STRU);
    size_t length = total - sizeof(_STA_CMS_FS_DATA_STRU);
    bool last = frame.last != 0;
    int error = 0;
    if (!Write(data, length, last, &error)) {
        ReportTransStatus(connection, 0, error, failed);
        frame_error = true;
        CloseFile();
        return;
    }
    file_received += int64_t(length);
    package_received += int64_t(length);

    uint32_t now = GetTickCount();
    uint32_t percent = FilePercent();
    bool measured = false;
    unsigned long speed = 0;
    uint32_t last_ms = report_sec * 1000 + report_msec;
    // Measures on the first frame, when the whole percentage grows, or after more than 4000 ms.
    // With 1000-byte frames of a 1000000-byte file that is about every tenth frame. The unsigned
    // difference stays right when the tick count wraps.
    if (percent > last_percent || !reported || uint32_t(now - last_ms) > 4000) {
        if (!reported) {
            speed = length;
        } else if (now == last_ms) {
            speed = (unsigned long)(file_received - report_received);
        } else {
            // Whole bytes per millisecond since the last measurement, times 1000: 500000 bytes in
            // 2000 ms gives 250 * 1000 = 250000. The branch above keeps a zero interval out of the
            // division.
            speed = (unsigned long)((file_received - report_received) / int64_t(uint32_t(now - last_ms))) * 1000;
        }
        measured = true;
        // 100 percent is left to the report that follows the last frame, so it is not sent twice.
        if (percent < 100) {
            ReportTransStatus(connection, speed, 0, failed);
        }
        last_speed = speed;
        last_percent = percent;
        reported = true;
        report_sec = now / 1000;
        report_msec = now % 1000;
        report_received = file_received;
    }
    if (frame.ack_request) {
        unsigned int r = download_type == KORX_CMS_DOWNLOAD_PACKAGE
                             ? connection->AckTransPackageFile(frame.serial, frame.second)
                             : connection->AckTransFirmwareFile(frame.serial, frame.second);
        if (r != ERR_OK) {
            failed = true;
        }
    }
    if (failed) {
        transfer_failed = true;
        CloseFile();
        return;
    }
    if (!last) {
        return;
    }
    CloseFile();
    // If the last frame triggered no measurement, its own length stands in for the speed, or the
    // previous speed when it carried no data.
    unsigned long final_speed = measured ? speed : (length == 0 ? last_speed : length);
    ReportTransStatus(connection, final_speed, 0, failed);
    if (download_type == KORX_CMS_DOWNLOAD_FIRMWARE) {
        finished = !failed;
        transfer_failed = failed;
        return;
    }
    if (pkg_info == nullptr) {
        throw std::runtime_error("PkgInfo pointer is NULL!!!");
    }
    // A package of 3 files requests another after entries 0 and 1 and finishes after entry 2.
    // file_index moves on before the request, so OpenOutput and ReportTransStatus then use the new
    // entry.
    if (file_index + 1 < pkg_info->file_count) {
        const CMS_PACKAGE_FILE_ENTRY* next = Entry(file_index + 1);
        if (next == nullptr) {
            KORX_TASK_LOG("File count beyond the package info");
            transfer_failed = true;
            return;
        }
        ++file_index;
        // Serials start again at 0 for each file, while package_received runs on for the whole
        // package.
        last_serial = -1;
        file_size = next->size;
        file_received = 0;
        reported = false;
        last_percent = 0;
        char next_name[KORX_CMS_FILE_NAME_SIZE + 1] = {};
        std::memcpy(next_name, next->name, sizeof(next->name));
        if (connection->StartTransPackageFile(name.c_str(), package_value, next_name, 0, unsigned(task_id)) !=
            ERR_OK) {
            transfer_failed = true;
        }
        return;
    }
    finished = !failed;
    transfer_failed = failed;
}

// Returns 1 when added, 0 for null or an id already present, in which case the earlier task stays.
// Ownership remains with the caller, also after RemoveDownloadTask.
int AddDownloadTask(DownloadTaskArg* task) {
    if (task == nullptr) {
        return 0;
    }
    return Registry().emplace(task->task_id, task).second ? 1 : 0;
}

DownloadTaskArg* FindDownloadTask(unsigned long id) {
    auto it = Registry().find(id);
    return it == Registry().end() ? nullptr : it->second;
}

DownloadTaskArg* RemoveDownloadTask(unsigned long id) {
    auto it = Registry().find(id);
    if (it == Registry().end()) {
        return nullptr;
    }
    DownloadTaskArg* task = it->second;
    Registry().erase(it);
    return task;
}

// mac6 needs room for 6 bytes and holds zeros after a failure. An interface name must be shorter
// than IFNAMSIZ to leave room for its terminator.
void GetMacAddress(const char* interface, unsigned char* mac6) {
    std::memset(mac6, 0, 6);
    if (interface == nullptr || strnlen(interface, IFNAMSIZ) >= IFNAMSIZ) {
        return;
    }
    // Any socket serves the ioctl; closing a packet socket waits for the
    // network stack to settle, which takes tens of milliseconds.
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        return;
    }
    struct ifreq ifr;
    std::memset(&ifr, 0, sizeof(ifr));
    std::memcpy(ifr.ifr_name, interface, strnlen(interface, IFNAMSIZ - 1));
    if (ioctl(sock, SIOCGIFHWADDR, &ifr) == 0) {
        std::memcpy(mac6, ifr.ifr_hwaddr.sa_data, 6);
    }
    close(sock);
}
