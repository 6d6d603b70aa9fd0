/*
 * Sends a SOAP envelope as an HTTP POST and returns the transport result, HTTP status and body.
 * PostSoap posts first without HTTP credentials and, after a 401, once more with digest; each
 * attempt has its own curl handle and Transfer. While curl runs, it calls Write to collect the
 * body and Progress to poll the cancel flag, and either can stop the exchange through its return
 * value. An HTTP error status still counts as kOk, so callers must check the status themselves.
 */
#include "onvif_http.h"

#include <curl/curl.h>

#include <mutex>

#include "onvif_xml.h"

namespace netcamx {

namespace {

// Shared by Post and the two curl call-backs; it lives on Post's stack for one attempt.
struct Transfer {
  std::string body;
  bool too_large = false;
  const std::atomic<bool>* cancel = nullptr;
};

size_t Write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Checked before appending, so body never grows past the cap. Returning less than n makes curl
  // report CURLE_WRITE_ERROR, and too_large tells Post why.
  if (t->body.size() + n > kMaxAnswerBytes) {
    t->too_large = true;
    return 0;  // aborts the transfer
  }
  t->body.append(data, n);
  return n;
}

// A non-zero return makes curl stop with CURLE_ABORTED_BY_CALLBACK. On an idle connection curl
// calls this about once a second, so a cancel can take that long to act.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->cancel != nullptr && t->cancel->load() ? 1 : 0;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One POST; with_digest answers an HTTP digest challenge.
HttpAnswer Post(const std::string& url, const std::string& envelope, const std::string& action,
                const std::string& user, const std::string& password, const HttpLimits& limits,
                const std::atomic<bool>* cancel, bool with_digest) {
  HttpAnswer answer;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    answer.error = "no HTTP handle";
    return answer;
  }
  Transfer transfer;
  transfer.cancel = cancel;
  const std::string content_type =
      "Content-Type: application/soap+xml; charset=utf-8; action=\"" + action + "\"";
  curl_slist* headers = curl_slist_append(nullptr, content_type.c_str());
  // An empty value removes curl's own Expect header, so a larger envelope is not held back waiting
  // for a "100 Continue".
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for time-outs, which would not work with several connect
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // curl does not copy this buffer, so envelope must stay alive until the transfer ends.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, envelope.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(envelope.size()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_ms);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.total_ms);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  // Refuses an answer by its announced length; Write catches one that announces none.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE, long(kMaxAnswerBytes));
  if (with_digest) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_DIGEST));
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
  }
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  switch (rc) {
    case CURLE_OK:
      answer.result = HttpAnswer::kOk;
      break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      answer.result = HttpAnswer::kUnreachable;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      answer.result = HttpAnswer::kTimedOut;
      break;
    case CURLE_ABORTED_BY_CALLBACK:
      answer.result = HttpAnswer::kCancelled;
      break;
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
      answer.result = transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED ? HttpAnswer::kTooLarge
                                                                          : HttpAnswer::kFailed;
      break;
    default:
      answer.result = HttpAnswer::kFailed;
  }
  if (rc != CURLE_OK) answer.error = curl_easy_strerror(rc);
  // The body is handed over on success only, so a partial answer never reaches a parser.
  if (answer.result == HttpAnswer::kOk) answer.body.swap(transfer.body);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

}  // namespace

HttpAnswer PostSoap(const std::string& url, const std::string& envelope, const std::string& action,
                    const std::string& user, const std::string& password, const HttpLimits& limits,
                    const std::atomic<bool>* cancel) {
  GlobalInit();
  // The limits hold for each attempt: with the default total_ms of 15000, a 401 and its digest
  // retry can take up to 30 seconds together.
  HttpAnswer answer = Post(url, envelope, action, user, password, limits, cancel, false);
  // HTTP digest only when the camera asks for it; never basic, which would
  // send the password in clear.
  if (answer.result == HttpAnswer::kOk && answer.status == 401 && !user.empty())
    answer = Post(url, envelope, action, user, password, limits, cancel, true);
  return answer;
}

}  // namespace netcamx
