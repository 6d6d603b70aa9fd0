#pragma once
// Device identity and network queries.

#include <cstddef>
#include <cstdint>

// The account and first-start record filled for a caller (fixed layout).
struct machine_info_stru {
  char account_name[33];
  char account_password[33];
  char device_name[33];
  uint8_t first_start;
  uint8_t dhcp;
};
static_assert(sizeof(machine_info_stru) == 101, "machine_info_stru is 101 bytes");
static_assert(offsetof(machine_info_stru, account_password) == 33, "account_password");
static_assert(offsetof(machine_info_stru, device_name) == 66, "device_name");
static_assert(offsetof(machine_info_stru, first_start) == 99, "first_start");
static_assert(offsetof(machine_info_stru, dhcp) == 100, "dhcp");

// The default IPv4 route; addresses in network byte order.
struct route_info {
  uint32_t destination;  // RTA_DST
  uint32_t prefsrc;      // RTA_PREFSRC
  uint32_t gateway;      // RTA_GATEWAY
  char ifname[16];       // the interface of RTA_OIF
};
static_assert(sizeof(route_info) == 28, "route_info is 28 bytes");
static_assert(offsetof(route_info, gateway) == 8, "gateway");
static_assert(offsetof(route_info, ifname) == 12, "ifname");

// Identity.
int getFirmwareVersion();
// The number on the first line of the file at path (getFirmwareVersion reads
// /opt/box/etc/fw_version).
int getFirmwareVersionFrom(const char* path);
int getDeviceType();
int getFirmwareSeriseID();
int getFirmwareMagicNumber();
const char* getDeviceNameDefault();
const char* getDeviceName();
const char* getDeviceModelNameDefault();
const char* getDeviceModelName();
int getDeviceInfoDefault(machine_info_stru* info);
int getDeviceInfo(machine_info_stru* info);

// Network: 0 on success, -1 on failure unless noted.
int get_nic_hwaddr(const char* ifname, char* mac);
// The same as "AA:BB:CC:DD:EE:FF" into 18 bytes; the zero address on failure.
int get_nic_hwaddr_text(const char* ifname, char* text);
int get_nic_ipaddr(const char* ifname, char* text);
int get_nic_netmask(const char* ifname, char* text);
int get_nic_broadcast(const char* ifname, char* text);
// 0 when the link is up (IFF_RUNNING).
int get_netlink_status(const char* ifname);
// 0 also when there is no default route (info unchanged).
int get_route_info(route_info* info);
// The route dump's replies as read from fd (get_route_info's netlink socket).
int get_route_info_from(int fd, route_info* info);
// "a.b.c.d" or "0.0.0.0" into 16 bytes; always 0.
int get_system_gateway(char* text);
// The default route's interface, or "eth0"; returns name (16 bytes).
char* getLanAdapter(char* name);
// The first nameserver of /etc/resolv.conf into 16 bytes (empty when none
// fits); 1.
int get_system_dns(char* text);
// The same from the text of a resolv.conf.
int get_system_dns_from(const char* conf, size_t length, char* text);
// Free space of the file system holding the path, in 1024-byte blocks; 0
// when it cannot be read.
int64_t get_stor_size(const char* mount);
