#pragma once
// One SOAP request over HTTP with libcurl: time-outs on the connection and
// the whole exchange, HTTP digest when the camera asks for it, the answer
// capped in size, and a flag that cancels a request in progress.

#include <atomic>
#include <string>

namespace netcamx {

struct HttpLimits {
  long connect_ms = 10000;
  long total_ms = 15000;
};

struct HttpAnswer {
  enum Result { kOk, kUnreachable, kTimedOut, kTooLarge, kCancelled, kFailed } result = kFailed;
  long status = 0;   // HTTP status when one came
  std::string body;
  std::string error;  // for the log; never holds the account
};

// POSTs the envelope to url (http:// only) with the SOAP action.
HttpAnswer PostSoap(const std::string& url, const std::string& envelope, const std::string& action,
                    const std::string& user, const std::string& password, const HttpLimits& limits,
                    const std::atomic<bool>* cancel);

}  // namespace netcamx
