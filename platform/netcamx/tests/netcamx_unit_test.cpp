// The reading of SOAP answers, the address rules, the password digest, and
// the IPCamX contract of the built library (loaded as the viewer loads it)
// where no camera is needed.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ipcamx/ipcamx.h"
#include "onvif_session.h"
#include "onvif_xml.h"
#include "ws_security.h"
#include "testproc/AtExit.h"

#include <openssl/evp.h>

namespace {

using netcamx::Answer;

std::string Soap(const std::string& body) {
  return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
         "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\"><s:Body>" +
         body + "</s:Body></s:Envelope>";
}

std::string ProfileXml(const std::string& token, const std::string& encoding, const std::string& w,
                       const std::string& h, bool ptz = false) {
  return "<trt:Profiles token=\"" + token + "\"><tt:VideoEncoderConfiguration><tt:Encoding>" +
         encoding + "</tt:Encoding><tt:Resolution><tt:Width>" + w + "</tt:Width><tt:Height>" + h +
         "</tt:Height></tt:Resolution></tt:VideoEncoderConfiguration>" +
         (ptz ? "<tt:PTZConfiguration token=\"p\"/>" : "") + "</trt:Profiles>";
}

std::string Profiles(const std::string& inner) {
  return Soap("<trt:GetProfilesResponse>" + inner + "</trt:GetProfilesResponse>");
}

TEST(SoapAnswers, ProfilesTable) {
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += ProfileXml("p" + std::to_string(i), "H264", std::to_string(100 + i), "100");
  std::string many;
  for (int i = 0; i < 33; ++i) many += ProfileXml("p" + std::to_string(i), "H264", "100", "100");
  struct Case {
    const char* what;
    std::string xml;
    Answer answer;
    std::vector<std::string> tokens;  // in the stream table's order
  };
  const Case cases[] = {
      {"largest first, the camera's order among equals",
       Profiles(ProfileXml("sub", "H264", "640", "360") + ProfileXml("main", "H265", "1920", "1080", true) +
                ProfileXml("sub2", "H264", "640", "360")),
       Answer::kOk, {"main", "sub", "sub2"}},
      {"no H.264/H.265 encoder or no size: left out",
       Profiles(ProfileXml("jpeg", "JPEG", "640", "480") + ProfileXml("nosize", "H264", "", "480") +
                ProfileXml("zero", "H264", "0", "480") + ProfileXml("huge", "H264", "16385", "480") +
                ProfileXml("minus", "H264", "-640", "480") + ProfileXml("text", "H264", "64O", "480") +
                ProfileXml("ok", "H264", "16384", "16384")),
       Answer::kOk, {"ok"}},
      {"token over 64 characters or none: left out",
       Profiles(ProfileXml(std::string(65, 't'), "H264", "640", "480") + ProfileXml("", "H264", "640", "480") +
                ProfileXml(std::string(64, 'u'), "H264", "640", "480")),
       Answer::kOk, {std::string(64, 'u')}},
      {"at most eight streams kept", Profiles(nine), Answer::kOk,
       {"p8", "p7", "p6", "p5", "p4", "p3", "p2", "p1"}},
      {"more than 32 profiles refused", Profiles(many), Answer::kMalformed, {}},
      {"no profiles", Profiles(""), Answer::kOk, {}},
      {"not XML", "<s:Envelope><s:Body><trt:GetProfilesResponse>", Answer::kMalformed, {}},
      {"not SOAP", "<html><body>login</body></html>", Answer::kMalformed, {}},
      {"other response", Soap("<trt:GetStreamUriResponse/>"), Answer::kMalformed, {}},
      {"answer over the size bound", Profiles("<x>" + std::string(netcamx::kMaxAnswerBytes, 'x') + "</x>"),
       Answer::kMalformed, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<netcamx::Profile> out;
    EXPECT_EQ(netcamx::ParseProfiles(c.xml, &out).answer, c.answer);
    std::vector<std::string> tokens;
    for (const auto& p : out) tokens.push_back(p.token);
    EXPECT_EQ(tokens, c.tokens);
  }
  std::vector<netcamx::Profile> out;
  ASSERT_TRUE(netcamx::ParseProfiles(cases[0].xml, &out).ok());
  EXPECT_EQ(out[0].codec, netcamx::VideoCodec::kH265);
  EXPECT_TRUE(out[0].ptz);
  EXPECT_FALSE(out[1].ptz);
}

TEST(SoapAnswers, FaultsAndEntities) {
  auto fault = [](const std::string& subcode) {
    return Soap("<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>" + subcode +
                "</s:Value></s:Subcode></s:Code><s:Reason><s:Text>r</s:Text></s:Reason></s:Fault>");
  };
  struct Case {
    const char* what;
    std::string xml;
    Answer answer;
  };
  const Case cases[] = {
      {"account refused", fault("ter:NotAuthorized"), Answer::kNotAuthorized},
      {"WS-Security refusal", fault("wsse:FailedAuthentication"), Answer::kNotAuthorized},
      {"other fault", fault("ter:ActionNotSupported"), Answer::kFault},
      {"SOAP 1.1 fault", Soap("<s:Fault><faultcode>ter:NotAuthorized</faultcode></s:Fault>"),
       Answer::kNotAuthorized},
      {"internal entities are not expanded",
       "<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>" +
           Soap("<StopResponse>&b;</StopResponse>").substr(21),
       Answer::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(netcamx::ParseEmptyResponse(c.xml, "StopResponse").answer, c.answer);
  }
}

TEST(SoapAnswers, CapabilitiesAndStreamAddress) {
  netcamx::Capabilities caps;
  EXPECT_TRUE(netcamx::ParseCapabilities(
                  Soap("<GetCapabilitiesResponse><Capabilities><tt:Media><tt:XAddr> http://h/m </tt:XAddr>"
                       "</tt:Media><tt:PTZ><tt:XAddr>bad address</tt:XAddr></tt:PTZ></Capabilities>"
                       "</GetCapabilitiesResponse>"),
                  &caps)
                  .ok());
  EXPECT_EQ(caps.media_address, "http://h/m");
  EXPECT_EQ(caps.ptz_address, "") << "a bad PTZ address means no PTZ";
  EXPECT_TRUE(netcamx::ParseCapabilities(
                  Soap("<GetCapabilitiesResponse><Capabilities/></GetCapabilitiesResponse>"), &caps)
                  .ok());
  EXPECT_EQ(caps.media_address, "");
  std::string uri;
  EXPECT_FALSE(netcamx::ParseStreamUri(
                   Soap("<GetStreamUriResponse><MediaUri><Uri>rtsp://h/" + std::string(1100, 'a') +
                        "</Uri></MediaUri></GetStreamUriResponse>"),
                   &uri)
                   .ok());
}

TEST(Addresses, TheCameraNeverChoosesTheHost) {
  struct Case {
    std::string address, service, stream;
  };
  const Case cases[] = {
      {"http://192.0.2.7/onvif/media", "http://10.1.1.5:80/onvif/media", ""},
      {"http://192.0.2.7:8080/onvif/ptz", "http://10.1.1.5:8080/onvif/ptz", ""},
      {"http://evil.example:99", "http://10.1.1.5:99/", ""},
      {"http://[fe80::1]:81/x", "http://10.1.1.5:81/x", ""},
      {"rtsp://user:secret@192.0.2.7:5544/main", "", "rtsp://10.1.1.5:5544/main"},
      {"rtsp://192.0.2.7/sub?x=1", "", "rtsp://10.1.1.5:554/sub?x=1"},
      {"rtsp://192.0.2.7:0/sub", "", ""},
      {"rtsp://192.0.2.7:65536/sub", "", ""},
      {"rtsp://192.0.2.7:12a/sub", "", ""},
      {"https://192.0.2.7/onvif/media", "", ""},
      {"file:///etc/passwd", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(netcamx::OnvifSession::ServiceUrl(c.address, "10.1.1.5"), c.service);
    EXPECT_EQ(netcamx::OnvifSession::StreamUrl(c.address, "10.1.1.5"), c.stream);
  }
  EXPECT_TRUE(netcamx::OnvifSession::ValidHost("192.168.1.64"));
  EXPECT_TRUE(netcamx::OnvifSession::ValidHost("cam-1.lan"));
  EXPECT_FALSE(netcamx::OnvifSession::ValidHost("192.168.1.64/x?"));
  EXPECT_FALSE(netcamx::OnvifSession::ValidHost("a@b"));
  EXPECT_FALSE(netcamx::OnvifSession::ValidHost(""));
}

TEST(WsSecurity, DigestAndEscapedToken) {
  std::string nonce;
  {
    const char* b64 = "LKqI6G/AikKCQrN0zqZFlg==";
    unsigned char raw[32];
    const int n = EVP_DecodeBlock(raw, reinterpret_cast<const unsigned char*>(b64), int(std::strlen(b64)));
    nonce.assign(reinterpret_cast<char*>(raw), size_t(n - 2));  // two padding bytes
  }
  EXPECT_EQ(netcamx::PasswordDigest(nonce, "2010-09-16T07:50:45Z", "userpassword"),
            "tuOSpGlFlIXsozq4HFNeeGeFLEI=");
  // '!' is outside base64, so the random nonce and digest cannot spell it.
  const netcamx::UsernameToken a = netcamx::MakeToken("a<b&c", "pw!", 0);
  const netcamx::UsernameToken b = netcamx::MakeToken("a<b&c", "pw!", 0);
  EXPECT_NE(a.nonce, b.nonce);
  const std::string xml = netcamx::Envelope("<x/>", &a);
  EXPECT_NE(xml.find("<wsse:Username>a&lt;b&amp;c</wsse:Username>"), std::string::npos);
  EXPECT_EQ(xml.find("pw!"), std::string::npos) << "the password never travels";
}

// --- the library as the viewer loads it ---

class Login : public CIPCamConnectCallback {
 public:
  int LoginResult(int result, int, IIPCamXObject*, ipcam_obj* info) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_results.push_back(result);
    const auto* bytes = reinterpret_cast<const uint8_t*>(info);
    m_zero = true;
    for (size_t i = 0; i < sizeof(*info); ++i) m_zero = m_zero && bytes[i] == 0;
    m_done.notify_all();
    return 1;
  }
  bool Wait(int ms) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_done.wait_for(hold, std::chrono::milliseconds(ms), [&] { return !m_results.empty(); });
  }
  std::vector<int> results() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_results;
  }
  bool zero() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_zero;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_done;
  std::vector<int> m_results;
  bool m_zero = false;
};

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = dlopen(NETCAMX_LIBRARY, RTLD_NOW);
    ASSERT_NE(lib_, nullptr) << dlerror();
    connect_ = reinterpret_cast<PFN_IPCamXConnect>(dlsym(lib_, "IPCamXConnect"));
    disconnect_ = reinterpret_cast<PFN_IPCamXDisconnect>(dlsym(lib_, "IPCamXDisconnect"));
    ASSERT_NE(connect_, nullptr);
    ASSERT_NE(disconnect_, nullptr);
  }
  void TearDown() override {
    if (lib_ != nullptr) dlclose(lib_);
  }
  void* lib_ = nullptr;
  PFN_IPCamXConnect connect_ = nullptr;
  PFN_IPCamXDisconnect disconnect_ = nullptr;
};

