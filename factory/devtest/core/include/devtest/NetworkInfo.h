#pragma once
// Network and storage helpers of the device test, all on one interface.

#include <QString>
#include <array>
#include <cstdint>

#include "oxa/run_program.h"

namespace devtest {

// Dotted address, netmask or broadcast address of the interface into out
// (16 bytes); 0, or -1 with the error through perror. A null out only tests.
int get_nic_ipaddr(const char* ifname, char* out);
int get_nic_netmask(const char* ifname, char* out);
int get_nic_broadcast(const char* ifname, char* out);
// The six MAC bytes; a failed request leaves zeros.
int get_nic_hwaddr(const char* ifname, unsigned char out[6]);
// 0 when the interface is up and running, else -1.
int get_netlink_status(const char* ifname);

// The same for "eth0".
int get_vantrel_mac(unsigned char out[6]);
int get_vantrel_ip(char* out);
int get_vantrel_mask(char* out);

// Free space of the file system that holds the path, in 1K blocks (df's
// "Available" column) as df run through runner gives it; 0 when it cannot be
// read. Prints the result.
long long get_stor_size(oxa::ProgramRunner& runner, const char* mount_point);
// The "Available" figure of df's output for one path; 0 when there is none.
long long StorSizeFromDf(const QString& df_output);

// Fixed identity of the device-test build.
int getDeviceType();
int getFirmwareVersion();
// Copies the interface name ("eth0") into name when given; returns name, or
// the fixed text when name is null.
char* getLanAdapter(char* name);

// Removes leading and trailing blanks, newlines and tabs in place.
int tirm(char* text);

// Second column of the first line that contains `match`, trimmed.
QString SecondColumnOfFirst(const QString& text, const QString& match);
// The gateway from "route -n" output and the DNS server from resolv.conf.
QString GatewayFromRoute(const QString& route_output);
QString DnsFromResolvConf(const QString& resolv_conf);
// "%02x:...:%02x" in upper case.
QString FormatMac(const std::array<uint8_t, 6>& mac);
// What a 16-byte zero-filled field keeps of a text.
QString Field16(const QString& text);

}  // namespace devtest
