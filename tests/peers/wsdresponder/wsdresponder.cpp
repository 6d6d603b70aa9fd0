// wsdresponder -i IFACE -l LOG [-r READY] [-h HOLD] ANSWER...
// Joins 239.255.255.250:3702 on IFACE and answers every probe, to its
// sender, with each ANSWER in turn:
//   match:IP[:NAME]  a ProbeMatch of device urn:uuid:dev-IP at http://IP/onvif/device_service
//   wrongid:IP       a ProbeMatch for another probe
//   malformed        bytes that are no SOAP message
//   oversized:IP     a ProbeMatch padded to 40000 bytes
//   noaddr           a ProbeMatch without a usable service address
//   burst:N          N ProbeMatches of N devices (10.78.x.y), sent back to back
// LOG gets one line per probe: "probe SRC DST BYTES MESSAGEID", and once
// its answers are sent "answered COUNT NS" (CLOCK_MONOTONIC). With HOLD,
// the answers wait until that file exists. READY is
// created once it listens. Runs until SIGTERM.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;

std::string Between(const std::string& s, const std::string& a, const std::string& b) {
  size_t p = s.find(a);
  if (p == std::string::npos) return "";
  p += a.size();
  size_t e = s.find(b, p);
  return e == std::string::npos ? "" : s.substr(p, e - p);
}

std::string Match(const std::string& relates, const std::string& ip, const std::string& name,
                  const std::string& xaddrs, size_t pad = 0) {
  std::string scopes = "onvif://www.onvif.org/type/video_encoder";
  if (!name.empty()) scopes += " onvif://www.onvif.org/name/" + name;
  std::string m =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
      " xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
      " xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\">"
      "<SOAP-ENV:Header><wsa:MessageID>urn:uuid:answer-" + ip + "</wsa:MessageID>"
      "<wsa:RelatesTo>" + relates + "</wsa:RelatesTo>"
      "<wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>"
      "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>"
      "</SOAP-ENV:Header><SOAP-ENV:Body><wsd:ProbeMatches><wsd:ProbeMatch>"
      "<wsa:EndpointReference><wsa:Address>urn:uuid:dev-" + ip + "</wsa:Address></wsa:EndpointReference>"
      "<wsd:Types>dn:NetworkVideoTransmitter</wsd:Types>"
      "<wsd:Scopes>" + scopes + "</wsd:Scopes>"
      "<wsd:XAddrs>" + xaddrs + "</wsd:XAddrs>"
      "<wsd:MetadataVersion>1</wsd:MetadataVersion>"
      "</wsd:ProbeMatch></wsd:ProbeMatches>";
  if (pad > 0) m += "<!--" + std::string(pad, 'x') + "-->";
  return m + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::vector<std::string> Answers(const std::vector<std::string>& specs, const std::string& id) {
  std::vector<std::string> out;
  for (const std::string& s : specs) {
    if (s.rfind("match:", 0) == 0) {
      std::string rest = s.substr(6), name;
      size_t c = rest.find(':');
      if (c != std::string::npos) {
        name = rest.substr(c + 1);
        rest = rest.substr(0, c);
      }
      out.push_back(Match(id, rest, name, "http://" + rest + "/onvif/device_service"));
    } else if (s.rfind("wrongid:", 0) == 0) {
      out.push_back(Match("urn:uuid:00000000-0000-4000-8000-000000000000", s.substr(8), "",
                          "http://" + s.substr(8) + "/onvif/device_service"));
    } else if (s == "malformed") {
      out.push_back("<SOAP-ENV:Envelope><wsa:RelatesTo>" + id + "<<<>>>\x01\x02 no end");
    } else if (s.rfind("oversized:", 0) == 0) {
      out.push_back(Match(id, s.substr(10), "", "http://" + s.substr(10) + "/onvif/device_service", 40000));
    } else if (s.rfind("burst:", 0) == 0) {
      const int n = std::atoi(s.c_str() + 6);
      for (int i = 0; i < n; ++i) {
        const std::string ip = "10.78." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        out.push_back(Match(id, ip, "", "http://" + ip + "/onvif/device_service"));
      }
    } else if (s == "noaddr") {
      out.push_back(Match(id, "dev-noaddr", "", "https://[fe80::1]/onvif/device_service"));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string iface, log_path, ready, hold;
  std::vector<std::string> specs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-i" && i + 1 < argc) iface = argv[++i];
    else if (a == "-l" && i + 1 < argc) log_path = argv[++i];
    else if (a == "-r" && i + 1 < argc) ready = argv[++i];
    else if (a == "-h" && i + 1 < argc) hold = argv[++i];
    else specs.push_back(a);
  }
  struct sigaction sa {};
  sa.sa_handler = [](int) { g_stop = 1; };
  sigaction(SIGTERM, &sa, nullptr);  // no SA_RESTART: the receive returns
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  if (!iface.empty() && setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, iface.c_str(), iface.size()) != 0) {
    perror("wsdresponder: SO_BINDTODEVICE");
    return 1;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(3702);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    perror("wsdresponder: bind");
    return 1;
  }
  ip_mreqn mreq{};
  inet_pton(AF_INET, "239.255.255.250", &mreq.imr_multiaddr);
  mreq.imr_ifindex = static_cast<int>(if_nametoindex(iface.c_str()));
  if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0) {
    perror("wsdresponder: IP_ADD_MEMBERSHIP");
    return 1;
  }
  if (!ready.empty()) fclose(fopen(ready.c_str(), "w"));
  std::vector<char> buf(65536);
  while (!g_stop) {
    sockaddr_in from{};
    iovec iov{buf.data(), buf.size()};
    char control[256];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(fd, &msg, 0);
    if (n < 0) continue;
    char dst[INET_ADDRSTRLEN] = "?", src[INET_ADDRSTRLEN] = "?";
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        inet_ntop(AF_INET, &info.ipi_addr, dst, sizeof dst);
      }
    }
    inet_ntop(AF_INET, &from.sin_addr, src, sizeof src);
    std::string probe(buf.data(), static_cast<size_t>(n));
    std::string id = Between(probe, "MessageID>", "</");
    if (FILE* f = fopen(log_path.c_str(), "a")) {
      std::fprintf(f, "probe %s %s %zd %s %s\n", src, dst, n, id.c_str(),
                   probe.find("NetworkVideoTransmitter") != std::string::npos ? "nvt" : "-");
      fclose(f);
    }
    while (!hold.empty() && access(hold.c_str(), F_OK) != 0 && !g_stop) usleep(1000);
    const std::vector<std::string> answers = Answers(specs, id);
    for (const std::string& answer : answers)
      sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
    // When the last answer left, on the monotonic clock: a test tells an
    // answer late for the search's window from one the search lost.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (FILE* f = fopen(log_path.c_str(), "a")) {
      std::fprintf(f, "answered %zu %lld\n", answers.size(), static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
      fclose(f);
    }
  }
  return 0;
}