TEST_F(Library, TimeoutsInTheWrongUnitThrow) {
  struct Case {
    uint32_t recv, send, connect;
    const char* error;  // null: accepted
  };
  const Case cases[] = {
      {999, 1000, 10, "Recv & Send Timeout value Must BE 'MSEC'"},
      {1000, 999, 10, "Recv & Send Timeout value Must BE 'MSEC'"},
      {1000, 1000, 101, "IPCamXConnect: ConnectTimeout MUST BE 'SECOND'"},
      {1000, 1000, 100, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connect);
    CONNECT_INFO info;
    info.cmd_port = 0;  // no traffic
    info.recv_timeout = c.recv;
    info.send_timeout = c.send;
    info.connect_timeout = c.connect;
    Login cb;
    IIPCamXObject* object = nullptr;
    if (c.error != nullptr) {
      try {
        connect_(&info, &cb, &object);
        ADD_FAILURE() << "no throw";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
      EXPECT_EQ(object, nullptr);
      continue;
    }
    const IPCAMX_HANDLE h = connect_(&info, &cb, &object);
    testproc::AtExit disconnect([&] { disconnect_(h); });  // before cb goes
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(cb.Wait(10000));
    EXPECT_EQ(cb.results(), std::vector<int>{1});
    EXPECT_TRUE(cb.zero());
  }
}

TEST_F(Library, StreamTableBeforeLoginIsEmptyAndSecondDisconnectIsHarmless) {
  CONNECT_INFO info;
  info.cmd_port = 65536;
  Login cb;
  IIPCamXObject* object = nullptr;
  const IPCAMX_HANDLE h = connect_(&info, &cb, &object);
  testproc::AtExit last_disconnect([&] { disconnect_(h); });  // a third at the end: harmless as well
  ASSERT_TRUE(cb.Wait(10000));
  EXPECT_EQ(cb.results(), std::vector<int>{1});
  IPCAMX_STREAM_CODEC_INFO block;
  std::memset(&block, 0xA5, sizeof(block));
  EXPECT_EQ(object->connection->Extend(IPCAMX_EXTEND_GET_STREAM_CODEC_INFO, &block, nullptr), 0);
  EXPECT_EQ(block.stream_count, 0);
  EXPECT_EQ(object->connection->Extend(IPCAMX_EXTEND_GET_STREAM_CODEC_INFO, nullptr, nullptr), 0);
  EXPECT_EQ(object->connection->Extend(9999, &block, nullptr), 0);
  EXPECT_EQ(object->video->GetStream(true, 0, nullptr), 0);
  disconnect_(h);
  disconnect_(h);  // unknown by now: logged, nothing else
}

// A camera that accepts the connection and never answers: the disconnect
// ends the login at once, which reports failure once.
TEST_F(Library, DisconnectEndsALoginInProgress) {
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(server, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len), 0);

  CONNECT_INFO info;
  info.cmd_port = ntohs(addr.sin_port);
  info.recv_timeout = 100000;  // far longer than the test may take
  Login cb;
  IIPCamXObject* object = nullptr;
  const IPCAMX_HANDLE h = connect_(&info, &cb, &object);
  testproc::AtExit closed([&] {  // a second disconnect is harmless
    disconnect_(h);
    close(server);
  });
  // The login is waiting for an answer once its connection was accepted.
  const int peer = accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  const auto start = std::chrono::steady_clock::now();
  disconnect_(h);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(cb.results(), std::vector<int>{1});
  close(peer);
}

}  // namespace
